// The result list's context menu: "Accept Finding..." for the rows selected.
#pragma once

#include <QPoint>
#include <functional>

class QAbstractItemView;

namespace kestrane {

// Shows the menu at `at` (in the list's viewport); `accept` runs when the
// user chooses the item, which is enabled when `enabled`.
void ShowFindingMenu(QAbstractItemView* list, const QPoint& at, bool enabled,
                     const std::function<void()>& accept);

}  // namespace kestrane
