/*
 * Makes random version-4 identifiers with libsodium, formats local dates and times from the clock
 * in use, copies a file into a folder only when it is absent, reads a leading integer with
 * clamping, and sends debug messages to a replaceable sink. The sink lives in a function-local
 * static guarded by its own mutex, so tests can swap it while other threads write. With no sink
 * set, messages go to qDebug.
 */
#include "app/Helpers.h"

#include "app/Clock.h"
#include "platform/Paths.h"
#include "platform/SafeFile.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <climits>
#include <mutex>
#include <sodium.h>

namespace velmora {
namespace {

struct DebugSink {
    std::mutex mutex;
    std::function<void(const QString&)> sink;
};

DebugSink& debugSink() {
    static DebugSink s;
    return s;
}

} // namespace

QString NewGuidString() {
    // sodium_init may be called repeatedly; only a negative result is a failure, and it gives an
    // empty string.
    if (sodium_init() < 0)
        return QString();
    unsigned char b[16];
    randombytes_buf(b, sizeof b);
    // Sets the version nibble to 4 and the top two variant bits to 10: 0xA7 becomes 0x47, and 0xF3
    // becomes 0xB3.
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40); // version 4
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80); // variant
    // The first four bytes are read big-endian as one number, so they print in byte order.
    const unsigned data1 = (unsigned(b[0]) << 24) | (unsigned(b[1]) << 16) | (unsigned(b[2]) << 8) | b[3];
    const unsigned data2 = (unsigned(b[4]) << 8) | b[5];
    const unsigned data3 = (unsigned(b[6]) << 8) | b[7];
    return QString::asprintf("%08X-%04X-%04x-%02X%02X-%02X%02X%02X%02X%02X%02X", data1, data2, data3, b[8],
                             b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
}

QString GetDateString(const QDateTime& t) {
    const QDate d = t.date();
    return QString::asprintf("%d-%d-%d", d.year(), d.month(), d.day());
}

QString GetTimeString(const QDateTime& t) {
    return t.time().toString(QStringLiteral("HH:mm:ss"));
}

QString GetDateTimeString(const QDateTime& t) {
    return GetDateString(t) + u' ' + GetTimeString(t);
}

QString GetTimeStamp(const QDateTime& t) {
    // Zero-padded throughout (2013-05-07), unlike GetDateString.
    return t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString GetDateString() {
    return GetDateString(CurrentClock().LocalNow());
}
QString GetTimeString() {
    return GetTimeString(CurrentClock().LocalNow());
}
QString GetDateTimeString() {
    return GetDateTimeString(CurrentClock().LocalNow());
}

int CopyFileIfMissing(const QString& name, const QString& sourceDir, const QString& targetDir) {
    const QString source = JoinPath(sourceDir, name);
    const QString target = JoinPath(targetDir, name);
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        OutputDebugMessage(QStringLiteral("源文件还没创建/r/n"));
        return 1;
    }
    OutputDebugMessage(QStringLiteral("源文件已经存在/r/n"));
    // An existing target is left as it is, whatever it holds.
    if (QFileInfo::exists(target)) {
        OutputDebugMessage(QStringLiteral("目标文件已经创建/r/n"));
        return 0;
    }
    OutputDebugMessage(QStringLiteral("目标文件还没创建/r/n"));
    if (!QFileInfo(targetDir).isDir()) {
        OutputDebugMessage(QStringLiteral("目标路径还没创建/r/n"));
        QDir().mkdir(targetDir); // one level: the parent must exist
    } else {
        OutputDebugMessage(QStringLiteral("目标路径已经创建/r/n"));
    }
    // Through a temporary file and a rename: a copy cut short (a full disk) never stands as the agent's
    // database, where it would be refused at every sign-in.
    const QByteArray bytes = in.readAll();
    // A read error or a failed write still returns 0; only a missing source gives 1.
    if (in.error() != QFileDevice::NoError || !WriteFileAtomically(target, bytes)) {
        OutputDebugMessage(QStringLiteral("目标文件还没写入/r/n"));
        return 0;
    }
    OutputDebugMessage(QStringLiteral("目标文件正在写入/r/n"));
    return 0;
}

void OutputDebugMessage(const QString& text) {
    std::lock_guard lock(debugSink().mutex);
    // The sink runs with the mutex held, so it must not call OutputDebugMessage or
    // SetDebugSinkForTesting; std::mutex is not recursive.
    if (debugSink().sink)
        debugSink().sink(text);
    else
        qDebug().noquote() << text;
}

void SetDebugSinkForTesting(std::function<void(const QString&)> sink) {
    std::lock_guard lock(debugSink().mutex);
    debugSink().sink = std::move(sink);
}

int WtoiText(const QString& text) {
    qsizetype i = 0;
    // Skips spaces and the characters tab through carriage return.
    while (i < text.size() && (text[i] == u' ' || (text[i] >= u'\t' && text[i] <= u'\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
        negative = text[i++] == u'-';
    qint64 value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i)
        value = std::min<qint64>(value * 10 + (text[i].unicode() - u'0'), qint64(INT_MAX) + 1);
    value = negative ? -value : value;
    return static_cast<int>(std::clamp<qint64>(value, INT_MIN, INT_MAX));
}

} // namespace velmora
