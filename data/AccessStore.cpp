#include "data/AccessStore.h"

#include "app/Clock.h"
#include "app/Helpers.h"
#include "app/ServiceSlot.h"
#include "app/VisitorEvent.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <climits>
#include <sqlite3.h>
#include <sys/stat.h>

namespace velmora {
namespace {

constexpr const char* kVisitorList = "SELECT * FROM visitor ";
constexpr const char* kVisitorNames = "SELECT * FROM visitor";
constexpr const char* kVisitorById = "SELECT * FROM visitor WHERE vid = ?";
constexpr const char* kVisitorName = "SELECT name FROM visitor WHERE vid = ?";
// date_time has one-second resolution: rowid keeps the order of lines stored within one second.
constexpr const char* kChatByVisitor = "SELECT * FROM chat WHERE vid = ? ORDER BY date_time, rowid";
constexpr const char* kChatCount = "SELECT count(*) FROM chat WHERE vid = ?";
// One page of a pager: the rows numbered from OFFSET + 1 in the order above. The rows skipped are
// walked in the index alone; only the page's rows are read from the table. Each row comes with its
// key (date_time, rowid), from which a later page is found without counting rows again.
#define VELMORA_CHAT_PAGE_COLUMNS                                                                            \
    "SELECT theDate, theTime, vid, name, userName, theText, theType, date_time, rowid AS page_rowid, "       \
    "typeof(date_time) AS page_time_type FROM chat WHERE rowid IN "
constexpr const char* kChatPage = VELMORA_CHAT_PAGE_COLUMNS
    "(SELECT rowid FROM chat WHERE vid = ? ORDER BY date_time, rowid LIMIT ? OFFSET ?) "
    "ORDER BY date_time, rowid";
// The same rows counted from the end: OFFSET rows after them, in that order.
constexpr const char* kChatPageFromEnd = VELMORA_CHAT_PAGE_COLUMNS
    "(SELECT rowid FROM chat WHERE vid = ? ORDER BY date_time DESC, rowid DESC LIMIT ? OFFSET ?) "
    "ORDER BY date_time, rowid";
// The same rows counted on from a row whose key is known: OFFSET rows after that row ...
constexpr const char* kChatPageAfter =
    VELMORA_CHAT_PAGE_COLUMNS "(SELECT rowid FROM chat WHERE vid = ? AND (date_time, rowid) > (?, ?) "
                              "ORDER BY date_time, rowid LIMIT ? OFFSET ?) ORDER BY date_time, rowid";
// ... or OFFSET rows before it (lines without date_time sort first but compare with nothing, so this
// serves only a visitor who has none).
constexpr const char* kChatPageBefore = VELMORA_CHAT_PAGE_COLUMNS
    "(SELECT rowid FROM chat WHERE vid = ? AND (date_time, rowid) < (?, ?) "
    "ORDER BY date_time DESC, rowid DESC LIMIT ? OFFSET ?) ORDER BY date_time, rowid";
#undef VELMORA_CHAT_PAGE_COLUMNS
constexpr const char* kChatUntimed =
    "SELECT count(*) FROM (SELECT 1 FROM chat WHERE vid = ? AND date_time IS NULL LIMIT 1)";
// What walking past one row costs from a known key, against counting it from an end.
constexpr qint64 kKeyedRowCost = 3;
// Keys a pager keeps at most; beyond that it starts again from the page it reads.
constexpr size_t kMostRowKeys = 600;
// Statements kept prepared at most (the store's own are fewer; others' Execute texts may be many).
constexpr size_t kMostStatements = 64;
constexpr const char* kTrackByVisitor = "SELECT * FROM track WHERE vid = ? ORDER BY rowid";
constexpr const char* kUpdateVisitorTime = "UPDATE visitor SET date_time = ? WHERE vid = ?";
constexpr const char* kUpdateVisitorName = "UPDATE visitor SET name = ?, oldMan = ? WHERE vid = ?";
constexpr const char* kUpdateVisitor =
    "UPDATE visitor SET theDate = ?, theTime = ?, vid = ?, name = ?, ip = ?, "
    "address = ?, theCount = ?, sex = ?, phone = ?, tel = ?, info = ?, "
    "email = ?, oldMan = ? WHERE vid = ?";
constexpr const char* kInsertVisitor =
    "INSERT INTO visitor (theDate, theTime, vid, name, ip, address, phone, tel, "
    "info, sex, theCount, email, date_time, oldMan) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
constexpr const char* kInsertChat =
    "INSERT INTO chat (theDate, theTime, vid, name, userName, theText, theType, "
    "date_time) VALUES (?, ?, ?, ?, ?, ?, ?, ?)";
constexpr const char* kInsertTrack =
    "INSERT INTO track (theDate, theTime, vid, title, url, theType) VALUES (?, ?, ?, ?, ?, ?)";
constexpr const char* kDeleteChat = "DELETE FROM chat WHERE vid = ?";
// A history file holds the three tables; an empty file or any other database is not one, and taking
// it would lose every line silently.
constexpr const char* kProbe =
    "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name IN ('visitor', 'chat', 'track')";
constexpr int kHistoryTables = 3;

// "NULL" as a visitor id means: read the current result set instead of running a statement.
bool IsNotNullText(const QString& text) {
    return text != QLatin1String("NULL");
}

int PageCountOf(int rows, int pageSize) {
    return rows / pageSize + (rows % pageSize ? 1 : 0);
}

int ClampToInt(qint64 v) {
    return static_cast<int>(std::clamp<qint64>(v, INT_MIN, INT_MAX));
}

bool Bind(sqlite3_stmt* stmt, int index, const AccessValue& value) {
    if (const int* n = std::get_if<int>(&value))
        return sqlite3_bind_int(stmt, index, *n) == SQLITE_OK;
    if (const qint64* n = std::get_if<qint64>(&value))
        return sqlite3_bind_int64(stmt, index, *n) == SQLITE_OK;
    const QByteArray utf8 = std::get<QString>(value).toUtf8();
    return sqlite3_bind_text(stmt, index, utf8.constData(), static_cast<int>(utf8.size()),
                             SQLITE_TRANSIENT) == SQLITE_OK;
}

ServiceSlot<HaccessCtr>& slot() {
    static ServiceSlot<HaccessCtr> instance;
    return instance;
}

} // namespace

QString AccessResult::Text(int row, const char* column) const {
    if (row < 0 || row >= RowCount())
        return QString();
    const QLatin1String name(column);
    for (size_t c = 0; c < columns.size(); ++c) {
        if (columns[c].compare(name, Qt::CaseInsensitive) == 0)
            return rows[static_cast<size_t>(row)][c];
    }
    return QString();
}

int AccessResult::Int(int row, const char* column) const {
    return WtoiText(Text(row, column));
}

HaccessCtr::HaccessCtr() = default;

HaccessCtr::~HaccessCtr() {
    CloseConnection();
}

HaccessCtr* HaccessCtr::GetInstance() {
    return slot().Get();
}

void HaccessCtr::DeleteInstance() {
    slot().Take().reset();
}

void HaccessCtr::SetCallback(AccessResultProc callback, void* owner) {
    std::lock_guard lock(m_mutex);
    m_callback = callback;
    m_owner = owner;
}

int HaccessCtr::Open(const QString& path) {
    std::lock_guard lock(m_mutex);
    CloseConnection();
    m_result.reset();
    ForgetChatCounts(QString()); // another file: the pagers count afresh

    // An absolute path never reads as a URI or as SQLite's private temporary database.
    const QFileInfo file(path);
    if (path.isEmpty() || !file.isFile())
        return 0;
    const QByteArray native = QFile::encodeName(file.absoluteFilePath());
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(native.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr) !=
        SQLITE_OK) {
        sqlite3_close_v2(db);
        return 0;
    }
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    m_db = db;
    // A store that cannot take every line is refused, and refused untouched (content and mode), so
    // that the agent is told at the sign-in instead of losing lines without a word.
    if (!IsUsableHistory()) {
        CloseConnection(); // its kept statements first, so the file is let go of at once
        return 0;
    }
    // The history is protected by its permissions; the journal files SQLite creates take the file's mode.
    ::chmod(native.constData(), S_IRUSR | S_IWUSR);
    const QDir folder = file.absoluteDir();
    if (QFileInfo(folder.absolutePath()).dir().absolutePath() ==
        QDir(JoinPath(GetModuleDir(), QStringLiteral("Users"))).absolutePath())
        ::chmod(QFile::encodeName(folder.absolutePath()).constData(), S_IRWXU);
    // Pages are read through a memory map rather than copied into the connection's cache: a pager's
    // count and page reads walk a large visitor's index at half the cost, without heap.
    sqlite3_exec(m_db, "PRAGMA mmap_size=268435456", nullptr, nullptr, nullptr);
    return 1;
}

