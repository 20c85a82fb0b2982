#include "data/DbOperator.h"

#include "app/ServiceSlot.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"

#include <QFileInfo>
#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>
#include <sql.h>
#include <sqlext.h>
#include <string>

namespace velmora {
namespace {

constexpr size_t kLeaveMessageCap = 30;

bool Succeeded(SQLRETURN r) {
    return r == SQL_SUCCESS || r == SQL_SUCCESS_WITH_INFO;
}

std::u16string Wide(const QString& text) {
    return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size()));
}

SQLWCHAR* WidePtr(std::u16string& text) {
    return reinterpret_cast<SQLWCHAR*>(text.data());
}

// A value as the connection string may carry it: refused when it holds "}" or a control character
// (neither can be carried safely), in braces when it holds a character of the string's own syntax
// or blanks at its ends (an unbraced ";DRIVER=..." would make the driver manager load that library).
std::optional<QString> ConnectionValue(const QString& value, bool alwaysBraced = false) {
    for (const QChar c : value)
        if (c == u'}' || c.unicode() < 0x20 || c.unicode() == 0x7F)
            return std::nullopt;
    const bool braced = alwaysBraced || value.contains(u';') || value.contains(u'{') ||
                        value.contains(u'=') ||
                        (!value.isEmpty() && (value.front().isSpace() || value.back().isSpace()));
    return braced ? u'{' + value + u'}' : value;
}

// The visitor id as the C library's wcstoul reads it in base 10: leading blanks skipped, then the
// leading decimal digits; no digit gives 0, an overflow the largest value. 64 bits wide: visitor ids
// have 13 digits.
quint64 VisitorIdNumber(const QString& vid) {
    qsizetype i = 0;
    while (i < vid.size() && (vid[i] == u' ' || (vid[i] >= u'\t' && vid[i] <= u'\r')))
        ++i;
    quint64 number = 0;
    for (; i < vid.size() && vid[i] >= u'0' && vid[i] <= u'9'; ++i) {
        const quint64 digit = vid[i].unicode() - u'0';
        if (number > (UINT64_MAX - digit) / 10)
            return UINT64_MAX;
        number = number * 10 + digit;
    }
    return number;
}

// The visitor id as the 64-bit integer the statements bind; none when it does not fit.
std::optional<qint64> VisitorIdParam(const QString& vid) {
    const quint64 number = VisitorIdNumber(vid);
    if (number > static_cast<quint64>(INT64_MAX))
        return std::nullopt;
    return static_cast<qint64>(number);
}

// Column numbers (from 1) by lower-case name; the first of equal names wins.
std::vector<std::pair<QString, SQLUSMALLINT>> ColumnNumbers(SQLHSTMT statement) {
    std::vector<std::pair<QString, SQLUSMALLINT>> columns;
    SQLSMALLINT count = 0;
    if (!Succeeded(SQLNumResultCols(statement, &count)))
        return columns;
    for (SQLUSMALLINT i = 1; i <= static_cast<SQLUSMALLINT>(std::max<SQLSMALLINT>(count, 0)); ++i) {
        SQLWCHAR name[256] = {};
        SQLSMALLINT length = 0, type = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        if (!Succeeded(SQLDescribeColW(statement, i, name, 256, &length, &type, &size, &digits, &nullable)))
            continue;
        const auto units = std::clamp<SQLSMALLINT>(length, 0, 255);
        columns.emplace_back(QString::fromUtf16(reinterpret_cast<const char16_t*>(name), units).toLower(), i);
    }
    return columns;
}

SQLUSMALLINT ColumnNumber(const std::vector<std::pair<QString, SQLUSMALLINT>>& columns, const char* name) {
    const QString key = QString::fromLatin1(name);
    for (const auto& [columnName, number] : columns)
        if (columnName == key)
            return number;
    return 0;
}

// A text column in pieces of any length; NULL, a missing column or an error read as "".
QString ReadText(SQLHSTMT statement, SQLUSMALLINT column) {
    QString text;
    if (column == 0)
        return text;
    SQLWCHAR buffer[1024];
    constexpr SQLLEN capacity = static_cast<SQLLEN>(std::size(buffer)) - 1; // one unit for the zero
    for (;;) {
        SQLLEN length = 0;
        const SQLRETURN r = SQLGetData(statement, column, SQL_C_WCHAR, buffer, sizeof buffer, &length);
        if (!Succeeded(r) || length == SQL_NULL_DATA)
            break;
        const SQLLEN units = (length == SQL_NO_TOTAL || length / 2 > capacity) ? capacity : length / 2;
        text += QString::fromUtf16(reinterpret_cast<const char16_t*>(buffer), units);
        if (r == SQL_SUCCESS)
            break;
    }
    return text;
}

