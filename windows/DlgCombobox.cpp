/*
 * Shows one visitor's stored chat lines ten to a page in a read-only rich-text view, reading them
 * from the agent's local SQLite file over a connection the dialog opens itself. ShowRecords stores
 * the visitor id, counts the lines to size the pages, then loads page 0. The previous and next
 * buttons move m_currentPage by one and reload. Each load clears the view, writes a page header
 * and appends one coloured block per line, chosen by the line's type column. The Statement helper
 * prepares, binds and reads columns by name, and it finalizes on every exit path, so an early
 * return leaves no statement open.
 */
#include "windows/DlgCombobox.h"

#include "app/Emoticons.h"
#include "app/Session.h"
#include "controls/Fonts.h"
#include "controls/MessageBox.h"
#include "controls/ZkrRichEdit.h"
#include "data/AccessStore.h"
#include "platform/Paths.h"
#include "windows/WindowKit.h"

#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QPushButton>
#include <climits>
#include <sqlite3.h>

namespace velmora {
namespace {

// Colours handed to the view's AppendText: the page header, system lines and separators, the
// visitor and agent headings, and the message bodies.
constexpr uint32_t kHeaderColor = 0x000000FF;
constexpr uint32_t kSystemColor = 0x000085F9;
constexpr uint32_t kVisitorColor = 0x00FF0000;
constexpr uint32_t kAgentColor = 0x004A860A;
constexpr uint32_t kTextColor = 0x00000000;

// CountPages reads the result through the alias a_count, so the alias and that lookup must change
// together.
constexpr const char* kCountStatement = "SELECT count(*) AS a_count FROM chat WHERE vid = ?";
// The newest 10 x (p + 1) lines, the oldest ten of those, newest first. Equal times keep the order in
// which the lines were stored.
constexpr const char* kPageStatement =
    "SELECT * FROM (SELECT * FROM (SELECT rowid AS line_order, * FROM chat WHERE vid = ? "
    "ORDER BY date_time DESC, rowid DESC LIMIT ?) ORDER BY date_time ASC, line_order ASC LIMIT 10) "
    "ORDER BY date_time DESC, line_order DESC";

// Shown for any failure to prepare, bind or step the page query; unlike the messages in
// CountPages, it does not carry the driver's text.
const QString kPageError = QStringLiteral(" cdlgcombobox sql error ");

// A prepared statement that finalizes itself.
class Statement {
public:
    // With a null db nothing is prepared and Ok() reports false, so a missing connection looks to
    // callers like a failed statement.
    Statement(sqlite3* db, const char* sql) {
        if (db && sqlite3_prepare_v2(db, sql, -1, &m_statement, nullptr) != SQLITE_OK) {
            sqlite3_finalize(m_statement);
            m_statement = nullptr;
        }
    }
    // sqlite3_finalize is a no-op for a statement that was never prepared, so a failed Statement
    // destructs without error.
    ~Statement() { sqlite3_finalize(m_statement); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool Ok() const { return m_statement != nullptr; }
    sqlite3_stmt* get() const { return m_statement; }
    bool BindText(int index, const QString& text) {
        const QByteArray utf8 = text.toUtf8();
        // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because utf8 is destroyed
        // when this method returns.
        return sqlite3_bind_text(m_statement, index, utf8.constData(), static_cast<int>(utf8.size()),
                                 SQLITE_TRANSIENT) == SQLITE_OK;
    }
    // The column of that name (compared without regard to case), or -1.
    int Column(const char* name) const {
        // Column names are known once the statement is prepared, so the lookup works before the
        // first step.
        for (int i = 0; i < sqlite3_column_count(m_statement); ++i)
            if (sqlite3_stricmp(sqlite3_column_name(m_statement, i), name) == 0)
                return i;
        return -1;
    }
    // A column's value as a number: its leading digits when it is a text, 0 for NULL, a missing column
    // or a value beyond int.
    int Int(int column) const {
        if (column < 0)
            return 0;
        const sqlite3_int64 value = sqlite3_column_int64(m_statement, column);
        // A stored 3000000000 lies beyond int and reads as 0, not as a wrapped negative number.
        return value < INT_MIN || value > INT_MAX ? 0 : static_cast<int>(value);
    }
    // A column's value as text; NULL or a missing column read as "".
    QString Text(int column) const {
        if (column < 0)
            return QString();
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
        // Passing the byte count reads a text that holds NUL characters whole.
        return text ? QString::fromUtf8(text, sqlite3_column_bytes(m_statement, column)) : QString();
    }

private:
    sqlite3_stmt* m_statement = nullptr;
};

} // namespace

CDlgCombobox::CDlgCombobox(QWidget* parent, HaccessCtr* store)
    : QDialog(parent,
              Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_store(store) {
    // The owner keeps only a raw pointer: closing the viewer deletes it, and the destructor then
    // closes the database.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("对话记录"));
    setFont(MakePointFont(QStringLiteral("宋体"), 90));
    setFixedSize(DluToPixelsX(482), DluToPixelsY(256));

    m_view = new CZkrRichEdit;
    // The view fills the width and leaves the bottom 30 pixels for the page buttons.
    m_view->Create(QRect(0, 0, width(), height() - 30), this);
    m_view->show();
    m_view->m_bReadOnly = true;
    m_view->SetBackgroundColor(kBackground);
    // Key presses on the view reach eventFilter first; otherwise the view would consume Esc and
    // Enter.
    m_view->installEventFilter(this);

    m_prev = new QPushButton(QStringLiteral("上一页"), this);
    m_prev->setGeometry(DluRect(363, 240, 50, 14));
    m_next = new QPushButton(QStringLiteral("下一页"), this);
    m_next->setGeometry(DluRect(425, 240, 50, 14));
    for (QPushButton* button : {m_prev, m_next})
        button->setAutoDefault(false); // Enter closes the viewer, it presses no button
    connect(m_prev, &QPushButton::clicked, this, &CDlgCombobox::OnBtnPrev);
    connect(m_next, &QPushButton::clicked, this, &CDlgCombobox::OnBtnNext);

    // A failed open does not stop construction: m_db stays null and the saved message is shown by
    // the first query.
    OpenDatabase(JoinPath(GetModuleDir(), QStringLiteral("Users/%1/UserData.mdb").arg(Session().uid.load())));
}

CDlgCombobox::~CDlgCombobox() {
    // sqlite3_close_v2 is a no-op for a null handle, as after a failed open.
    sqlite3_close_v2(m_db);
}

QPushButton* CDlgCombobox::Button(int id) const {
    // Maps the enum's control ids to the buttons; any other id gives null.
    return id == IdPrev ? m_prev : id == IdNext ? m_next : nullptr;
}

bool CDlgCombobox::OpenDatabase(const QString& path) {
    // A second connection beside the store's: read-only, never creating a file, waiting while the
    // store writes.
    const QByteArray native = QFile::encodeName(QFileInfo(path).absoluteFilePath());
    sqlite3* db = nullptr;
    // Without SQLITE_OPEN_CREATE a missing file fails here instead of creating an empty database.
    if (sqlite3_open_v2(native.constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        // SQLite may return a handle even when the open fails: its message is kept, then the
        // handle is closed. A null handle means SQLite could not allocate one.
        m_openError = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("out of memory");
        sqlite3_close_v2(db);
        return false;
    }
    // Reads that meet the store's write lock retry for the store's own timeout before failing as
    // busy.
    sqlite3_busy_timeout(db, HaccessCtr::kBusyTimeoutMs);
    m_db = db;
    return true;
}

void CDlgCombobox::ShowRecords(const QString& vid) {
    m_vid = vid;
    // An empty id leaves the window hidden and changes nothing but m_vid.
    if (vid.isEmpty())
        return;
    // Counting sets m_pageCount, which LoadPage checks, and resets m_currentPage to 0. A failed
    // count leaves the previous values. With no pages, LoadPage shows nothing.
    CountPages();
    LoadPage(m_currentPage);
    setWindowTitle(QStringLiteral("对话记录 - ") + vid);
    show();
}

void CDlgCombobox::CountPages() {
    Statement count(m_db, kCountStatement);
    if (!count.Ok() || !count.BindText(1, m_vid)) {
        // The driver's own message, as it gives it.
        ShowMessageBox(this, m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : m_openError);
        return;
    }
    const int column = count.Column("a_count");
    int rows = 0;
    int step = SQLITE_ROW;
    // The count query yields one row. The loop still steps to the end so that a step error can be
    // told apart from SQLITE_DONE.
    while ((step = sqlite3_step(count.get())) == SQLITE_ROW)
        rows = count.Int(column);
    if (step != SQLITE_DONE) {
        ShowMessageBox(this, QString::fromUtf8(sqlite3_errmsg(m_db)));
        return;
    }
    m_rowCount = rows;
    // Rounds up: 25 lines give 2 + 1 = 3 pages, 20 give 2, 0 give 0.
    m_pageCount = rows / kLinesPerPage + (rows % kLinesPerPage ? 1 : 0);
    m_currentPage = 0;
}

void CDlgCombobox::LoadPage(int page) {
    // Also covers a visitor with no lines (0 pages); the view is then not even cleared.
    if (page < 0 || page >= m_pageCount)
        return;
    m_view->clear();
    // Parameter 2 is 10 x (page + 1). For page 1 of 30 lines it is 20: the inner query keeps the
    // 20 newest, the middle one keeps the oldest ten of those (ranks 11 to 20 from the newest),
    // and the outer one orders them newest first.
    Statement lines(m_db, kPageStatement);
    if (!lines.Ok() || !lines.BindText(1, m_vid) ||
        sqlite3_bind_int(lines.get(), 2, kLinesPerPage * (page + 1)) != SQLITE_OK) {
        ShowMessageBox(this, kPageError);
        return;
    }
    // The header numbers pages from 1 and reads m_currentPage, not page, so callers set
    // m_currentPage before loading, as the button handlers do.
    if (m_currentPage < m_pageCount)
        AppendPageHeader(m_currentPage + 1);
    // Each column is looked up by name once; a missing one reads as empty text or 0 through Text
    // and Int.
    const int date = lines.Column("theDate"), time = lines.Column("theTime"), vid = lines.Column("vid"),
              text = lines.Column("theText"), kind = lines.Column("theType");
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(lines.get())) == SQLITE_ROW)
        AppendChatLine(
            Line{lines.Text(vid), lines.Text(text), lines.Text(date), lines.Text(time), lines.Int(kind)});
    if (step != SQLITE_DONE)
        ShowMessageBox(this, kPageError); // what was appended before the error stays
}

void CDlgCombobox::AppendPageHeader(int page) {
    m_view->AppendText(QStringLiteral("--------------聊天记录总共%1页, 当前是第%2页--------------\r\n")
                           .arg(m_pageCount)
                           .arg(page),
                       kHeaderColor);
}

// Falls back to the raw visitor id when there is no store or the store has no name for the id.
QString CDlgCombobox::VisitorHeading(const QString& vid) const {
    const QString name = m_store ? m_store->GetVisitorName(vid) : QString();
    return name.isEmpty() ? vid : name;
}

void CDlgCombobox::AppendChatLine(const Line& line) {
    // Types 0, 1 and 2 are system, visitor and agent lines; any other type is skipped. Every block
    // ends with a carriage return. Visitor and agent bodies start on a new line, indented by two
    // spaces.
    switch (line.kind) {
    case 0:
        // Only system headings carry the id and the date; visitor and agent headings show just the
        // time.
        m_view->AppendText(QStringLiteral(" 系统消息  (%1 %2 %3)").arg(line.vid, line.date, line.time),
                           kSystemColor);
        m_view->AppendText(QStringLiteral(" "), kSystemColor);
        m_view->AppendText(line.text, kSystemColor);
        m_view->AppendText(QStringLiteral("\r"), kSystemColor);
        break;
    case 1:
        m_view->AppendText(QStringLiteral(" 访客[%1] %2").arg(VisitorHeading(line.vid), line.time),
                           kVisitorColor);
        m_view->AppendText(QStringLiteral("\r  "), kSystemColor);
        m_view->AppendText(line.text, kTextColor);
        m_view->AppendText(QStringLiteral("\r"), kSystemColor);
        break;
    case 2: {
        // The agent's own emoticon tags become codes, which the view shows as pictures.
        QString text = line.text;
        FaceCodesToShortcuts(text);
        // Every agent line is headed with the current session's nickname, not with a name stored
        // in the line.
        m_view->AppendText(QStringLiteral(" %1 %2").arg(Session().Text(SessionText::Nickname), line.time),
                           kAgentColor);
        m_view->AppendText(QStringLiteral("\r  "), kSystemColor);
        m_view->AppendText(text, kTextColor);
        m_view->AppendText(QStringLiteral("\r"), kSystemColor);
        break;
    }
    default:
        break;
    }
}

void CDlgCombobox::OnBtnPrev() {
    // The pre-decrement updates m_currentPage before LoadPage reads it for the header.
    if (m_currentPage > 0)
        LoadPage(--m_currentPage);
}

void CDlgCombobox::OnBtnNext() {
    // The last page is m_pageCount - 1; with 0 pages this test fails at once.
    if (m_currentPage < m_pageCount - 1)
        LoadPage(++m_currentPage);
}

bool CDlgCombobox::eventFilter(QObject* watched, QEvent* event) {
    // The read-only view takes every key; Esc and Enter still close the viewer.
    if (watched == m_view && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter) {
            close();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Handles keys that reach the dialog itself, for example while a button has focus; keys on the
// view are handled in eventFilter.
void CDlgCombobox::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if (key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter) {
        close();
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace velmora
