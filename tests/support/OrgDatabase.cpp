#include "OrgDatabase.h"

#include <QFile>
#include <gtest/gtest.h>
#include <sqlite3.h>

namespace velmora::test {

OrgDatabase::OrgDatabase() : m_path(m_dir.filePath(QStringLiteral("organisation.db"))) {
    QFile schema(qEnvironmentVariable("VELMORA_SOURCE_DIR") + QStringLiteral("/tests/data/organisation.sql"));
    if (!schema.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot read the schema " << schema.fileName().toStdString();
        return;
    }
    if (sqlite3_open(m_path.toUtf8().constData(), &m_db) != SQLITE_OK) {
        ADD_FAILURE() << "cannot create " << m_path.toStdString();
        sqlite3_close(m_db);
        m_db = nullptr;
        return;
    }
    if (!Exec(QString::fromUtf8(schema.readAll())))
        ADD_FAILURE() << "the schema did not run";
}

OrgDatabase::~OrgDatabase() {
    sqlite3_close(m_db);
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
    std::vector<QStringList> rows;
    sqlite3_stmt* statement = nullptr;
    if (!m_db || sqlite3_prepare_v2(m_db, sql.toUtf8().constData(), -1, &statement, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << "cannot prepare " << sql.toStdString();
        return rows;
    }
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

} // namespace velmora::test
