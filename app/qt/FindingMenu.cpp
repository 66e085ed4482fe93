/*
 * Runs a one-item menu and waits until it closes; exec gives null when the user dismisses it,
 * which matches no item, so `accept` is not called.
 */
#include "app/qt/FindingMenu.h"

#include <QAbstractItemView>
#include <QMenu>

#include "app/qt/QtText.h"
#include "services/Texts.h"

namespace kestrane {

void ShowFindingMenu(QAbstractItemView* list, const QPoint& at, bool enabled,
                     const std::function<void()>& accept) {
    QMenu menu(list);
    QAction* acceptAction = menu.addAction(qt::ToQ(texts::kMenuAcceptFinding));
    acceptAction->setEnabled(enabled);
    if (menu.exec(list->viewport()->mapToGlobal(at)) == acceptAction) accept();
}

}  // namespace kestrane