bool HaccessCtr::IsOpen() const {
    std::lock_guard lock(m_mutex);
    return m_db != nullptr;
}

bool HaccessCtr::IsUsableHistory() {
    // SQLite falls back to reading only when the file may not be written.
    if (sqlite3_db_readonly(m_db, "main") != 0)
        return false;
    // No database at all, one without the history's tables, or a damaged one: nothing is written to it.
    AccessResult probe;
    if (!Query(kProbe, {}, probe) || probe.RowCount() != 1 || WtoiText(probe.rows[0][0]) != kHistoryTables)
        return false;
    AccessResult check;
    if (!Query("PRAGMA quick_check", {}, check) || check.RowCount() != 1 || check.rows[0].empty() ||
        check.rows[0][0] != QLatin1String("ok"))
        return false;
    // WAL lets the record viewer's connection read while this one writes. It needs files of its own
    // beside the store: a folder that refuses them would refuse every line's journal too.
    AccessResult journal;
    return Query("PRAGMA journal_mode=WAL", {}, journal) && journal.RowCount() == 1 &&
           !journal.rows[0].empty() &&
           journal.rows[0][0].compare(QLatin1String("wal"), Qt::CaseInsensitive) == 0;
}

void HaccessCtr::StatementDeleter::operator()(sqlite3_stmt* stmt) const {
    sqlite3_finalize(stmt);
}

