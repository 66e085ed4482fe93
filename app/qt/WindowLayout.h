// The window's layout as the user left it, kept in the user's settings
// (Vantorix/Kestrane.conf in the user's configuration folder): the window's
// place and size, the borders between the list, its explanation, the script
// and the log, and the column widths of each analysis's list. A layout that
// no longer fits any screen (another monitor, a higher scale factor) is
// forgotten and the window starts at its usual size.
#pragma once

#include <QByteArray>
#include <QList>
#include <QRect>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <memory>

namespace kestrane::qt {

class CWindowLayout {
  public:
    // `settingsFile` empty: the user's settings file; tests give a file of their own.
    explicit CWindowLayout(const QString& settingsFile = {});

    // The window's normal place and size, and whether it was maximized; false
    // when none is kept or it fits no screen's available area (it is then forgotten).
    bool WindowPlace(QRect& place, bool& maximized);
    void SetWindowPlace(const QRect& place, bool maximized);
    // The splitters' states, by name; empty when none is kept.
    QByteArray SplitterState(const QString& name) const;
    void SetSplitterState(const QString& name, const QByteArray& state);
    // The widths of the columns of a list with these titles; empty when none are kept.
    QList<int> ColumnWidths(const QStringList& titles) const;
    void SetColumnWidths(const QStringList& titles, const QList<int>& widths);
    // Writes what was set to the file.
    void Sync() { m_settings->sync(); }

  private:
    static QString ColumnKey(const QStringList& titles);
    std::unique_ptr<QSettings> m_settings;
};

}  // namespace kestrane::qt
