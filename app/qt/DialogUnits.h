// Dialog units: the layout unit of the window and dialog templates, a quarter
// of the font's average character width horizontally and an eighth of its
// height vertically.
#pragma once

#include <QFont>
#include <QRect>

namespace kestrane::qt {

class CDialogUnits {
  public:
    explicit CDialogUnits(const QFont& font);

    int X(int dlu) const { return dlu * m_charWidth / 4; }
    int Y(int dlu) const { return dlu * m_charHeight / 8; }
    // A control's rectangle from its template position and size.
    QRect Rect(int x, int y, int width, int height) const { return QRect(X(x), Y(y), X(width), Y(height)); }
    int CharWidth() const { return m_charWidth; }
    int CharHeight() const { return m_charHeight; }

  private:
    int m_charWidth;
    int m_charHeight;
};

}  // namespace kestrane::qt
