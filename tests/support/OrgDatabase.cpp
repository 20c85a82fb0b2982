/*
 * Creates a temporary SQLite file, loads the schema from the source tree into it, and offers
 * helpers for statements and queries that report errors as gtest failures without stopping the
 * test. Query and QueryFile share QueryRows, which turns each result row into text columns. The
 * constructor stops at its first failure and leaves m_db null, so Ready() is false and Exec
 * reports "no database".
 */
#include "OrgDatabase.h"

#include "platform/Paths.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <gtest/gtest.h>
#include <sqlite3.h>

namespace velmora::test {
namespace {

// Every row of `sql` on `db`, each column as text ("<null>" for NULL); a failure names `where`.
std::vector<QStringList> QueryRows(sqlite3* db, const QString& sql, const QString& where) {
    std::vector<QStringList> rows;
    sqlite3_stmt* statement = nullptr;
    // A null handle, as left by a failed open, is reported the same way as a statement that cannot
    // be prepared.
    if (!db || sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &statement, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << "cannot query " << where.toStdString() << ": " << sql.toStdString();
        return rows;
    }
    // Stepping stops at the first result that is not a row, so an error partway through ends the
    // rows without adding a failure.
    while (sqlite3_step(statement) == SQLITE_ROW) {
        QStringList row;
        for (int i = 0; i < sqlite3_column_count(statement); ++i) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, i));
            row << (text ? QString::fromUtf8(text) : QStringLiteral("<null>"));
        }
        rows.push_back(row);
    }
    sqlite3_finalize(statement);
    return rows;
}

} // namespace

OrgDatabase::OrgDatabase(const QString& folder) {
    QTemporaryFile file((folder.isEmpty() ? GetModuleDir() : folder) +
                        QStringLiteral("/organisation-XXXXXX.db"));
    // The file must outlive this object because SQLite opens it again by its path; the destructor
    // removes it.
    file.setAutoRemove(false);
    if (!file.open()) {
        ADD_FAILURE() << "cannot make " << file.fileTemplate().toStdString();
        return;
    }
    m_path = file.fileName();
    QFile schema(qEnvironmentVariable("VELMORA_SOURCE_DIR") + QStringLiteral("/tests/data/organisation.sql"));
    if (!schema.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot read the schema " << schema.fileName().toStdString();
        return;
    }
    // The file is opened only after the schema has been read, so a missing schema leaves m_path
    // set but no handle, and the destructor still removes the empty file.
    if (sqlite3_open(m_path.toUtf8().constData(), &m_db) != SQLITE_OK) {
        ADD_FAILURE() << "cannot create " << m_path.toStdString();
        // sqlite3_open can hand back a handle even when it fails, and that handle still has to be
        // closed.
        sqlite3_close(m_db);
        m_db = nullptr;
        return;
    }
    if (!Exec(QString::fromUtf8(schema.readAll())))
        ADD_FAILURE() << "the schema did not run";
}

OrgDatabase::~OrgDatabase() {
    sqlite3_close(m_db);
    // Also removes the journal, WAL and shared-memory files SQLite may leave beside the database.
    if (!m_path.isEmpty())
        for (const char* suffix : {"", "-journal", "-wal", "-shm"})
            QFile::remove(m_path + QLatin1String(suffix));
}

QString OrgDatabase::Name() const {
    return QFileInfo(m_path).fileName();
}

bool OrgDatabase::Exec(const QString& sql) {
    char* error = nullptr;
    const bool ok =
        m_db && sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &error) == SQLITE_OK;
    if (!ok)
        ADD_FAILURE() << "sqlite: " << (error ? error : "no database") << " in " << sql.toStdString();
    sqlite3_free(error);
    return ok;
}

std::vector<QStringList> OrgDatabase::Query(const QString& sql) {
    return QueryRows(m_db, sql, m_path);
}

std::vector<QStringList> QueryFile(const QString& path, const QString& sql) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        db = nullptr;
    } else {
        sqlite3_busy_timeout(db, 2000); // a running program may be writing the file
    }
    std::vector<QStringList> rows = QueryRows(db, sql, path);
    sqlite3_close(db);
    return rows;
}

} // namespace velmora::test
