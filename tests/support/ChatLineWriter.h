#pragma once

// Many chat lines written straight into a store file, in one transaction, for tests and benchmarks
// that need large stores fast (header only: the benchmarks do not link the test support library).

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QString>
#include <functional>
#include <sqlite3.h>

namespace velmora::test {

// Lines 0 .. count-1: line i belongs to visitor vidOf(i), is stamped `start` plus i / perSecond
// seconds and reads "line <i> of a conversation of moderate length". False when the file cannot be
// written.
inline bool WriteChatLines(const QString& path, int count, const std::function<QByteArray(int)>& vidOf,
                           const QDateTime& start, int perSecond) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) !=
        SQLITE_OK) {
        sqlite3_close_v2(db);
        return false;
    }
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(
        db,
        "INSERT INTO chat (theDate, theTime, vid, name, userName, theText, theType, date_time) "
        "VALUES (?, ?, ?, 'visitor', 'agent', ?, 1, ?)",
        -1, &stmt, nullptr);
    for (int i = 0; i < count; ++i) {
        const QDateTime at = start.addSecs(i / perSecond);
        const QByteArray date = at.toString(QStringLiteral("yyyy-M-d")).toUtf8();
        const QByteArray time = at.toString(QStringLiteral("HH:mm:ss")).toUtf8();
        const QByteArray stamp = at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toUtf8();
        const QByteArray vid = vidOf(i);
        const QByteArray text = "line " + QByteArray::number(i) + " of a conversation of moderate length";
        sqlite3_bind_text(stmt, 1, date.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(stmt, 2, time.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(stmt, 3, vid.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(stmt, 4, text.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(stmt, 5, stamp.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_step(stmt);
        sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
    const bool ok = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close_v2(db);
    return ok;
}

} // namespace velmora::test
