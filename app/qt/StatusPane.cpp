#include "app/qt/StatusPane.h"

#include <QPainter>

namespace kestrane::qt {
namespace {

constexpr int kTextMargin = 2;

}  // namespace

CStatusPane::CStatusPane(int preferredWidth, QWidget* parent)
    : QFrame(parent), m_preferredWidth(preferredWidth) {
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void CStatusPane::setText(const QString& text) {
    if (text == m_text) return;
    m_text = text;
    update();
}

void CStatusPane::SetPreferredWidth(int width) {
    if (width == m_preferredWidth) return;
    m_preferredWidth = width;
    updateGeometry();
}

QSize CStatusPane::sizeHint() const {
    return {qMax(m_preferredWidth, 0), fontMetrics().height() + 2 * frameWidth() + 2};
}

QSize CStatusPane::minimumSizeHint() const {
    return {fontMetrics().averageCharWidth() * 6, sizeHint().height()};
}

void CStatusPane::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    QPainter painter(this);
    const QRect area = contentsRect().adjusted(kTextMargin, 0, -kTextMargin, 0);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter,
                     fontMetrics().elidedText(m_text, Qt::ElideRight, area.width()));
}

}  // namespace kestrane::qt
