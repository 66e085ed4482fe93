#include "app/qt/DialogUnits.h"

#include <QFontMetrics>

namespace kestrane::qt {

CDialogUnits::CDialogUnits(const QFont& font) {
    const QFontMetrics metrics(font);
    // The average width of the 52 Latin letters, rounded, as dialog templates measure it.
    const int letters =
        metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    m_charWidth = qMax(1, (letters / 26 + 1) / 2);
    m_charHeight = qMax(1, metrics.height());
}

}  // namespace kestrane::qt
