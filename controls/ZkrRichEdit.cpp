/*
 * Turns emoticon codes typed or appended into a QTextEdit into animated pictures, and keeps
 * plain-text editing, copying and read-only behaviour working around them. Text changes reach
 * OnChange, which runs ParseText when the length changed; ParseText scans the stretch between the
 * nearest pictures for a '/' followed by a code the CTokenParse table matches, and replaces the
 * slash and code with an image whose format keeps the code. Each picture file gets one QMovie in
 * m_movies, whose frames are registered as the document's image resource, so every image of that
 * file animates. The m_bReadOnly flag is pushed into Qt's read-only state before each event, and
 * the key, input-method, menu and clipboard overrides check it; copying writes each picture's code
 * back in its place.
 */
#include "controls/ZkrRichEdit.h"

#include "app/Helpers.h"
#include "controls/Fonts.h"
#include "controls/WinColor.h"
#include "platform/Paths.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFileInfo>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMovie>
#include <QScrollBar>
#include <QTextBlock>
#include <QTimer>
#include <QUrl>

namespace velmora {

namespace {

// The code of an emoticon is kept in its picture's format.
constexpr int kCodeProperty = QTextFormat::UserProperty + 1;

// An image without the code property is not taken as an emoticon by any of the picture searches
// below.
bool IsPicture(const QTextFragment& fragment) {
    return fragment.isValid() && fragment.charFormat().isImageFormat() &&
           fragment.charFormat().hasProperty(kCodeProperty);
}

} // namespace

CZkrRichEdit::CZkrRichEdit(QWidget* parent) : QTextEdit(parent), m_faceBaseDir(GetCurrentDir()) {
    setAcceptRichText(false);
    setUndoRedoEnabled(true);
    // Built before the connection below can bring any text change to ParseText.
    m_parse.BuildTable();
    connect(this, &QTextEdit::textChanged, this, &CZkrRichEdit::OnChange);
}

CZkrRichEdit::~CZkrRichEdit() = default;

bool CZkrRichEdit::Create(const QRect& rect, QWidget* parent) {
    // Reparenting only when the parent differs avoids setParent hiding a widget that is already in
    // place.
    if (parent != nullptr && parentWidget() != parent)
        setParent(parent);
    setGeometry(rect);
    // SetDefaultFont halves the twips value: 200 reaches MakePointFont as 100.
    SetDefaultFont(QStringLiteral("宋体"), 200);
    // Until this is set, OnChange only tracks the length and scrolls; no codes become pictures.
    m_autoParse = true;
    return true;
}

void CZkrRichEdit::SetDefaultFont(const QString& face, int twips) {
    QFont font = MakePointFont(face, twips / 2);
    font.setBold(false);
    document()->setDefaultFont(font);
    setFont(font);
}

void CZkrRichEdit::SetBackgroundColor(uint32_t colorRef) {
    QPalette p = palette();
    p.setColor(QPalette::Base, ColorFromColorRef(colorRef));
    setPalette(p);
}

int CZkrRichEdit::TextLength() const {
    // characterCount includes the paragraph separator every document ends with: an empty view
    // gives 1, so TextLength is 0.
    return document()->characterCount() - 1;
}

void CZkrRichEdit::AppendText(const QString& text, uint32_t colorRef) {
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    // The old end follows the pictures that the change handler may put in before it.
    QTextCursor oldEndMark(cursor);
    // Keep-position-on-insert leaves the mark in front of text inserted at it instead of carrying
    // it past, so it still marks where the new text starts.
    oldEndMark.setKeepPositionOnInsert(true);

    QTextCharFormat format;
    format.setForeground(ColorFromColorRef(colorRef));
    // Appends are not undoable; neither are the pictures they bring.
    document()->setUndoRedoEnabled(false);
    // This emits textChanged: OnChange may already parse the whole text here, with undo still off.
    cursor.insertText(text, format);

    const int oldEnd = oldEndMark.position();
    // Selecting from the old end to the end makes ParseText read only the new text, since it scans
    // from cpMin up to the selection's end.
    cursor.setPosition(oldEnd);
    cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    setTextCursor(cursor);
    // ParseText does not read cpMax; cpMin and the selection bound the scan.
    const CharRange range{oldEnd, oldEnd};
    ParseText(&range);
    document()->setUndoRedoEnabled(true);

    // Collapses the selection made for parsing and leaves the caret at the end.
    cursor = textCursor();
    cursor.movePosition(QTextCursor::End);
    setTextCursor(cursor);
    ScrollToBottomLater();
}

// Returns the last position before `position` held by a picture, or -1. Blocks are walked
// backwards from the one holding position - 1, and the first block with a picture ends the search.
// Example: one picture at 5 and position 9 give min(6, 9) - 1 = 5.
int CZkrRichEdit::PictureBefore(int position) const {
    for (QTextBlock block = document()->findBlock(qMax(0, position - 1)); block.isValid();
         block = block.previous()) {
        int found = -1;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            if (IsPicture(f) && f.position() < position)
                found = qMin(f.position() + f.length(), position) - 1;
        }
        if (found >= 0)
            return found;
    }
    return -1;
}

