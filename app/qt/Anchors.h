// Resizable windows laid out from their templates: every control keeps its
// template place at the template size, and as the window grows each control
// either stays where it is, moves with the far edges, or grows with them.
#pragma once

#include <QRect>
#include <QSize>
#include <vector>

class QWidget;

namespace kestrane::qt {

class CAnchors {
  public:
    // How a control follows the growth (dx, dy) of its parent beyond the template size.
    enum Follow : unsigned {
        kStay = 0,
        kMoveX = 1,    // moves right by dx
        kGrowX = 2,    // grows wider by dx
        kCenterX = 4,  // moves right by dx / 2 (a centred row of buttons)
        kMoveY = 8,    // moves down by dy
        kGrowY = 16,   // grows taller by dy
    };

    // `templateSize`: the parent's size at which every control has its template place.
    explicit CAnchors(QSize templateSize) : m_templateSize(templateSize) {}

    // Places `widget` at `templateRect` and keeps it anchored by `follow`.
    void Add(QWidget* widget, QRect templateRect, unsigned follow);
    // Places every control for the parent's size `size`; a parent smaller than
    // the template keeps the template places.
    void Apply(QSize size) const;
    QSize TemplateSize() const { return m_templateSize; }
    // The place of `templateRect` for the parent's size `size`.
    QRect Place(QRect templateRect, unsigned follow, QSize size) const;

  private:
    struct Entry {
        QWidget* widget;
        QRect templateRect;
        unsigned follow;
    };
    QSize m_templateSize;
    std::vector<Entry> m_entries;
};

}  // namespace kestrane::qt
