#include "app/qt/LogicDialog.h"

#include <QResizeEvent>

namespace kestrane::qt {

CLogicDialog::CLogicDialog(CDialogLogic& logic, QWidget* parent)
    : QDialog(parent), m_logic(logic), m_units(font()) {
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setModal(true);
}

void CLogicDialog::SetTemplateSize(int width, int height) {
    setFixedSize(m_units.X(width), m_units.Y(height));
}

void CLogicDialog::SetResizableTemplateSize(int width, int height) {
    const QSize size(m_units.X(width), m_units.Y(height));
    m_anchors = std::make_unique<CAnchors>(size);
    setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint);
    setMinimumSize(size);
    resize(size);
}

void CLogicDialog::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    if (m_anchors) m_anchors->Apply(event->size());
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