// Returns the first picture position at or after `position`, or -1, walking forward from that
// position's block; a picture fragment that spans `position` gives `position` itself.
int CZkrRichEdit::PictureAtOrAfter(int position) const {
    for (QTextBlock block = document()->findBlock(position); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            if (!IsPicture(f) || f.position() + f.length() <= position)
                continue;
            return qMax(f.position(), position);
        }
    }
    return -1;
}

void CZkrRichEdit::ParseText(const CharRange* range) {
    if (m_parsing)
        return; // the pictures inserted below change the text again
    m_parsing = true;
    const QTextCursor selection = textCursor();
    const int selStart = selection.selectionStart();
    const int selEnd = selection.selectionEnd();
    // With no range the whole text is the starting stretch; the pictures found below narrow either
    // case.
    int scanStart = range != nullptr ? range->cpMin : 0;
    int scanEnd = range != nullptr ? selEnd : TextLength();

    // Only the stretch between the pictures around the selection is read.
    const int after = PictureAtOrAfter(selEnd);
    if (after >= 0)
        scanEnd = after;
    const int before = PictureBefore(selStart);
    // The scan starts just after that picture, so nothing in front of it is read again.
    if (before >= 0)
        scanStart = before + 1;
    // Both ends are clamped into [0, TextLength()], so a cpMin or selection beyond the text scans
    // nothing past its end.
    scanStart = qBound(0, scanStart, TextLength());
    scanEnd = qBound(0, scanEnd, TextLength());

    if (scanStart < scanEnd) {
        QTextCursor reader(document());
        reader.setPosition(scanStart);
        reader.setPosition(scanEnd, QTextCursor::KeepAnchor);
        // One character per position; line ends read as "\r", pictures as U+FFFC.
        QString buffer = reader.selectedText();
        buffer.replace(QChar::ParagraphSeparator, QLatin1Char('\r'));

        // shift is how far document positions now lie from buffer positions: each picture replaces
        // `length` characters with one. Example: after a code of three characters, slash included,
        // becomes a picture, later slashes sit 2 positions earlier and shift is -2.
        int shift = 0;
        for (qsizetype slash = buffer.indexOf(QLatin1Char('/')); slash >= 0;
             slash = buffer.indexOf(QLatin1Char('/'), slash + 1)) {
            // utf16() is zero-terminated, so Match is given the rest of the buffer from just after
            // the slash up to its end.
            const uint32_t result =
                m_parse.Match(reinterpret_cast<const char16_t*>(buffer.utf16()) + slash + 1);
            const int index = CTokenParse::MatchIndex(result);
            // An index outside the face table, or a face whose file does not exist, leaves the
            // text as it was typed.
            if (index < 0 || index >= kFaceCount)
                continue;
            const QString path = GetFaceImagePath(index);
            if (path.isEmpty())
                continue;
            // The slash is replaced together with the code, hence the + 1.
            const int length = CTokenParse::MatchLength(result) + 1;
            const int position = scanStart + static_cast<int>(slash) + shift;
            QTextCursor target(document());
            target.setPosition(position);
            target.setPosition(position + length, QTextCursor::KeepAnchor);
            const InsertResult inserted =
                InsertPicture(target, path, QString::fromUtf16(FaceShortcutTable[index]));
            if (inserted == InsertResult::LoadError) {
                // The rest of the stretch stays as text until a later pass.
                OutputDebugMessage(QStringLiteral("void CZkrRichEdit::ParseText(CHARRANGE *pCR) 捕获到错误"));
                break;
            }
            // Only an inserted picture shortens the text, so only then does shift change.
            if (inserted == InsertResult::Inserted)
                shift += 1 - length;
        }
    }
    m_parsing = false;
}

// Inserts at the widget's cursor with undo off and restores the earlier undo setting afterwards;
// the caret moves past the picture only when it went in.
bool CZkrRichEdit::InsertGifAnimator(const QString& path, const QString& code) {
    if (path.isEmpty())
        return false;
    QTextCursor cursor = textCursor();
    const bool undo = document()->isUndoRedoEnabled();
    document()->setUndoRedoEnabled(false);
    const bool inserted = InsertPicture(cursor, path, code) == InsertResult::Inserted;
    document()->setUndoRedoEnabled(undo);
    if (inserted)
        setTextCursor(cursor);
    return inserted;
}