void HaccessCtr::CloseConnection() {
    FinalizeStatements();
    if (m_db) {
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
}

void HaccessCtr::FinalizeStatements() {
    m_statements.clear();
    m_statementsDb = nullptr;
}

sqlite3_stmt* HaccessCtr::Prepared(const char* sql, Statement& oneOff) {
    // Statements of a connection closed since (it lingers until they are finalized) are dropped.
    if (m_statementsDb != m_db) {
        FinalizeStatements();
        m_statementsDb = m_db;
    }
    std::string text(sql);
    if (const auto it = m_statements.find(text); it != m_statements.end())
        return it->second.get();
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v3(m_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &raw, nullptr) != SQLITE_OK) {
        sqlite3_finalize(raw);
        return nullptr;
    }
    if (m_statements.size() >= kMostStatements) {
        oneOff.reset(raw);
        return raw;
    }
    m_statements.emplace(std::move(text), Statement(raw));
    return raw;
}

bool HaccessCtr::Query(const char* sql, const std::vector<AccessValue>& params, AccessResult& out) {
    if (!m_db)
        return false;
    Statement oneOff;
    sqlite3_stmt* raw = Prepared(sql, oneOff);
    if (!raw)
        return false;
    // Ready for the next call however this one ends; no read stays open on the file.
    struct Reset {
        sqlite3_stmt* stmt;
        ~Reset() {
            sqlite3_reset(stmt);
            sqlite3_clear_bindings(stmt);
        }
    } reset{raw};
    if (sqlite3_bind_parameter_count(raw) != static_cast<int>(params.size()))
        return false;
    for (size_t i = 0; i < params.size(); ++i) {
        if (!Bind(raw, static_cast<int>(i + 1), params[i]))
            return false;
    }
    AccessResult result;
    const int columns = sqlite3_column_count(raw);
    for (int c = 0; c < columns; ++c)
        result.columns.push_back(QString::fromUtf8(sqlite3_column_name(raw, c)));
    int rc;
    while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
        std::vector<QString> row(static_cast<size_t>(columns));
        for (int c = 0; c < columns; ++c) {
            if (sqlite3_column_type(raw, c) == SQLITE_NULL)
                continue; // NULL reads as "" (and as 0 for an integer)
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(raw, c));
            row[static_cast<size_t>(c)] = QString::fromUtf8(text, sqlite3_column_bytes(raw, c));
        }
        result.rows.push_back(std::move(row));
    }
    if (rc != SQLITE_DONE)
        return false;
    out = std::move(result);
    return true;
}

int HaccessCtr::Execute(const char* sql, const std::vector<AccessValue>& params) {
    std::lock_guard lock(m_mutex);
    const int result = Run(sql, params);
    // Anything but a plain read may change chat lines, at once or at its transaction's end (a ROLLBACK
    // takes back lines counted since the BEGIN): the pagers count afresh.
    if (!IsPlainRead(sql))
        ForgetChatCounts(QString());
    return result;
}

bool HaccessCtr::IsPlainRead(const char* sql) {
    Statement oneOff;
    sqlite3_stmt* raw = m_db ? Prepared(sql, oneOff) : nullptr;
    // Transaction control counts as read-only to SQLite; it returns no columns.
    return raw && sqlite3_stmt_readonly(raw) && sqlite3_column_count(raw) > 0;
}

