#include "app/qt/LogicDialog.h"

#include <QLayout>
#include <QScreen>

#include "app/qt/FontSize.h"

namespace kestrane::qt {

CLogicDialog::CLogicDialog(CDialogLogic& logic, QWidget* parent) : QDialog(parent), m_logic(logic) {
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setModal(true);
}

void CLogicDialog::FixSize() {
    if (layout() != nullptr) layout()->setSizeConstraint(QLayout::SetFixedSize);
}

void CLogicDialog::SetResizableStartSize(int width, int height) {
    setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint);
    QSize size = DialogUnitSize(font(), width, height).expandedTo(minimumSizeHint());
    if (const QScreen* shown = screen()) size = size.boundedTo(shown->availableSize());
    resize(size);
    // The controls take their places now: a list's width is read before the dialog shows.
    if (layout() != nullptr) layout()->activate();
}

void CLogicDialog::Forward(const std::function<void()>& handler) {
    if (m_logic.Ended()) return;
    TakeControls();
    handler();
    CloseIfEnded();
}

void CLogicDialog::CloseIfEnded() {
    if (m_logic.Ended()) {
        done(m_logic.EndResult() == kIdOk ? QDialog::Accepted : QDialog::Rejected);
    } else {
        Redraw();
    }
}

void CLogicDialog::reject() {
    if (!m_logic.Ended()) {
        TakeControls();
        OnCloseRequest();
    }
    // A logic that does not end on the close request keeps its dialog open.
    CloseIfEnded();
}

}  // namespace kestrane::qt
