/*
 * Draws one line of text in a sunken frame whose size hints never depend on that text. A new text
 * therefore causes a repaint but no layout, while a new preferred width does ask for one. Painting
 * and the tooltip share one text area, so they agree on when the text is cut.
 */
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
    UpdateToolTip();
    update();
}

QRect CStatusPane::TextArea() const { return contentsRect().adjusted(kTextMargin, 0, -kTextMargin, 0); }

// Depends on both the text and the width, so setText and resizeEvent each call it. With a 1-pixel
// frame, a pane 100 wide leaves 100 - 2 - 4 = 94 pixels: a text of 95 gets the tooltip, one of 94
// clears it.
void CStatusPane::UpdateToolTip() {
    const bool cut = fontMetrics().horizontalAdvance(m_text) > TextArea().width();
    const QString tip = cut ? m_text : QString();
    if (toolTip() != tip) setToolTip(tip);
}

void CStatusPane::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    UpdateToolTip();
}

void CStatusPane::SetPreferredWidth(int width) {
    if (width == m_preferredWidth) return;
    m_preferredWidth = width;
    updateGeometry();
}

QSize CStatusPane::sizeHint() const {
    // A negative preferred width counts as 0, since a negative one would make the hint invalid.
    return {qMax(m_preferredWidth, 0), fontMetrics().height() + 2 * frameWidth() + 2};
}

QSize CStatusPane::minimumSizeHint() const {
    return {fontMetrics().averageCharWidth() * 6, sizeHint().height()};
}

void CStatusPane::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    QPainter painter(this);
    const QRect area = TextArea();
    painter.setPen(palette().color(QPalette::WindowText));
    // The start (what waits) and the end (for how long) stay readable.
    painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter,
                     fontMetrics().elidedText(m_text, Qt::ElideMiddle, area.width()));
}

}  // namespace kestrane::qt
