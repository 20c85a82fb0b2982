#pragma once

#include "app/Records.h"

#include <QString>
#include <memory>
#include <mutex>
#include <variant>
#include <vector>

struct sqlite3;

namespace velmora {

struct stTrackInfo;

// Receives one row of a reader; the row lives during the call only.
using AccessResultProc = void (*)(VisitorRecord* row, void* owner);

// A statement parameter: a text or an integer.
using AccessValue = std::variant<QString, int>;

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
    void DeleteChatLines(const QString& vid);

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
    bool Query(const char* sql, const std::vector<AccessValue>& params, AccessResult& out);
    // Execute for the store's own statements, which know what they change.
    int Run(const char* sql, const std::vector<AccessValue>& params = {});
    std::shared_ptr<const AccessResult> Current() const { return m_result; }
    void Deliver(VisitorRecord& row);

    bool CountChat(const QString& vid, int& count);
    // Whether a pager's row count is still the visitor's number of lines.
    bool& CountExact(const ChatPagerState& pager);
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
    AccessResultProc m_callback = nullptr;
    void* m_owner = nullptr;
    ChatPagerState m_pager1;
    ChatPagerState m_pager2;
    bool m_pager1CountExact = false;
    bool m_pager2CountExact = false;
};

} // namespace velmora
