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
// walked in the index alone; only the page's rows are read from the table.
constexpr const char* kChatPage =
    "SELECT theDate, theTime, vid, name, userName, theText, theType FROM chat WHERE rowid IN "
    "(SELECT rowid FROM chat WHERE vid = ? ORDER BY date_time, rowid LIMIT ? OFFSET ?) "
    "ORDER BY date_time, rowid";
// The same rows counted from the end: OFFSET rows after them, in that order.
constexpr const char* kChatPageFromEnd =
    "SELECT theDate, theTime, vid, name, userName, theText, theType FROM chat WHERE rowid IN "
    "(SELECT rowid FROM chat WHERE vid = ? ORDER BY date_time DESC, rowid DESC LIMIT ? OFFSET ?) "
    "ORDER BY date_time, rowid";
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
    if (m_db)
        sqlite3_close_v2(m_db);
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
    if (m_db) {
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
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
        sqlite3_close_v2(m_db);
        m_db = nullptr;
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

bool HaccessCtr::Query(const char* sql, const std::vector<AccessValue>& params, AccessResult& out) {
    if (!m_db)
        return false;
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(m_db, sql, -1, &raw, nullptr) != SQLITE_OK) {
        sqlite3_finalize(raw);
        return false;
    }
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> stmt(raw, sqlite3_finalize);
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
    const int changesBefore = m_db ? sqlite3_total_changes(m_db) : 0;
    const int result = Run(sql, params);
    // Any row this statement changed may be a chat line: the pagers count afresh.
    if (m_db && sqlite3_total_changes(m_db) != changesBefore)
        ForgetChatCounts(QString());
    return result;
}

int HaccessCtr::Run(const char* sql, const std::vector<AccessValue>& params) {
    auto result = std::make_shared<AccessResult>();
    if (!Query(sql, params, *result))
        return 0;
    m_result = std::move(result);
    return 1;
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

int HaccessCtr::GetChatPageCount(const QString& vid) {
    std::lock_guard lock(m_mutex);
    if (!Run(kChatByVisitor, {vid}))
        return 0;
    return PageCountOf(Current()->RowCount(), m_pager1.pageSize);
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
    std::lock_guard lock(m_mutex);
    const QString now = GetTimeStamp(CurrentClock().LocalNow());
    const bool stored = Run(kInsertChat, {line.theDate, line.theTime, line.vid, line.name, line.userName,
                                          line.theText, line.theType, now}) != 0;
    ForgetChatCounts(line.vid);
    return stored;
}

void HaccessCtr::DeleteChatLines(const QString& vid) {
    std::lock_guard lock(m_mutex);
    Run(kDeleteChat, {vid});
    ForgetChatCounts(vid);
}

// --- Chat pagers ----------------------------------------------------------------------------------

// The pagers count the visitor's lines and read only the rows of the page, in the order of the full
// statement, on statements of their own: the shared result set is not replaced, and what a move
// holds does not grow with the visitor's lines. A count stays exact until a line of that visitor is
// stored or deleted (or any row changes through Execute); while it is, the first-page move need not
// count again and a page nearer the end is read from the end. A read that fails ends the move and
// leaves the pager's numbers as they were.

bool HaccessCtr::CountChat(const QString& vid, int& count) {
    AccessResult rs;
    if (!Query(kChatCount, {vid}, rs) || rs.rows.empty() || rs.columns.empty())
        return false;
    count = WtoiText(rs.rows[0][0]);
    return true;
}

bool& HaccessCtr::CountExact(const ChatPagerState& pager) {
    return &pager == &m_pager1 ? m_pager1CountExact : m_pager2CountExact;
}

void HaccessCtr::ForgetChatCounts(const QString& vid) {
    for (const ChatPagerState* pager : {&m_pager1, &m_pager2})
        if (vid.isEmpty() || pager->vid == vid)
            CountExact(*pager) = false;
}

void HaccessCtr::PagerOpen(ChatPagerState& pager, const QString& vid, const char* code) {
    int count = 0;
    if (!CountChat(vid, count))
        return;
    const ChatPagerState before = pager;
    const bool exactBefore = CountExact(pager);
    pager.firstRow = 1;
    pager.rowCount = count;
    pager.lastRow = std::min(pager.rowCount, pager.pageSize);
    pager.pageCount = PageCountOf(pager.rowCount, pager.pageSize);
    pager.page = 1;
    pager.vid = vid;
    CountExact(pager) = true;
    if (PagerLoad(pager, vid, code))
        return;
    pager = before;
    CountExact(pager) = exactBefore;
}

bool HaccessCtr::PagerFirst(ChatPagerState& pager, const char* code) {
    int count = pager.rowCount;
    if (pager.vid.isEmpty() || (!CountExact(pager) && !CountChat(pager.vid, count)))
        return false;
    const ChatPagerState before = pager;
    const bool exactBefore = CountExact(pager);
    pager.firstRow = 1;
    pager.rowCount = count; // the page count stays as opening computed it
    pager.lastRow = std::min(pager.rowCount, pager.pageSize);
    pager.page = 1;
    CountExact(pager) = true;
    if (PagerLoad(pager, QStringLiteral("NULL"), code))
        return true;
    pager = before;
    CountExact(pager) = exactBefore;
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
    const bool exact = ownVisitor && CountExact(pager);
    // Rows first row to last row, never more than a page. The pager's numbers may be stale (lines
    // stored or deleted since it counted them): only rows that exist are read.
    const qint64 first = std::max<qint64>(pager.firstRow, 1);
    qint64 last = std::min<qint64>(pager.lastRow, qint64(pager.firstRow) + pager.pageSize - 1);
    if (exact)
        last = std::min<qint64>(last, pager.rowCount);
    if (last < first)
        return m_db != nullptr; // nothing to show
    const qint64 fromEnd = exact ? pager.rowCount - last : -1;
    AccessResult rs;
    const bool read =
        fromEnd >= 0 && fromEnd < first - 1
            ? Query(kChatPageFromEnd, {visitor, ClampToInt(last - first + 1), ClampToInt(fromEnd)}, rs)
            : Query(kChatPage, {visitor, ClampToInt(last - first + 1), ClampToInt(first - 1)}, rs);
    if (!read)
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
