#pragma once

#include "app/Records.h"

#include <QString>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

namespace velmora {

// The code of every left-message row.
inline constexpr const char* LEAVE_MSG_ROW = "0x0001";

// One left message of the organisation's "leave_message" table.
struct stLeaveMsg {
    QString code;
    QString name;
    QString phone;
    QString email;
    QString theme;
    QString content;
    QString time;
    int statu = 0;
    int id = 0;
};

// Receives the left messages one by one; the row is valid only during the call.
using LeaveMsgRowProc = void (*)(stLeaveMsg* row, void* owner);

// Defaults of the connection: the ODBC driver and FreeTDS's protocol version come from ini/System.ini
// ([platform] "odbcdriver", "tdsversion"). The login timeout is the connect's whole budget. The
// statement timeout bounds the wait for a server that goes silent after the sign-in: a statement
// that expires fails (FreeTDS then waits as long again for the cancel's answer, then drops the
// connection).
inline constexpr const char* kDefaultOdbcDriver = "FreeTDS";
inline constexpr const char* kDefaultTdsVersion = "7.4";
inline constexpr int kDbLoginTimeoutSeconds = 15;
inline constexpr int kDbStatementTimeoutSeconds = 30;

struct DbSettings {
    QString driver = QString::fromLatin1(kDefaultOdbcDriver);
    QString tdsVersion = QString::fromLatin1(kDefaultTdsVersion);
    int loginTimeoutSeconds = kDbLoginTimeoutSeconds;
    int statementTimeoutSeconds = kDbStatementTimeoutSeconds;
};

// Reads [platform] "odbcdriver" and "tdsversion" of the given System.ini; missing keys keep defaults.
DbSettings LoadDbSettings(const QString& systemIniPath);

// Whether the driver keeps the database in a local file (SQLite's drivers) rather than on a server.
bool IsFileDatabaseDriver(const QString& driver);

// The connection string "Driver={d};uid=..;pwd=..;database=..;SERVER=.." (with ";TDS_Version=.."
// for FreeTDS). The values come from a server's answer, so none may change the string's meaning: a
// value holding "}" or a control character is refused (no string), and one holding ";", "{", "=" or
// leading or trailing blanks is put in braces. Plain values stay plain. Under a file database's driver
// (see IsFileDatabaseDriver) the database must be a plain file name (else no string): it is given as
// that file in the executable's folder.
std::optional<QString> BuildConnectionString(const DbSettings& settings, const QString& userId,
                                             const QString& password, const QString& database,
                                             const QString& server);

// One statement parameter: a text, a 32-bit or a 64-bit integer.
using DbParam = std::variant<QString, int, qint64>;

// One statement of a transaction: its text with "?" markers and their values.
struct DbStatement {
    QString text;
    std::vector<DbParam> params;
};

// The process's one connection to the organisation database (left messages, handling notes, notes on
// visitors, agents) through ODBC. Every operation runs whole under one lock. No database error
// reaches the user or the log: operations give their failure results.
class CDbOperator {
public:
    // The process-wide operator, created unconnected on first use (settings from the executable's
    // ini/System.ini at each connect). DeleteInstance closes and deletes it (at shutdown) unless a
    // thread still shares it (SharedInstance): the last owner then does.
    static CDbOperator* GetInstance();
    static std::shared_ptr<CDbOperator> SharedInstance();
    static void DeleteInstance();

    // Tests pass fixed settings; without them each Connect reads ini/System.ini.
    explicit CDbOperator(std::optional<DbSettings> settings = std::nullopt);
    virtual ~CDbOperator();
    CDbOperator(const CDbOperator&) = delete;
    CDbOperator& operator=(const CDbOperator&) = delete;

    void SetCallback(LeaveMsgRowProc callback, void* owner);

    // 1 connected, 0 failed (also when a value is refused). A previous connection is closed first.
    int Connect(const QString& userId, const QString& password, const QString& database,
                const QString& server);

    // Runs a statement with "?" markers and their values; the previous result set is closed first.
    // 1 run (an update or delete that matched nothing included), 0 failed.
    int Execute(const QString& statement, const std::vector<DbParam>& params = {});

    // Runs a statement that changes rows (update, delete): the number of rows it changed, 0 when it
    // matched none, kRowsUnknown when it ran but the driver cannot tell (SQL Server with NOCOUNT on),
    // kUpdateFailed when it failed.
    static constexpr int kUpdateFailed = -1;
    static constexpr int kRowsUnknown = -2;
    int ExecuteUpdate(const QString& statement, const std::vector<DbParam>& params);
    // Whether a result of ExecuteUpdate is a change: the statement ran and did not match zero rows.
    static bool IsChange(int updateResult) { return updateResult > 0 || updateResult == kRowsUnknown; }
    // Tests: the row count the driver gives after a statement, in place of asking it.
    void SetRowCountForTesting(std::optional<qint64> rows);

    // True while connected and the last statement returned a result set.
    bool IsOpen();
    // As IsOpen, but false at once while another thread is inside an operation (the close does not
    // wait for a driver that may never return).
    bool IsOpenUnlessBusy();

    // Any thread, without the operator's lock: asks the driver to cancel the statement another thread
    // is executing (SQLCancel). That statement then fails, as soon as the driver lets it.
    void CancelRunningStatement();

    // Reads at most 30 left messages of the organisation and hands them to the callback, after the
    // lock is released.
    void QueryLeaveMessages(int organId);
    // The same rows, returned instead of handed to the callback; none on a failure.
    std::vector<stLeaveMsg> ReadLeaveMessages(int organId);

    // The number of the agent's notes on the visitor, -1 on an empty visitor id or a failure.
    int CountRemarks(const stVisitorInfo& info);
    // 1 inserted / run, 0 on an empty visitor id or a failure.
    int InsertRemark(const stVisitorInfo& info);
    // Updates the organisation's notes on the visitor (every agent's); mobile and qq are left alone.
    int UpdateRemark(const stVisitorInfo& info);

    // Runs the statements in order as one transaction under the lock: 1 when every one ran and the
    // commit succeeded; otherwise everything is rolled back and 0 (also without a connection).
    int ExecuteTransaction(const std::vector<DbStatement>& statements);

    void Close();

private:
    int ExecuteLocked(const QString& statement, const std::vector<DbParam>& params);
    void CloseLocked();
    void FreeStatement();
    void SetExecuting(void* statement);

    std::mutex m_mutex;
    std::optional<DbSettings> m_settings;
    LeaveMsgRowProc m_callback = nullptr;
    void* m_owner = nullptr;
    void* m_env = nullptr;        // ODBC environment handle
    void* m_connection = nullptr; // ODBC connection handle, null until connected
    void* m_statement = nullptr;  // the current statement and its result set

    std::mutex m_cancelMutex;    // guards the value below; held by a cancel over its SQLCancel
    void* m_executing = nullptr; // the statement inside SQLExecDirectW, for a cancel
    bool m_hasResultSet = false;
    bool m_sqlServer = false; // the row cap is spelt "top(30)" there, "limit 30" elsewhere
    int m_statementTimeoutSeconds = kDbStatementTimeoutSeconds;
    std::optional<qint64> m_rowCountForTesting;
    QString m_connectionString;
};

} // namespace velmora
