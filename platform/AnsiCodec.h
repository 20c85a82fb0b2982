#pragma once

#include <QByteArray>
#include <QString>

// Conversion between the program's UTF-16 texts and the platform's "ANSI" code set (CP936 unless
// ini/System.ini [platform] "codepage" names another iconv code set). Both directions never fail:
// characters the code set cannot hold become '?', undecodable bytes become '?'.
namespace velmora {

QByteArray WideToAnsi(const QString& text);
QString AnsiToWide(const QByteArray& bytes);
inline QString AnsiToWide(const char* bytes) {
    return AnsiToWide(QByteArray(bytes));
}

// The iconv name of the code set in use ("CP936" by default). An unknown name falls back to CP936.
QByteArray AnsiCodePage();
void SetAnsiCodePage(const QByteArray& iconvName);

// Reads [platform] "codepage" from the given System.ini and applies it (absent: CP936).
void LoadAnsiCodePageSetting(const QString& systemIniPath);

} // namespace velmora