// Replaces the cursor's selection with one image sized to the movie's current frame. The format's
// name is the file URL under which MovieFor registers the frame, which is how the image finds its
// animated picture.
CZkrRichEdit::InsertResult CZkrRichEdit::InsertPicture(QTextCursor& cursor, const QString& path,
                                                       const QString& code) {
    QMovie* movie = MovieFor(path);
    if (movie == nullptr)
        return InsertResult::LoadError;
    const QPixmap frame = movie->currentPixmap();
    if (frame.isNull())
        return InsertResult::LoadError;
    QTextImageFormat format;
    format.setName(QUrl::fromLocalFile(path).toString());
    format.setWidth(frame.width());
    format.setHeight(frame.height());
    format.setVerticalAlignment(QTextCharFormat::AlignBottom);
    format.setProperty(kCodeProperty, code);
    cursor.insertImage(format);
    return InsertResult::Inserted;
}

// One QMovie per path, created on first use and kept for the widget's life. A file that fails to
// load or to reach frame 0 gives nullptr and is not cached, so it is tried again on the next
// request.
QMovie* CZkrRichEdit::MovieFor(const QString& path) {
    auto it = m_movies.find(path);
    if (it != m_movies.end())
        return it->second.get();
    auto movie = std::make_unique<QMovie>(path);
    if (!movie->isValid() || !movie->jumpToFrame(0))
        return nullptr;
    QMovie* raw = movie.get();
    // Built from the same string as the image format's name in InsertPicture; any difference would
    // leave the images without a frame.
    const QUrl name(QUrl::fromLocalFile(path).toString());
    // The first frame is registered before any image can refer to it.
    document()->addResource(QTextDocument::ImageResource, name, raw->currentPixmap());
    // Every image of this picture shows the movie's current frame.
    connect(raw, &QMovie::frameChanged, this, [this, raw, name] {
        document()->addResource(QTextDocument::ImageResource, name, raw->currentPixmap());
        viewport()->update();
    });
    // CacheAll keeps decoded frames, so later loops do not decode the file again.
    raw->setCacheMode(QMovie::CacheAll);
    raw->start();
    // The map owns the movie, so the raw pointer captured above stays valid as long as the widget
    // that holds the connection.
    m_movies.emplace(path, std::move(movie));
    return raw;
}

QString CZkrRichEdit::GetFaceImagePath(int index) const {
    // Example: index 7 gives <base>/image/face/7.gif, and an empty string when that file does not
    // exist.
    const QString path = JoinPath(m_faceBaseDir, QStringLiteral("image/face/%1.gif").arg(index));
    return QFileInfo(path).isFile() ? path : QString();
}

// Parses only when the length changed, which skips changes of format alone. The length is read
// again after parsing because each picture shortens the text. ParseText's own insertions re-enter
// here but return at once through m_parsing.
void CZkrRichEdit::OnChange() {
    const int length = TextLength();
    if (length != m_lastLength) {
        if (m_autoParse)
            ParseText(nullptr);
        m_lastLength = TextLength();
    }
    ScrollToBottomLater();
}

// A zero timer defers the scroll until the layout has grown, so maximum() covers the new text;
// bound to this, the call is dropped if the widget is destroyed first.
void CZkrRichEdit::ScrollToBottomLater() {
    QTimer::singleShot(0, this, [this] {
        QScrollBar* bar = verticalScrollBar();
        bar->setValue(bar->maximum());
    });
}

// The flag is a plain member that owners set at any time: Qt's own read-only state follows it before
// every event, so that a drag out of the view offers a copy only (never a move that would delete the
// dragged text), drops are refused and input methods stay off.
void CZkrRichEdit::FollowReadOnlyFlag() {
    // Acts only when the flag changes, so a read-only state set directly through setReadOnly stays
    // while the flag does not move.
    if (m_bReadOnly == m_flagApplied)
        return;
    m_flagApplied = m_bReadOnly;
    if (m_bReadOnly) {
        // Qt's own setting is saved when the flag turns on and given back when it turns off.
        m_styleReadOnly = isReadOnly();
        setReadOnly(true);
    } else {
        setReadOnly(m_styleReadOnly);
    }
}

bool CZkrRichEdit::event(QEvent* event) {
    FollowReadOnlyFlag();
    return QTextEdit::event(event);
}

bool CZkrRichEdit::viewportEvent(QEvent* event) {
    // Viewport events such as mouse, drag and drop arrive here rather than through event(), so the
    // state is followed on both paths.
    FollowReadOnlyFlag();
    return QTextEdit::viewportEvent(event);
}