int HaccessCtr::Run(const char* sql, const std::vector<AccessValue>& params) {
    auto result = std::make_shared<AccessResult>();
    if (!Query(sql, params, *result))
        return 0;
    m_result = std::move(result);
    m_deferred.reset();
    return 1;
}

void HaccessCtr::Defer(const char* sql, std::vector<AccessValue> params) {
    auto placeholder = std::make_shared<AccessResult>();
    m_deferred = DeferredResult{sql, std::move(params), placeholder.get()};
    m_result = std::move(placeholder);
}

// Only this connection writes the file, and every statement it runs replaces the result set: while a
// deferral holds, the statement still gives what it gave when it was deferred.
std::shared_ptr<const AccessResult> HaccessCtr::Current() {
    if (m_deferred && m_result.get() == m_deferred->placeholder) {
        const DeferredResult deferred = *std::exchange(m_deferred, std::nullopt);
        auto result = std::make_shared<AccessResult>();
        m_result = Query(deferred.sql, deferred.params, *result) ? std::move(result) : nullptr;
    }
    return m_result;
}

void HaccessCtr::Deliver(VisitorRecord& row) {
    if (m_callback)
        m_callback(&row, m_owner);
}

// The readers walk their own reference to the result: a callback that runs another statement replaces
// the current result set but does not pull the rows out from under the walk.

void HaccessCtr::LoadVisitorList() {
    std::lock_guard lock(m_mutex);
    if (!Run(kVisitorList))
        return;
    const auto rs = Current();
    for (int r = 0; r < rs->RowCount(); ++r) {
        VisitorRecord row;
        row.code = QString::fromLatin1(ACCESS_VISITOR_ROW);
        row.vid = rs->Text(r, "vid");
        row.date_time = rs->Text(r, "date_time");
        row.name = rs->Text(r, "name");
        row.count = CountChatLines(row.vid);
        if (row.count == 0)
            continue;
        Deliver(row);
    }
}

void HaccessCtr::LoadVisitorNames() {
    std::lock_guard lock(m_mutex);
    if (!Run(kVisitorNames))
        return;
    const auto rs = Current();
    for (int r = 0; r < rs->RowCount(); ++r) {
        if (rs->Int(r, "oldMan") == 0)
            continue;
        VisitorRecord row;
        row.code = QString::fromLatin1(ACCESS_SAVED_VISITOR_ROW);
        row.vid = rs->Text(r, "vid");
        row.name = rs->Text(r, "name");
        Deliver(row);
    }
}

void HaccessCtr::LoadTrack(const QString& vid) {
    std::lock_guard lock(m_mutex);
    if (!Run(kTrackByVisitor, {vid}))
        return;
    const auto rs = Current();
    for (int r = 0; r < rs->RowCount(); ++r) {
        VisitorRecord row;
        row.code = QString::fromLatin1(ACCESS_TRACK_ROW);
        row.theDate = rs->Text(r, "theDate");
        row.theTime = rs->Text(r, "theTime");
        row.vid = rs->Text(r, "vid");
        row.title = rs->Text(r, "title");
        row.url = rs->Text(r, "url");
        row.theType = rs->Int(r, "theType");
        Deliver(row);
    }
}

QString HaccessCtr::ExportChatText(const QString& vid) {
    std::lock_guard lock(m_mutex);
    if (IsNotNullText(vid) && !Run(kChatByVisitor, {vid}))
        return QString();
    const auto rs = Current();
    QString text;
    if (!rs)
        return text;
    // Stored texts are appended, never used as a format.
    for (int r = 0; r < rs->RowCount(); ++r) {
        const QString date = rs->Text(r, "theDate");
        const QString time = rs->Text(r, "theTime");
        const QString line = rs->Text(r, "theText");
        switch (rs->Int(r, "theType")) {
        case CHAT_LINE_VISITOR:
            text += QStringLiteral("访客[") + rs->Text(r, "vid") + QStringLiteral("] (") + date + u' ' +
                    time + QStringLiteral(") \r\n   ") + line + QStringLiteral("\r\n");
            break;
        case CHAT_LINE_AGENT:
            text += QStringLiteral("客服人员 (") + date + u' ' + time + QStringLiteral(") \r\n   ") + line +
                    QStringLiteral("\r\n");
            break;
        default:
            break;
        }
    }
    return text;
}

