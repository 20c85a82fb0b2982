#pragma once

#include <QDateTime>
#include <QString>
#include <functional>

namespace velmora {

// A fresh message identifier "%08X-%04X-%04x-%02X%02X-%02X%02X%02X%02X%02X%02X" (36 characters,
// upper case but for the third group). Empty when no random identifier could be made.
QString NewGuidString();

// A number read like the C library's _wtoi: leading blanks, an optional sign, the leading digits
// ("1abc" is 1, text without digits 0); a value beyond the int range is clamped to it.
int WtoiText(const QString& text);

// "%d-%d-%d" (2013-5-7), "%H:%M:%S" (09:05:00) and "%d-%d-%d %s" (2013-5-7 09:05:00) of the current
// local time, taken from the clock in use.
QString GetDateString();
QString GetTimeString();
QString GetDateTimeString();
QString GetDateString(const QDateTime& t);
QString GetTimeString(const QDateTime& t);
QString GetDateTimeString(const QDateTime& t);

// The stored time stamp form "%Y-%m-%d %H:%M:%S".
QString GetTimeStamp(const QDateTime& t);

// Copies `name` from `sourceDir` to `targetDir` when the target is missing (binary copy). Creates
// the target folder (one level) when needed. Returns 1 when the source is missing, 0 otherwise.
int CopyFileIfMissing(const QString& name, const QString& sourceDir, const QString& targetDir);

// The debug channel: messages meant for a developer's debugger, never for the user.
void OutputDebugMessage(const QString& text);
// Tests capture the channel; an empty function restores the default (Qt's debug output).
void SetDebugSinkForTesting(std::function<void(const QString&)> sink);

} // namespace velmora
