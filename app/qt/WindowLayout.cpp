/*
 * Keeps window geometry, splitter states and column widths as keys of one QSettings object, either
 * the user's INI file or a given one. Geometry is checked against the present screens when read,
 * and column widths against the number of titles.
 */
#include "app/qt/WindowLayout.h"

#include <QCryptographicHash>
#include <QGuiApplication>
#include <QScreen>

namespace kestrane::qt {
namespace {

const QString kPlace = QStringLiteral("window/place");
const QString kMaximized = QStringLiteral("window/maximized");

}  // namespace

CWindowLayout::CWindowLayout(const QString& settingsFile)
    : m_settings(settingsFile.isEmpty()
                     ? std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                                   QStringLiteral("Vantorix"), QStringLiteral("Kestrane"))
                     : std::make_unique<QSettings>(settingsFile, QSettings::IniFormat)) {}

bool CWindowLayout::WindowPlace(QRect& place, bool& maximized) {
    const QRect kept = m_settings->value(kPlace).toRect();
    // A missing key reads as a null rectangle, which is invalid; the caller's variables are then
    // left untouched.
    if (!kept.isValid()) return false;
    for (const QScreen* screen : QGuiApplication::screens()) {
        // The whole rectangle must lie within one screen: 1600 wide starting at x = 400 ends at
        // 2000 and does not fit a screen 1920 wide.
        if (screen->availableGeometry().contains(kept)) {
            place = kept;
            maximized = m_settings->value(kMaximized).toBool();
            return true;
        }
    }
    // Made for a screen that is not there any more: the splitters' heights
    // and the place are forgotten together.
    m_settings->remove(QStringLiteral("window"));
    // Removing a group name removes every key below it; the column widths have their own group and
    // stay.
    m_settings->remove(QStringLiteral("splitters"));
    return false;
}

void CWindowLayout::SetWindowPlace(const QRect& place, bool maximized) {
    m_settings->setValue(kPlace, place);
    m_settings->setValue(kMaximized, maximized);
}

QByteArray CWindowLayout::SplitterState(const QString& name) const {
    return m_settings->value(QStringLiteral("splitters/") + name).toByteArray();
}

void CWindowLayout::SetSplitterState(const QString& name, const QByteArray& state) {
    m_settings->setValue(QStringLiteral("splitters/") + name, state);
}

// The newline keeps the title boundaries in the hash, so "ab", "c" and "a", "bc" get different
// keys. Changing a title or the order of titles leads to a new key, and widths kept under the old
// one are no longer found.
QString CWindowLayout::ColumnKey(const QStringList& titles) {
    // The titles name the analysis and its mode; a hash keeps the key short and plain.
    const QByteArray hash =
        QCryptographicHash::hash(titles.join(QLatin1Char('\n')).toUtf8(), QCryptographicHash::Sha1).toHex();
    return QStringLiteral("columns/") + QString::fromLatin1(hash.left(16));
}

QList<int> CWindowLayout::ColumnWidths(const QStringList& titles) const {
    QList<int> widths;
    for (const QVariant& width : m_settings->value(ColumnKey(titles)).toList()) widths.append(width.toInt());
    // Nothing kept gives an empty list, which ends here too, so a caller gets either one width per
    // title or none.
    if (widths.size() != titles.size()) return {};
    return widths;
}

void CWindowLayout::SetColumnWidths(const QStringList& titles, const QList<int>& widths) {
    QVariantList kept;
    for (const int width : widths) kept.append(width);
    m_settings->setValue(ColumnKey(titles), kept);
}

}  // namespace kestrane::qt
