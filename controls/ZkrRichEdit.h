#pragma once

#include "app/Emoticons.h"

#include <QTextEdit>
#include <cstdint>
#include <map>
#include <memory>

class QMenu;
class QMovie;

namespace velmora {

// The conversation view: lines are appended in a colour, always as plain text, and every emoticon
// shortcut code whose picture image/face/<n>.gif exists (under the current directory at construction)
// becomes that picture, animated. Each picture keeps its code, so copying gives the code back, and
// the view's plain text holds U+FFFC where a picture stands.
//
// Usage: construct, Create(rect, parent), then SetBackgroundColor(0x00FDFAF2) and m_bReadOnly = true
// for the conversation windows; AppendText(piece, colour) for each piece of a line. UI thread only:
// a worker hands its lines over with RunOnUiThread (controls/UiThread.h).
class CZkrRichEdit : public QTextEdit {
    Q_OBJECT
public:
    // A stretch of text positions [cpMin, cpMax).
    struct CharRange {
        int cpMin = 0;
        int cpMax = 0;
    };

    // Menu commands of the edit menu.
    enum MenuCommand { IdUndo = 101, IdCut = 102, IdCopy = 103, IdPaste = 104, IdClear = 105 };

    explicit CZkrRichEdit(QWidget* parent = nullptr);
    ~CZkrRichEdit() override;

    // Places the view, gives it the default font ("宋体", 10 points) and switches parsing on text
    // changes on. Returns TRUE (the view cannot fail to exist).
    bool Create(const QRect& rect, QWidget* parent);

    // Default character format: `face`, `twips` twentieths of a point, not bold.
    void SetDefaultFont(const QString& face, int twips);
    // Background of the text area (0x00BBGGRR).
    void SetBackgroundColor(uint32_t colorRef);

    // Appends `text` at the end in `colorRef` (0x00BBGGRR), turns its codes into pictures and keeps
    // the view scrolled to the bottom. "\r", "\n" and "\r\n" each end a line.
    void AppendText(const QString& text, uint32_t colorRef);

    // Replaces the codes of a stretch by pictures: from range->cpMin to the end of the selection, or
    // the whole text with no range, in both cases bounded by the pictures around the selection.
    void ParseText(const CharRange* range = nullptr);

    // Puts the picture of `path` in place of the current selection, keeping `code` with it.
    bool InsertGifAnimator(const QString& path, const QString& code);

    // The animated picture of an emoticon, or empty when there is no such file.
    QString GetFaceImagePath(int index) const;

    // The edit menu as it would open now (its commands enabled or greyed); the caller owns it.
    QMenu* CreateEditMenu();

    // Set by the owner: key presses and input-method text do nothing, pasted and dropped data is
    // refused, a drag out of the view only copies, and the menu greys what would change the text.
    // (A view made read-only with setReadOnly keeps its menu, whose changing commands do nothing.)
    bool m_bReadOnly = false;

protected:
    bool event(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;
    QMimeData* createMimeDataFromSelection() const override;

private:
    enum class InsertResult { Inserted, Failed, LoadError };

    void OnChange();
    void FollowReadOnlyFlag();
    bool CanPaste() const;
    void ScrollToBottomLater();
    InsertResult InsertPicture(QTextCursor& cursor, const QString& path, const QString& code);
    QMovie* MovieFor(const QString& path);
    int TextLength() const;
    int PictureBefore(int position) const;
    int PictureAtOrAfter(int position) const;

    CTokenParse m_parse;
    QString m_faceBaseDir;
    bool m_autoParse = false;
    bool m_flagApplied = false;   // the flag's value when Qt's read-only state last followed it
    bool m_styleReadOnly = false; // Qt's read-only state before the flag was applied
    bool m_parsing = false;
    int m_lastLength = 0;
    std::map<QString, std::unique_ptr<QMovie>> m_movies; // one per picture file, shared by its images
};

} // namespace velmora