std::unique_ptr<stVisitorInfo> HaccessCtr::GetVisitor(const QString& vid) {
    std::lock_guard lock(m_mutex);
    if (!Run(kVisitorById, {vid}))
        return nullptr;
    const auto rs = Current();
    if (rs->RowCount() <= 0)
        return nullptr;
    auto visitor = std::make_unique<stVisitorInfo>();
    visitor->info = rs->Text(0, "info");
    visitor->theDate = rs->Text(0, "theDate");
    visitor->theTime = rs->Text(0, "theTime");
    visitor->vid = rs->Text(0, "vid");
    visitor->name = rs->Text(0, "name");
    visitor->ip = rs->Text(0, "ip");
    visitor->address = rs->Text(0, "address");
    visitor->theCount = rs->Int(0, "theCount");
    visitor->sex = rs->Int(0, "sex");
    visitor->phone = rs->Text(0, "phone");
    visitor->tel = rs->Text(0, "tel");
    visitor->email = rs->Text(0, "email");
    return visitor;
}

bool HaccessCtr::VisitorExists(const QString& vid) {
    std::lock_guard lock(m_mutex);
    return Run(kVisitorById, {vid}) && Current()->RowCount() > 0;
}

QString HaccessCtr::GetVisitorName(const QString& vid) {
    std::lock_guard lock(m_mutex);
    AccessResult rs; // a result of its own: the current result set stays
    if (!Query(kVisitorName, {vid}, rs))
        return QString();
    return rs.Text(0, "name");
}

int HaccessCtr::CountChatLines(const QString& vid) {
    std::lock_guard lock(m_mutex);
    int count = 0;
    return CountChat(vid, count) ? count : 0;
}

// The result set becomes the visitor's lines as the full statement gives them, but they are read only
// when a "NULL" reader asks: the count is all the pages need (and one the pager's opening just took).
int HaccessCtr::GetChatPageCount(const QString& vid) {
    std::lock_guard lock(m_mutex);
    int count = 0;
    if (const std::optional<int> known = KnownLines(vid))
        count = *known;
    else if (!CountChat(vid, count))
        return 0;
    Defer(kChatByVisitor, {vid});
    return PageCountOf(count, m_pager1.pageSize);
}

bool HaccessCtr::UpdateVisitorTime(const QString& vid, const QString& dateTime) {
    std::lock_guard lock(m_mutex);
    return Run(kUpdateVisitorTime, {dateTime, vid}) != 0;
}

void HaccessCtr::UpdateVisitorName(const QString& vid, const QString& name, int oldMan) {
    std::lock_guard lock(m_mutex);
    Run(kUpdateVisitorName, {name, oldMan, vid});
}

int HaccessCtr::UpdateVisitor(const stVisitorInfo& v) {
    std::lock_guard lock(m_mutex);
    if (!Run(kUpdateVisitor, {v.theDate, v.theTime, v.vid, v.name, v.ip, v.address, v.theCount, v.sex,
                              v.phone, v.tel, v.info, v.email, v.oldMan, v.vid}))
        return 0;
    return sqlite3_changes(m_db) > 0 ? 1 : 0;
}

int HaccessCtr::InsertVisitor(const stVisitorInfo& v) {
    std::lock_guard lock(m_mutex);
    // The unique index on vid refuses a second row for a visitor another thread inserted meanwhile.
    if (!Run(kInsertVisitor, {v.theDate, v.theTime, v.vid, v.name, v.ip, v.address, v.phone, v.tel, v.info,
                              v.sex, v.theCount, v.email, v.date_time, v.oldMan}))
        return 0;
    return sqlite3_changes(m_db) > 0 ? 1 : 0;
}

bool HaccessCtr::InsertTrack(const stTrackInfo& track) {
    std::lock_guard lock(m_mutex);
    return Run(kInsertTrack,
               {track.theDate, track.theTime, track.vid, track.title, track.url, track.theType}) != 0;
}

bool HaccessCtr::InsertChatLine(const stChatLine& line) {
    return InsertChatLine(line, GetTimeStamp(CurrentClock().LocalNow()));
}

bool HaccessCtr::InsertChatLine(const stChatLine& line, const QString& dateTime) {
    std::lock_guard lock(m_mutex);
    const bool stored = Run(kInsertChat, {line.theDate, line.theTime, line.vid, line.name, line.userName,
                                          line.theText, line.theType, dateTime}) != 0;
    ChatLineStored(line.vid, dateTime, stored);
    return stored;
}

int HaccessCtr::DeleteChatLines(const QString& vid) {
    std::lock_guard lock(m_mutex);
    const int deleted = Run(kDeleteChat, {vid});
    ForgetChatCounts(vid);
    return deleted;
}

// --- Chat pagers ----------------------------------------------------------------------------------

