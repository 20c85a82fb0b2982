#pragma once

#include "app/Records.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace velmora {

struct stTrackInfo;

// Receives one row of a reader; the row lives during the call only.
using AccessResultProc = void (*)(VisitorRecord* row, void* owner);

// A statement parameter: a text or an integer.
using AccessValue = std::variant<QString, int, qint64>;

// A statement's result, read whole into memory: every value as text, NULL as "".
struct AccessResult {
    std::vector<QString> columns;
    std::vector<std::vector<QString>> rows;

    int RowCount() const { return static_cast<int>(rows.size()); }
    // The value of a named column (names compare without regard to case); "" when there is none.
    QString Text(int row, const char* column) const;
    // The same value read like atoi: optional sign, leading digits, anything else 0.
    int Int(int row, const char* column) const;
};

// One chat pager's numbers (rows counted from 1, pages from 1).
struct ChatPagerState {
    QString vid;
    int page = 0;
    int pageCount = 0;
    int pageSize = 15;
    int rowCount = 0;
    int lastRow = 0;
    int firstRow = 0;
};

// The signed-in agent's local history: visitors, chat lines and page visits in a SQLite file.
// One recursive lock covers every public operation, row deliveries included, because all threads share
// one connection and one current result set.
class HaccessCtr {
public:
    static constexpr int kChatPageSize = 15;
    // How long a statement waits for the record viewer's connection to release the file.
    static constexpr int kBusyTimeoutMs = 5000;

    HaccessCtr();
    ~HaccessCtr();
    HaccessCtr(const HaccessCtr&) = delete;
    HaccessCtr& operator=(const HaccessCtr&) = delete;

    // The process-wide store, created unopened on first use; DeleteInstance ends it at shutdown.
    static HaccessCtr* GetInstance();
    static void DeleteInstance();

    void SetCallback(AccessResultProc callback, void* owner);

    // Opens an existing database file (never creates one) for reading and writing. 1 opened; 0 when the
    // file is missing, may not be written (nor its folder, which holds the journal), is no history or
    // is damaged: such a file is left as it was, mode included. A store that is open already lets go
    // of its previous file first.
    int Open(const QString& path);
    // Whether a file is open: a store refused at the sign-in has none, and writes to it fail for good.
    bool IsOpen() const;

    // Runs one statement with `?` markers bound to `params`; the result becomes the current result set.
    // 1 run, 0 failed (the current result set then stays as it was). A statement that changes rows
    // makes the pagers count afresh.
    int Execute(const char* sql, const std::vector<AccessValue>& params = {});

    // Readers delivering rows to the callback.
    void LoadVisitorList();
    void LoadVisitorNames();
    void LoadTrack(const QString& vid);
    // The conversation as text; "NULL" reads the current result set.
    QString ExportChatText(const QString& vid);

    std::unique_ptr<stVisitorInfo> GetVisitor(const QString& vid);
    bool VisitorExists(const QString& vid);
    QString GetVisitorName(const QString& vid);
    int CountChatLines(const QString& vid);
    int GetChatPageCount(const QString& vid);

    // Writers. UpdateVisitorTime, InsertTrack and InsertChatLine give false when the change did not
    // reach the file (a full disk, for instance). InsertVisitor: 1 when a row was added, 0 when not
    // (for instance when the visitor exists by now, so that a caller can update instead).
    // UpdateVisitor: 1 when a row was updated, 0 when none was (no such visitor, or a failure).
    bool UpdateVisitorTime(const QString& vid, const QString& dateTime);
    void UpdateVisitorName(const QString& vid, const QString& name, int oldMan);
    int UpdateVisitor(const stVisitorInfo& visitor);
    int InsertVisitor(const stVisitorInfo& visitor);
    bool InsertTrack(const stTrackInfo& track);
    bool InsertChatLine(const stChatLine& line);
    // The same with the line's date_time given: a line stored late keeps the time it arrived, and so
    // its place in the conversation.
    bool InsertChatLine(const stChatLine& line, const QString& dateTime);
    // 1 when the lines are gone, 0 when the store refused the delete (a full disk) and kept them.
    int DeleteChatLines(const QString& vid);

    // Pager 1 (records page, rows "0x0002").
    void OpenChatPager(const QString& vid);
    void FirstPage();
    void PrevPage();
    void NextPage();
    void GotoPage(int page);
    void LastPage();
    void LoadChatPage(const QString& vid);

