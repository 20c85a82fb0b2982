#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <vector>

struct sqlite3;

namespace velmora::test {

// A fresh SQLite file with the organisation's tables (tests/data/organisation.sql) for the ODBC
// operator, plus direct access to fill and inspect it without going through the code under test.
class OrgDatabase {
public:
    OrgDatabase();
    ~OrgDatabase();
    OrgDatabase(const OrgDatabase&) = delete;
    OrgDatabase& operator=(const OrgDatabase&) = delete;

    bool Ready() const { return m_db != nullptr; }
    // The file's path: the value the operator's "database" connection value carries in tests.
    QString Path() const { return m_path; }

    // Runs statements (no parameters); false on an error.
    bool Exec(const QString& sql);
    // Every row of a query, each column as text ("<null>" for NULL).
    std::vector<QStringList> Query(const QString& sql);

private:
    QTemporaryDir m_dir;
    QString m_path;
    sqlite3* m_db = nullptr;
};

// Every row of a query on the SQLite file at `path`, opened read only; each column as text as above.
std::vector<QStringList> QueryFile(const QString& path, const QString& sql);

} // namespace velmora::test