// The pagers count the visitor's lines and read only the rows of the page, in the order of the full
// statement, on statements of their own: the shared result set is not replaced, and what a move
// holds does not grow with the visitor's lines. A visitor's count is kept exact while this connection
// stores lines (one more for each line of that visitor; forgotten when lines are deleted or any row
// changes through Execute), so a known count is not taken again. A page is found from the nearest
// row whose place is known: the first row, the last (with an exact count), or a row of a page read
// before, by its key (date_time, rowid); such keys hold their row numbers until a line that sorts
// before them is stored. A read that fails ends the move and leaves the pager's numbers as they were.

bool HaccessCtr::CountChat(const QString& vid, int& count) {
    AccessResult rs;
    if (!Query(kChatCount, {vid}, rs) || rs.rows.empty() || rs.columns.empty())
        return false;
    count = WtoiText(rs.rows[0][0]);
    m_lineCounts.insert(vid, count);
    return true;
}

std::optional<int> HaccessCtr::KnownLines(const QString& vid) const {
    const auto it = m_lineCounts.constFind(vid);
    return it == m_lineCounts.cend() ? std::nullopt : std::optional<int>(*it);
}

HaccessCtr::ChatRowKeys& HaccessCtr::RowKeysOf(const ChatPagerState& pager) {
    return &pager == &m_pager1 ? m_rowKeys1 : m_rowKeys2;
}

void HaccessCtr::ForgetChatCounts(const QString& vid) {
    if (vid.isEmpty())
        m_lineCounts.clear();
    else
        m_lineCounts.remove(vid);
    for (ChatRowKeys* keys : {&m_rowKeys1, &m_rowKeys2})
        if (vid.isEmpty() || keys->vid == vid)
            *keys = ChatRowKeys{};
}

void HaccessCtr::ChatLineStored(const QString& vid, const QString& dateTime, bool stored) {
    if (!stored)
        return; // nothing changed
    if (const auto it = m_lineCounts.find(vid); it != m_lineCounts.end())
        ++*it;
    // Rows that sort after the new line are one row further down now.
    const ChatRowKey added{dateTime.toUtf8(), sqlite3_last_insert_rowid(m_db)};
    for (ChatRowKeys* keys : {&m_rowKeys1, &m_rowKeys2}) {
        if (keys->vid != vid)
            continue;
        for (auto it = keys->keys.begin(); it != keys->keys.end();) {
            const ChatRowKey& key = it->second;
            const bool after =
                added.dateTime < key.dateTime || (added.dateTime == key.dateTime && added.rowid < key.rowid);
            it = after ? keys->keys.erase(it) : std::next(it);
        }
    }
}

bool HaccessCtr::HasUntimedLines(const QString& vid, ChatRowKeys& keys) {
    if (!keys.untimedLines) {
        AccessResult rs;
        if (!Query(kChatUntimed, {vid}, rs) || rs.rows.empty() || rs.columns.empty())
            return true; // unknown: not read backwards
        keys.untimedLines = WtoiText(rs.rows[0][0]) != 0;
    }
    return *keys.untimedLines;
}

bool HaccessCtr::ReadChatRows(const QString& vid, qint64 first, qint64 last, ChatRowKeys* keys,
                              AccessResult& rs) {
    const int rows = ClampToInt(last - first + 1);
    if (keys && keys->vid != vid)
        *keys = ChatRowKeys{vid, {}, std::nullopt};
    // The cheapest walk to the page: from the first row, from the last, or from a known key. A row
    // walked past a key costs a few times one counted from an end (each is compared with the key).
    const char* sql = kChatPage;
    qint64 skip = first - 1;
    qint64 cost = skip;
    const ChatRowKey* from = nullptr;
    if (const std::optional<int> lines = KnownLines(vid); lines && *lines - last < cost) {
        sql = kChatPageFromEnd;
        skip = cost = *lines - last;
    }
    if (keys) {
        const auto above = keys->keys.lower_bound(first);
        if (above != keys->keys.begin() && (first - std::prev(above)->first - 1) * kKeyedRowCost < cost) {
            sql = kChatPageAfter;
            skip = first - std::prev(above)->first - 1;
            cost = skip * kKeyedRowCost;
            from = &std::prev(above)->second;
        }
        const auto below = keys->keys.upper_bound(last);
        if (below != keys->keys.end() && (below->first - last - 1) * kKeyedRowCost < cost &&
            !HasUntimedLines(vid, *keys)) {
            sql = kChatPageBefore;
            skip = below->first - last - 1;
            from = &below->second;
        }
    }
    const bool read =
        from ? Query(sql, {vid, QString::fromLatin1(from->dateTime), from->rowid, rows, ClampToInt(skip)}, rs)
             : Query(sql, {vid, rows, ClampToInt(skip)}, rs);
    if (!read || !keys)
        return read;
    if (keys->keys.size() + rs.rows.size() > kMostRowKeys)
        keys->keys.clear();
    // Keys of text date_times written as this program writes them (plain ASCII) come back exactly.
    for (int r = 0; r < rs.RowCount(); ++r) {
        const QString dateTime = rs.Text(r, "date_time");
        if (rs.Text(r, "page_time_type") != QLatin1String("text") ||
            std::any_of(dateTime.cbegin(), dateTime.cend(), [](QChar c) { return c.unicode() > 0x7F; }))
            continue;
        keys->keys[first + r] = ChatRowKey{dateTime.toLatin1(), rs.Text(r, "page_rowid").toLongLong()};
    }
    return true;
}