    // Pager 2 (visitor profile page, rows "0x0005").
    void OpenChatPager2(const QString& vid);
    void FirstPage2();
    void PrevPage2();
    void NextPage2();
    void GotoPage2(int page, const QString& vid);
    void LastPage2();
    void LoadChatPage2(const QString& vid);

    ChatPagerState Pager(int which) const;

private:
    // Whether the freshly opened file can serve as the history (see Open).
    bool IsUsableHistory();
    // The key by which a chat row sorts, and so where a page starts: its date_time and rowid.
    struct ChatRowKey {
        QByteArray dateTime;
        qint64 rowid = 0;
    };
    // Keys of rows a pager has read, by their number in the visitor's order, while these numbers hold.
    struct ChatRowKeys {
        QString vid;
        std::map<qint64, ChatRowKey> keys;
        std::optional<bool> untimedLines; // whether some line has no date_time (it sorts first)
    };
    // The shared result set that the statement would give, read when a "NULL" reader asks for it.
    struct DeferredResult {
        const char* sql = nullptr;
        std::vector<AccessValue> params;
        const AccessResult* placeholder = nullptr; // the deferral holds while this is the result set
    };
    struct StatementDeleter {
        void operator()(sqlite3_stmt* stmt) const;
    };
    using Statement = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

    bool Query(const char* sql, const std::vector<AccessValue>& params, AccessResult& out);
    // The prepared statement for `sql` on the open connection, kept for the next call.
    sqlite3_stmt* Prepared(const char* sql, Statement& oneOff);
    void FinalizeStatements();
    // Closes the connection and finalizes its kept statements (none when no file is open).
    void CloseConnection();
    // Whether `sql` only reads (a query): no change of rows, now or at a transaction's end.
    bool IsPlainRead(const char* sql);
    // Execute for the store's own statements, which know what they change.
    int Run(const char* sql, const std::vector<AccessValue>& params = {});
    std::shared_ptr<const AccessResult> Current();
    // The result set becomes that of `sql`, read only when a reader asks for it.
    void Defer(const char* sql, std::vector<AccessValue> params);
    void Deliver(VisitorRecord& row);

    bool CountChat(const QString& vid, int& count);
    // The visitor's number of lines now, when known without counting.
    std::optional<int> KnownLines(const QString& vid) const;
    ChatRowKeys& RowKeysOf(const ChatPagerState& pager);
    // Rows `first` to `last` (1-based, existing) of the visitor's lines in page order, read from the
    // nearest place whose key is known; `keys` (may be null) learns the keys of the rows read.
    bool ReadChatRows(const QString& vid, qint64 first, qint64 last, ChatRowKeys* keys, AccessResult& rs);
    bool HasUntimedLines(const QString& vid, ChatRowKeys& keys);
    // A line of the visitor was stored with this date_time (`stored` false: the insert failed).
    void ChatLineStored(const QString& vid, const QString& dateTime, bool stored);
    // Lines of the visitor (every visitor: empty) were stored or deleted.
    void ForgetChatCounts(const QString& vid);
    // The moves; those that others call give false when a read failed (the pager then unchanged).
    void PagerOpen(ChatPagerState& pager, const QString& vid, const char* code);
    bool PagerFirst(ChatPagerState& pager, const char* code);
    void PagerPrev(ChatPagerState& pager, const char* code);
    void PagerNext(ChatPagerState& pager, const char* code);
    void PagerGoto(ChatPagerState& pager, int page, const char* code);
    bool PagerLast(ChatPagerState& pager, const char* code);
    bool PagerLoad(const ChatPagerState& pager, const QString& vid, const char* code);

    mutable std::recursive_mutex m_mutex;
    sqlite3* m_db = nullptr;
    std::shared_ptr<const AccessResult> m_result;
    std::optional<DeferredResult> m_deferred;
    AccessResultProc m_callback = nullptr;
    void* m_owner = nullptr;
    ChatPagerState m_pager1;
    ChatPagerState m_pager2;
    // Lines of the visitors counted lately, kept exact while this connection stores lines.
    QHash<QString, int> m_lineCounts;
    ChatRowKeys m_rowKeys1;
    ChatRowKeys m_rowKeys2;
    // Statements prepared once, by their text, for the connection they were prepared on.
    std::unordered_map<std::string, Statement> m_statements;
    sqlite3* m_statementsDb = nullptr;
};

} // namespace velmora