void CZkrRichEdit::inputMethodEvent(QInputMethodEvent* event) {
    // Qt's read-only edit still takes a commit string: neither kind of read-only view does.
    if (m_bReadOnly || isReadOnly()) {
        event->accept();
        return;
    }
    QTextEdit::inputMethodEvent(event);
}

void CZkrRichEdit::keyPressEvent(QKeyEvent* event) {
    // While the flag is on, every key is swallowed, copy shortcuts included.
    if (m_bReadOnly) {
        event->accept();
        return;
    }
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Ctrl+Enter adds a line end at the end of the text, wherever the caret was.
    if (enter && (event->modifiers() & Qt::ControlModifier)) {
        QTextCursor cursor = textCursor();
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(QStringLiteral("\r"));
        setTextCursor(cursor);
        event->accept();
        return;
    }
    if (enter) {
        event->ignore(); // the dialog's default button takes it
        return;
    }
    QTextEdit::keyPressEvent(event);
}

bool CZkrRichEdit::CanPaste() const {
    const QMimeData* offered = QApplication::clipboard()->mimeData();
    return offered != nullptr && canInsertFromMimeData(offered);
}

QMenu* CZkrRichEdit::CreateEditMenu() {
    // Only the flag greys: on a view made read-only by setReadOnly the commands stay and do nothing.
    const bool locked = m_bReadOnly;
    const bool selected = textCursor().hasSelection();
    auto* menu = new QMenu(this);
    // Each action carries its MenuCommand id as data.
    auto add = [menu](int id, const QString& text, bool enabled) {
        QAction* action = menu->addAction(text);
        action->setData(id);
        action->setEnabled(enabled);
        return action;
    };
    // The state is checked again when the command fires, not only when the menu is built.
    const auto unlessReadOnly = [this](void (QTextEdit::*command)()) {
        return [this, command] {
            if (!m_bReadOnly && !isReadOnly())
                (this->*command)();
        };
    };
    connect(add(IdUndo, QStringLiteral("撤消(&U)"), !locked && document()->isUndoAvailable()),
            &QAction::triggered, this, unlessReadOnly(&QTextEdit::undo));
    menu->addSeparator();
    connect(add(IdCut, QStringLiteral("剪切(&T)"), !locked && selected), &QAction::triggered, this,
            unlessReadOnly(&QTextEdit::cut));
    // Copy needs only a selection, so it stays available in both kinds of read-only view.
    connect(add(IdCopy, QStringLiteral("复制(&C)"), selected), &QAction::triggered, this, &QTextEdit::copy);
    connect(add(IdPaste, QStringLiteral("粘贴(&P)"), !locked && CanPaste()), &QAction::triggered, this,
            unlessReadOnly(&QTextEdit::paste));
    connect(add(IdClear, QStringLiteral("删除(&D)"), !locked && selected), &QAction::triggered, this, [this] {
        if (!m_bReadOnly && !isReadOnly())
            textCursor().removeSelectedText();
    });
    return menu;
}

void CZkrRichEdit::contextMenuEvent(QContextMenuEvent* event) {
    setFocus(Qt::MouseFocusReason);
    // The menu is owned here and deleted when exec returns.
    std::unique_ptr<QMenu> menu(CreateEditMenu());
    menu->exec(event->globalPos());
}

bool CZkrRichEdit::canInsertFromMimeData(const QMimeData* source) const {
    if (m_bReadOnly)
        return false;
    return source->hasUrls() || source->hasText(); // dropped files are taken and ignored
}

void CZkrRichEdit::insertFromMimeData(const QMimeData* source) {
    // Data with URLs is refused even when it also has text, and so is anything while either kind
    // of read-only state holds.
    if (source->hasUrls() || m_bReadOnly || isReadOnly() || !source->hasText())
        return;
    textCursor().insertText(source->text()); // never as rich text
}

// Rebuilds the selection as plain text block by block, putting each picture's code where the
// picture stands. Example: a selection of "hi" followed by one picture gives "hi" and then that
// picture's code.
QMimeData* CZkrRichEdit::createMimeDataFromSelection() const {
    const QTextCursor cursor = textCursor();
    const int start = cursor.selectionStart();
    const int end = cursor.selectionEnd();
    QString text;
    for (QTextBlock block = document()->findBlock(start); block.isValid() && block.position() < end;
         block = block.next()) {
        // A newline goes before each block that begins inside the selection.
        if (block.position() > start)
            text += QLatin1Char('\n');
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            const int from = qMax(start, f.position());
            const int to = qMin(end, f.position() + f.length());
            if (from >= to)
                continue;
            if (IsPicture(f))
                text += f.charFormat().property(kCodeProperty).toString().repeated(to - from);
            else
                text += f.text().mid(from - f.position(), to - from);
        }
    }
    auto* mime = new QMimeData;
    mime->setText(text);
    return mime;
}

} // namespace velmora