void HaccessCtr::PagerOpen(ChatPagerState& pager, const QString& vid, const char* code) {
    int count = 0;
    if (const std::optional<int> known = KnownLines(vid))
        count = *known;
    else if (!CountChat(vid, count))
        return;
    const ChatPagerState before = pager;
    pager.firstRow = 1;
    pager.rowCount = count;
    pager.lastRow = std::min(pager.rowCount, pager.pageSize);
    pager.pageCount = PageCountOf(pager.rowCount, pager.pageSize);
    pager.page = 1;
    pager.vid = vid;
    if (PagerLoad(pager, vid, code))
        return;
    pager = before;
}

bool HaccessCtr::PagerFirst(ChatPagerState& pager, const char* code) {
    if (pager.vid.isEmpty())
        return false;
    int count = 0;
    if (const std::optional<int> known = KnownLines(pager.vid))
        count = *known;
    else if (!CountChat(pager.vid, count))
        return false;
    const ChatPagerState before = pager;
    pager.firstRow = 1;
    pager.rowCount = count; // the page count stays as opening computed it
    pager.lastRow = std::min(pager.rowCount, pager.pageSize);
    pager.page = 1;
    if (PagerLoad(pager, QStringLiteral("NULL"), code))
        return true;
    pager = before;
    return false;
}

void HaccessCtr::PagerPrev(ChatPagerState& pager, const char* code) {
    if (pager.vid.isEmpty())
        return;
    const ChatPagerState before = pager;
    pager.firstRow = ClampToInt(qint64(pager.firstRow) - pager.pageSize);
    pager.page = ClampToInt(qint64(pager.page) - 1);
    pager.lastRow = ClampToInt(qint64(pager.firstRow) + pager.pageSize);
    const bool shown = pager.firstRow < 1 || pager.page < 1 ? PagerFirst(pager, code)
                                                            : PagerLoad(pager, QStringLiteral("NULL"), code);
    if (!shown)
        pager = before;
}

void HaccessCtr::PagerNext(ChatPagerState& pager, const char* code) {
    if (pager.vid.isEmpty())
        return;
    const ChatPagerState before = pager;
    pager.firstRow = ClampToInt(qint64(pager.firstRow) + pager.pageSize);
    pager.page = ClampToInt(qint64(pager.page) + 1);
    pager.lastRow = ClampToInt(qint64(pager.firstRow) + pager.pageSize);
    const bool shown = pager.lastRow > pager.rowCount || pager.page > pager.pageCount
                           ? PagerLast(pager, code)
                           : PagerLoad(pager, QStringLiteral("NULL"), code);
    if (!shown)
        pager = before;
}

void HaccessCtr::PagerGoto(ChatPagerState& pager, int page, const char* code) {
    if (pager.vid.isEmpty())
        return;
    if (page < 1) { // the pager bar never asks for it; the nearest page that exists is the first
        PagerFirst(pager, code);
        return;
    }
    const ChatPagerState before = pager;
    pager.firstRow = ClampToInt(qint64(pager.firstRow) + (qint64(page) - pager.page) * pager.pageSize);
    pager.lastRow = ClampToInt(qint64(pager.firstRow) + pager.pageSize);
    pager.page = page;
    const bool shown = pager.lastRow > pager.rowCount || page > pager.pageCount
                           ? PagerLast(pager, code)
                           : PagerLoad(pager, QStringLiteral("NULL"), code);
    if (!shown)
        pager = before;
}

bool HaccessCtr::PagerLast(ChatPagerState& pager, const char* code) {
    if (pager.vid.isEmpty())
        return false;
    const ChatPagerState before = pager;
    const int r = pager.rowCount % pager.pageSize;
    pager.firstRow = r != 0 ? pager.rowCount - r + 1 : pager.rowCount - pager.pageSize + 1;
    pager.lastRow = pager.rowCount;
    pager.page = pager.pageCount;
    if (PagerLoad(pager, QStringLiteral("NULL"), code))
        return true;
    pager = before;
    return false;
}

