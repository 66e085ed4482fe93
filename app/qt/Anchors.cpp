/*
 * Places widgets by their template rectangles and moves or stretches them by the parent's growth
 * beyond the template size.
 */
#include "app/qt/Anchors.h"

#include <QWidget>

namespace kestrane::qt {

void CAnchors::Add(QWidget* widget, QRect templateRect, unsigned follow) {
    m_entries.push_back({widget, templateRect, follow});
    widget->setGeometry(templateRect);
}

QRect CAnchors::Place(QRect templateRect, unsigned follow, QSize size) const {
    // A template 400 wide in a parent 500 wide gives dx 100: kCenterX shifts by 50, kGrowX widens
    // by 100.
    const int dx = qMax(0, size.width() - m_templateSize.width());
    const int dy = qMax(0, size.height() - m_templateSize.height());
    QRect rect = templateRect;
    if (follow & kMoveX) rect.translate(dx, 0);
    if (follow & kCenterX) rect.translate(dx / 2, 0);
    if (follow & kGrowX) rect.setWidth(rect.width() + dx);
    if (follow & kMoveY) rect.translate(0, dy);
    if (follow & kGrowY) rect.setHeight(rect.height() + dy);
    return rect;
}

void CAnchors::Apply(QSize size) const {
    // Computed from the template place, so repeated resizes never add up.
    for (const Entry& entry : m_entries)
        entry.widget->setGeometry(Place(entry.templateRect, entry.follow, size));
}

}  // namespace kestrane::qt