// An integer column; NULL, a missing column, an error or a value beyond int read as 0.
int ReadInt(SQLHSTMT statement, SQLUSMALLINT column) {
    if (column == 0)
        return 0;
    SQLBIGINT value = 0;
    SQLLEN indicator = 0;
    if (!Succeeded(SQLGetData(statement, column, SQL_C_SBIGINT, &value, 0, &indicator)) ||
        indicator == SQL_NULL_DATA || value < INT_MIN || value > INT_MAX)
        return 0;
    return static_cast<int>(value);
}

std::vector<stLeaveMsg> FetchLeaveMessages(SQLHSTMT statement) {
    const auto columns = ColumnNumbers(statement);
    std::vector<stLeaveMsg> rows;
    while (rows.size() < kLeaveMessageCap && Succeeded(SQLFetch(statement))) {
        stLeaveMsg row;
        row.code = QString::fromLatin1(LEAVE_MSG_ROW);
        struct Field {
            SQLUSMALLINT column;
            QString* text;
            int* number;
        };
        std::vector<Field> fields{{ColumnNumber(columns, "name"), &row.name, nullptr},
                                  {ColumnNumber(columns, "phone"), &row.phone, nullptr},
                                  {ColumnNumber(columns, "email"), &row.email, nullptr},
                                  {ColumnNumber(columns, "theme"), &row.theme, nullptr},
                                  {ColumnNumber(columns, "content"), &row.content, nullptr},
                                  {ColumnNumber(columns, "time"), &row.time, nullptr},
                                  {ColumnNumber(columns, "statu"), nullptr, &row.statu},
                                  {ColumnNumber(columns, "id"), nullptr, &row.id}};
        // Drivers need not serve a row's columns out of order.
        std::sort(fields.begin(), fields.end(),
                  [](const Field& a, const Field& b) { return a.column < b.column; });
        for (const Field& field : fields) {
            if (field.text)
                *field.text = ReadText(statement, field.column);
            else
                *field.number = ReadInt(statement, field.column);
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// Shared with a thread that may still be inside the driver when the services are released.
ServiceSlot<CDbOperator, std::shared_ptr<CDbOperator>>& slot() {
    static ServiceSlot<CDbOperator, std::shared_ptr<CDbOperator>> instance;
    return instance;
}

} // namespace

DbSettings LoadDbSettings(const QString& systemIniPath) {
    const IniFile ini(systemIniPath);
    DbSettings settings;
    const QString driver = ini.value(QStringLiteral("platform"), QStringLiteral("odbcdriver"));
    const QString tdsVersion = ini.value(QStringLiteral("platform"), QStringLiteral("tdsversion"));
    if (!driver.isEmpty())
        settings.driver = driver;
    if (!tdsVersion.isEmpty())
        settings.tdsVersion = tdsVersion;
    return settings;
}

bool IsFileDatabaseDriver(const QString& driver) {
    return driver.contains(QStringLiteral("sqlite"), Qt::CaseInsensitive);
}

std::optional<QString> BuildConnectionString(const DbSettings& settings, const QString& userId,
                                             const QString& password, const QString& database,
                                             const QString& server) {
    // A file database's name from the server could make the driver create a file anywhere (or one
    // named after the whole string): only a plain file name is taken, in the program folder.
    if (IsFileDatabaseDriver(settings.driver) && !IsPlainFileName(database))
        return std::nullopt;
    const auto driver = ConnectionValue(settings.driver, true);
    const auto uid = ConnectionValue(userId);
    const auto pwd = ConnectionValue(password);
    const auto db = ConnectionValue(IsFileDatabaseDriver(settings.driver) ? JoinPath(GetModuleDir(), database)
                                                                          : database);
    const auto host = ConnectionValue(server);
    if (!driver || !uid || !pwd || !db || !host)
        return std::nullopt;
    QString text =
        QStringLiteral("Driver=%1;uid=%2;pwd=%3;database=%4;SERVER=%5").arg(*driver, *uid, *pwd, *db, *host);
    // Without a protocol version FreeTDS probes with an old one, and a server that accepts the
    // connection but never answers then holds the connect for minutes whatever the timeout.
    if (settings.driver.contains(QStringLiteral("tds"), Qt::CaseInsensitive) &&
        !settings.tdsVersion.isEmpty()) {
        const auto version = ConnectionValue(settings.tdsVersion);
        if (!version)
            return std::nullopt;
        text += QStringLiteral(";TDS_Version=") + *version;
    }
    return text;
}

CDbOperator* CDbOperator::GetInstance() {
    return slot().Get();
}

std::shared_ptr<CDbOperator> CDbOperator::SharedInstance() {
    return slot().Shared();
}

void CDbOperator::DeleteInstance() {
    slot().Take().reset(); // closes outside the slot's lock
}

CDbOperator::CDbOperator(std::optional<DbSettings> settings) : m_settings(std::move(settings)) {}

CDbOperator::~CDbOperator() {
    Close();
}

void CDbOperator::SetCallback(LeaveMsgRowProc callback, void* owner) {
    std::lock_guard lock(m_mutex);
    m_callback = callback;
    m_owner = owner;
}

int CDbOperator::Connect(const QString& userId, const QString& password, const QString& database,
                         const QString& server) {
    std::lock_guard lock(m_mutex);
    CloseLocked();
    const DbSettings settings =
        m_settings ? *m_settings : LoadDbSettings(JoinPath(GetModuleDir(), QStringLiteral("ini/System.ini")));
    const auto connectionString = BuildConnectionString(settings, userId, password, database, server);
    if (!connectionString)
        return 0;
    // A file database's driver makes a file that does not exist: a name that names no database file
    // fails as an unreachable server does, and leaves nothing behind.
    if (IsFileDatabaseDriver(settings.driver) && !QFileInfo(JoinPath(GetModuleDir(), database)).isFile())
        return 0;
    m_connectionString = *connectionString;

    SQLHENV env = SQL_NULL_HENV;
    if (!Succeeded(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)))
        return 0;
    m_env = env;
    SQLHDBC connection = SQL_NULL_HDBC;
    if (!Succeeded(
            SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0)) ||
        !Succeeded(SQLAllocHandle(SQL_HANDLE_DBC, env, &connection))) {
        CloseLocked();
        return 0;
    }
    const auto timeout = static_cast<SQLULEN>(std::max(settings.loginTimeoutSeconds, 1));
    SQLSetConnectAttr(connection, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(timeout), 0);
    std::u16string wide = Wide(m_connectionString);
    const SQLRETURN r = SQLDriverConnectW(connection, nullptr, WidePtr(wide), SQL_NTS, nullptr, 0, nullptr,
                                          SQL_DRIVER_NOPROMPT);
    if (!Succeeded(r)) {
        SQLFreeHandle(SQL_HANDLE_DBC, connection);
        CloseLocked();
        return 0;
    }
    m_connection = connection;
    m_statementTimeoutSeconds = std::max(settings.statementTimeoutSeconds, 1);

    SQLWCHAR name[128] = {};
    SQLSMALLINT length = 0;
    if (Succeeded(SQLGetInfoW(connection, SQL_DBMS_NAME, name, sizeof name, &length))) {
        const auto units = std::clamp<qsizetype>(length / 2, 0, 127);
        const QString dbms = QString::fromUtf16(reinterpret_cast<const char16_t*>(name), units);
        m_sqlServer = dbms.contains(QStringLiteral("SQL Server"), Qt::CaseInsensitive);
    }
    return 1;
}