bool HaccessCtr::PagerLoad(const ChatPagerState& pager, const QString& vid, const char* code) {
    // "NULL": the pager's own visitor, whose lines the move has just counted or paged.
    const bool ownVisitor = !IsNotNullText(vid) || vid == pager.vid;
    const QString visitor = ownVisitor ? pager.vid : vid;
    // Rows first row to last row, never more than a page. The pager's numbers may be stale (lines
    // stored or deleted since it counted them): only rows that exist are read.
    const qint64 first = std::max<qint64>(pager.firstRow, 1);
    qint64 last = std::min<qint64>(pager.lastRow, qint64(pager.firstRow) + pager.pageSize - 1);
    if (const std::optional<int> lines = KnownLines(visitor))
        last = std::min<qint64>(last, *lines);
    if (last < first)
        return m_db != nullptr; // nothing to show
    AccessResult rs;
    if (!ReadChatRows(visitor, first, last, ownVisitor ? &RowKeysOf(pager) : nullptr, rs))
        return false;
    for (int r = 0; r < rs.RowCount(); ++r) {
        VisitorRecord row;
        row.code = QString::fromLatin1(code);
        row.theDate = rs.Text(r, "theDate");
        row.theTime = rs.Text(r, "theTime");
        row.vid = rs.Text(r, "vid");
        row.name = rs.Text(r, "name");
        row.userName = rs.Text(r, "userName");
        row.theText = rs.Text(r, "theText");
        row.theType = rs.Int(r, "theType");
        Deliver(row);
    }
    return true;
}

void HaccessCtr::OpenChatPager(const QString& vid) {
    std::lock_guard lock(m_mutex);
    PagerOpen(m_pager1, vid, ACCESS_CHAT_ROW);
}
void HaccessCtr::FirstPage() {
    std::lock_guard lock(m_mutex);
    PagerFirst(m_pager1, ACCESS_CHAT_ROW);
}
void HaccessCtr::PrevPage() {
    std::lock_guard lock(m_mutex);
    PagerPrev(m_pager1, ACCESS_CHAT_ROW);
}
void HaccessCtr::NextPage() {
    std::lock_guard lock(m_mutex);
    PagerNext(m_pager1, ACCESS_CHAT_ROW);
}
void HaccessCtr::GotoPage(int page) {
    std::lock_guard lock(m_mutex);
    PagerGoto(m_pager1, page, ACCESS_CHAT_ROW);
}
void HaccessCtr::LastPage() {
    std::lock_guard lock(m_mutex);
    PagerLast(m_pager1, ACCESS_CHAT_ROW);
}
void HaccessCtr::LoadChatPage(const QString& vid) {
    std::lock_guard lock(m_mutex);
    PagerLoad(m_pager1, vid, ACCESS_CHAT_ROW);
}

void HaccessCtr::OpenChatPager2(const QString& vid) {
    std::lock_guard lock(m_mutex);
    PagerOpen(m_pager2, vid, ACCESS_CHAT_ROW2);
}
void HaccessCtr::FirstPage2() {
    std::lock_guard lock(m_mutex);
    PagerFirst(m_pager2, ACCESS_CHAT_ROW2);
}
void HaccessCtr::PrevPage2() {
    std::lock_guard lock(m_mutex);
    PagerPrev(m_pager2, ACCESS_CHAT_ROW2);
}
void HaccessCtr::NextPage2() {
    std::lock_guard lock(m_mutex);
    PagerNext(m_pager2, ACCESS_CHAT_ROW2);
}
void HaccessCtr::GotoPage2(int page, const QString& vid) {
    std::lock_guard lock(m_mutex);
    m_pager2.vid = vid;
    PagerGoto(m_pager2, page, ACCESS_CHAT_ROW2);
}
void HaccessCtr::LastPage2() {
    std::lock_guard lock(m_mutex);
    PagerLast(m_pager2, ACCESS_CHAT_ROW2);
}
void HaccessCtr::LoadChatPage2(const QString& vid) {
    std::lock_guard lock(m_mutex);
    PagerLoad(m_pager2, vid, ACCESS_CHAT_ROW2);
}

ChatPagerState HaccessCtr::Pager(int which) const {
    std::lock_guard lock(m_mutex);
    return which == 2 ? m_pager2 : m_pager1;
}

} // namespace velmora
