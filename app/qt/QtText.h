// Conversions between the core's 8-bit strings and Qt's strings.
#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace kestrane::qt {

inline QString ToQ(std::string_view text) {
    return QString::fromLocal8Bit(text.data(), qsizetype(text.size()));
}

inline std::string FromQ(const QString& text) { return text.toLocal8Bit().toStdString(); }

// A pane shows CR LF as one line break.
inline QString ToPaneText(const std::string& text) {
    QString shown = ToQ(text);
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return shown;
}

// What a multi-line edit hands back: every line break as CR LF.
inline std::string FromPaneText(const QString& text) {
    QString taken = text;
    taken.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    taken.replace(QChar(u'\n'), QStringLiteral("\r\n"));
    return FromQ(taken);
}

}  // namespace kestrane::qt