int CDbOperator::Execute(const QString& statement, const std::vector<DbParam>& params) {
    std::lock_guard lock(m_mutex);
    return ExecuteLocked(statement, params);
}

int CDbOperator::ExecuteUpdate(const QString& statement, const std::vector<DbParam>& params) {
    std::lock_guard lock(m_mutex);
    if (!ExecuteLocked(statement, params) || !m_statement)
        return kUpdateFailed;
    SQLLEN rows = -1;
    if (m_rowCountForTesting)
        rows = static_cast<SQLLEN>(*m_rowCountForTesting);
    else if (!Succeeded(SQLRowCount(m_statement, &rows)))
        rows = -1;
    // The statement ran: a count the driver cannot give (-1) is no failure.
    if (rows < 0)
        return kRowsUnknown;
    return static_cast<int>(std::min<SQLLEN>(rows, INT_MAX));
}

void CDbOperator::SetRowCountForTesting(std::optional<qint64> rows) {
    std::lock_guard lock(m_mutex);
    m_rowCountForTesting = rows;
}

void CDbOperator::FreeStatement() {
    // Freeing the statement closes its cursor: a SQL Server connection serves one open result.
    if (m_statement)
        SQLFreeHandle(SQL_HANDLE_STMT, m_statement);
    m_statement = nullptr;
    m_hasResultSet = false;
}

