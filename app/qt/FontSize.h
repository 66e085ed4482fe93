// The size of a window as its template gives it, in dialog units of its font:
// a quarter of the font's average letter width across, an eighth of its height
// down. Windows open at this size and are laid out by Qt's layouts from then on.
#pragma once

#include <QFont>
#include <QFontMetrics>
#include <QSize>
#include <QString>

namespace kestrane::qt {

inline QSize DialogUnitSize(const QFont& font, int width, int height) {
    const QFontMetrics metrics(font);
    // The average width of the 52 Latin letters, rounded, as dialog templates measure it.
    const int letters =
        metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    const int charWidth = qMax(1, (letters / 26 + 1) / 2);
    const int charHeight = qMax(1, metrics.height());
    return {width * charWidth / 4, height * charHeight / 8};
}

}  // namespace kestrane::qt
