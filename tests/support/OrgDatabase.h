#pragma once

#include <QString>
#include <QStringList>
#include <vector>

struct sqlite3;

namespace velmora::test {

// A fresh SQLite file with the organisation's tables (tests/data/organisation.sql) for the ODBC
// operator, plus direct access to fill and inspect it without going through the code under test. Under
// the SQLite3 driver the operator takes only a plain file name in the program folder: the file is made
// in `folder`, by default the program folder at construction (make the test's ProgramFolder first), and
// removed again at destruction.
class OrgDatabase {
public:
    explicit OrgDatabase(const QString& folder = QString());
    ~OrgDatabase();
    OrgDatabase(const OrgDatabase&) = delete;
    OrgDatabase& operator=(const OrgDatabase&) = delete;

    bool Ready() const { return m_db != nullptr; }
    // The file's name: the value the operator's "database" connection value carries in tests.
    QString Name() const;
    // The file's full path.
    QString Path() const { return m_path; }

    // Runs statements (no parameters); false on an error.
    bool Exec(const QString& sql);
    // Every row of a query, each column as text ("<null>" for NULL).
    std::vector<QStringList> Query(const QString& sql);

private:
    QString m_path;
    sqlite3* m_db = nullptr;
};

// Every row of a query on the SQLite file at `path`, opened read only; each column as text as above.
std::vector<QStringList> QueryFile(const QString& path, const QString& sql);

} // namespace velmora::test