int CDbOperator::ExecuteLocked(const QString& statement, const std::vector<DbParam>& params) {
    FreeStatement();
    if (!m_connection)
        return 0;
    SQLHSTMT handle = SQL_NULL_HSTMT;
    if (!Succeeded(SQLAllocHandle(SQL_HANDLE_STMT, m_connection, &handle)))
        return 0;
    m_statement = handle;
    // Drivers without a statement timeout (the SQLite3 driver, whose own busy timeout governs) ignore it.
    SQLSetStmtAttr(handle, SQL_ATTR_QUERY_TIMEOUT,
                   reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(m_statementTimeoutSeconds)), 0);

    // The bound values must stay where they are until the statement has run.
    struct Bound {
        std::u16string text;
        SQLINTEGER int32 = 0;
        SQLBIGINT int64 = 0;
        SQLLEN length = 0;
    };
    std::vector<Bound> bound(params.size());
    for (size_t i = 0; i < params.size(); ++i) {
        Bound& b = bound[i];
        const auto number = static_cast<SQLUSMALLINT>(i + 1);
        SQLRETURN r = SQL_ERROR;
        if (const auto* text = std::get_if<QString>(&params[i])) {
            b.text = Wide(*text);
            b.length = static_cast<SQLLEN>(b.text.size() * sizeof(char16_t));
            r = SQLBindParameter(handle, number, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR,
                                 std::max<SQLULEN>(b.text.size(), 1), 0, b.text.data(), b.length, &b.length);
        } else if (const auto* int32 = std::get_if<int>(&params[i])) {
            b.int32 = *int32;
            r = SQLBindParameter(handle, number, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &b.int32, 0,
                                 nullptr);
        } else {
            b.int64 = std::get<qint64>(params[i]);
            r = SQLBindParameter(handle, number, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 0, 0, &b.int64,
                                 0, nullptr);
        }
        if (!Succeeded(r)) {
            FreeStatement();
            return 0;
        }
    }

    std::u16string text = Wide(statement);
    SetExecuting(handle);
    const SQLRETURN r = SQLExecDirectW(handle, WidePtr(text), SQL_NTS);
    SetExecuting(nullptr);
    if (r == SQL_NO_DATA) // an update or delete that matched no row
        return 1;
    if (!Succeeded(r)) {
        FreeStatement();
        return 0;
    }
    SQLSMALLINT columns = 0;
    m_hasResultSet = Succeeded(SQLNumResultCols(handle, &columns)) && columns > 0;
    return 1;
}

bool CDbOperator::IsOpen() {
    std::lock_guard lock(m_mutex);
    return m_connection && m_hasResultSet;
}

bool CDbOperator::IsOpenUnlessBusy() {
    std::unique_lock lock(m_mutex, std::try_to_lock);
    return lock.owns_lock() && m_connection && m_hasResultSet;
}

void CDbOperator::SetExecuting(void* statement) {
    std::lock_guard lock(m_cancelMutex);
    m_executing = statement;
}

void CDbOperator::CancelRunningStatement() {
    // The statement is freed only after its execution has returned and been unregistered here.
    std::lock_guard lock(m_cancelMutex);
    if (m_executing)
        SQLCancel(m_executing);
}

std::vector<stLeaveMsg> CDbOperator::ReadLeaveMessages(int organId) {
    std::lock_guard lock(m_mutex);
    const char* form = m_sqlServer ? "select top(30)* from leave_message l where l.organ_id = '%d'"
                                   : "select * from leave_message l where l.organ_id = '%d' limit 30";
    if (!ExecuteLocked(QString::asprintf(form, organId), {}) || !m_hasResultSet)
        return {};
    return FetchLeaveMessages(m_statement);
}

