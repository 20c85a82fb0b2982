#pragma once

#include "TestSupport.h"

#include "app/Clock.h"
#include "app/Records.h"
#include "data/AccessStore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <vector>

namespace velmora::test {

// A second, plain connection to the same file: writes fixtures the store cannot (NULLs) and reads back
// what the store wrote.
class RawDb {
public:
    explicit RawDb(const QString& path) {
        sqlite3_open_v2(path.toUtf8().constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr);
    }
    ~RawDb() { sqlite3_close_v2(m_db); }
    RawDb(const RawDb&) = delete;
    RawDb& operator=(const RawDb&) = delete;

    void Run(const char* sql) {
        ASSERT_EQ(sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql;
    }
    // The values of the first column, NULL as "<null>".
    QStringList Column(const char* sql) {
        QStringList out;
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(m_db, sql, -1, &stmt, nullptr) != SQLITE_OK)
            return {QStringLiteral("<error>")};
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
            out << (text ? QString::fromUtf8(text) : QStringLiteral("<null>"));
        }
        sqlite3_finalize(stmt);
        return out;
    }
    sqlite3* Handle() { return m_db; }

private:
    sqlite3* m_db = nullptr;
};

// The database template the build generated in the program folder.
inline QString TemplatePath() {
    return qEnvironmentVariable("VELMORA_PROGRAM_DIR") + QStringLiteral("/Bin/UserData.mdb");
}

// A fresh copy of the template in a folder of the test's own; empty when the copy failed.
inline QString CopyTemplate(const QTemporaryDir& dir, const QString& name = QStringLiteral("UserData.mdb")) {
    const QString target = dir.filePath(name);
    if (!QFile::copy(TemplatePath(), target))
        return QString();
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
    return target;
}

// Collects the rows a store delivers.
struct RowCollector {
    std::vector<VisitorRecord> rows;

    static void Proc(VisitorRecord* row, void* owner) {
        static_cast<RowCollector*>(owner)->rows.push_back(*row);
    }
    void Attach(HaccessCtr& store) { store.SetCallback(&RowCollector::Proc, this); }
    std::vector<VisitorRecord> Take() { return std::exchange(rows, {}); }
};

inline stChatLine MakeLine(const QString& vid, const QString& text, int type = CHAT_LINE_VISITOR) {
    stChatLine line;
    line.theDate = QStringLiteral("2013-5-7");
    line.theTime = QStringLiteral("09:05:00");
    line.vid = vid;
    line.name = QStringLiteral("访客") + vid;
    line.userName = QStringLiteral("客服甲");
    line.theText = text;
    line.theType = type;
    return line;
}

} // namespace velmora::test