void CDbOperator::QueryLeaveMessages(int organId) {
    LeaveMsgRowProc callback = nullptr;
    void* owner = nullptr;
    {
        std::lock_guard lock(m_mutex);
        callback = m_callback;
        owner = m_owner;
    }
    std::vector<stLeaveMsg> rows = ReadLeaveMessages(organId);
    // Delivered without the lock: a delivery may wait for the window thread, which uses the operator.
    if (callback)
        for (stLeaveMsg& row : rows)
            callback(&row, owner);
}

int CDbOperator::CountRemarks(const stVisitorInfo& info) {
    if (info.vid.isEmpty())
        return -1;
    std::lock_guard lock(m_mutex);
    // The visitor id goes as text; the server compares it with its numeric column.
    const int run =
        ExecuteLocked(QStringLiteral("select count(*) as num from vis_remark where visitor_id = ? "
                                     "and orgUser_id = ? and organ_id = ?"),
                      {info.vid, info.orgUser_id, info.organ_id});
    if (!run || !m_hasResultSet || !Succeeded(SQLFetch(m_statement)))
        return -1;
    const SQLUSMALLINT column = ColumnNumber(ColumnNumbers(m_statement), "num");
    return column ? ReadInt(m_statement, column) : -1;
}

int CDbOperator::InsertRemark(const stVisitorInfo& info) {
    if (info.vid.isEmpty())
        return 0;
    const auto visitorId = VisitorIdParam(info.vid);
    if (!visitorId)
        return 0;
    std::lock_guard lock(m_mutex);
    // A new note always gets sex 1, whatever the record holds.
    return ExecuteLocked(
        QStringLiteral("insert into vis_remark (visitor_id, orgUser_id, organ_id, vis_name, sex, "
                       "mobile, phone, email, qq, address, annotation) "
                       "values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
        {*visitorId, info.orgUser_id, info.organ_id, info.name, 1, info.mobile, info.phone, info.email,
         info.qq, info.address, info.info});
}

int CDbOperator::UpdateRemark(const stVisitorInfo& info) {
    if (info.vid.isEmpty())
        return 0;
    const auto visitorId = VisitorIdParam(info.vid);
    if (!visitorId)
        return 0;
    std::lock_guard lock(m_mutex);
    // Every note of this organisation on the visitor, whichever of its agents wrote it; another
    // organisation's notes are its own. No window holds mobile and qq, so they keep what is stored.
    return ExecuteLocked(
        QStringLiteral("update vis_remark set vis_name = ?, sex = ?, phone = ?, email = ?, address = ?, "
                       "annotation = ? where visitor_id = ? and organ_id = ?"),
        {info.name, info.sex, info.phone, info.email, info.address, info.info, *visitorId, info.organ_id});
}

int CDbOperator::ExecuteTransaction(const std::vector<DbStatement>& statements) {
    std::lock_guard lock(m_mutex);
    FreeStatement();
    if (!m_connection)
        return 0;
    const auto setAutocommit = [this](SQLULEN on) {
        return Succeeded(SQLSetConnectAttr(m_connection, SQL_ATTR_AUTOCOMMIT,
                                           reinterpret_cast<SQLPOINTER>(on), SQL_IS_UINTEGER));
    };
    if (!setAutocommit(SQL_AUTOCOMMIT_OFF))
        return 0;
    bool ran = true;
    for (const DbStatement& statement : statements) {
        if (!ExecuteLocked(statement.text, statement.params)) {
            ran = false;
            break;
        }
    }
    FreeStatement();
    const bool committed = ran && Succeeded(SQLEndTran(SQL_HANDLE_DBC, m_connection, SQL_COMMIT));
    if (!committed)
        SQLEndTran(SQL_HANDLE_DBC, m_connection, SQL_ROLLBACK);
    setAutocommit(SQL_AUTOCOMMIT_ON);
    return committed ? 1 : 0;
}

void CDbOperator::Close() {
    std::lock_guard lock(m_mutex);
    CloseLocked();
}

void CDbOperator::CloseLocked() {
    FreeStatement();
    if (m_connection) {
        SQLDisconnect(m_connection);
        SQLFreeHandle(SQL_HANDLE_DBC, m_connection);
        m_connection = nullptr;
    }
    if (m_env) {
        SQLFreeHandle(SQL_HANDLE_ENV, m_env);
        m_env = nullptr;
    }
    m_sqlServer = false;
}

} // namespace velmora
