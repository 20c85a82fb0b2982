/*
 * Exercises the chat view control: appended text turning slash codes into emoticon pictures,
 * copying the codes back, line ends and scrolling, and how its read-only flag and read-only style
 * limit keys, menu commands, input-method text and drags. A fixture gives each test a program
 * folder holding only the pictures it copies in, so which codes convert depends on which files
 * exist. Helpers read pictures back from the document's fragments, find menu actions by command id
 * in a freshly built edit menu, and drive input-method composition and mouse drags directly
 * through events.
 */
#include "app/Helpers.h"
#include "controls/ZkrRichEdit.h"

#include "TestSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QDrag>
#include <QFile>
#include <QInputMethodEvent>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextImageFormat>
#include <gtest/gtest.h>

using namespace velmora;
using velmora::test::ProgramFolder;
using velmora::test::WaitUntil;

namespace {

// One picture in the document: its character position, and its file name without any folder.
struct Picture {
    int position;
    QString file; // "7.gif"
};

// The source picture for emoticon n comes from the installed program folder named by
// VELMORA_PROGRAM_DIR, not from the test's own folder.
QString FaceSource(int n) {
    return QDir(qEnvironmentVariable("VELMORA_PROGRAM_DIR"))
        .filePath(QStringLiteral("image/face/%1.gif").arg(n));
}

// A program folder holding the pictures of the given emoticons only.
class ViewTest : public ::testing::Test {
protected:
    // A failed copy stops the test at once, because ASSERT inside a void function returns from it.
    void UsePictures(std::initializer_list<int> numbers) {
        for (int n : numbers)
            ASSERT_TRUE(QFile::copy(FaceSource(n), folder.File(QStringLiteral("image/face/%1.gif").arg(n))));
    }

    // Each view is created with no parent and a 320 by 160 rectangle, small enough that sixty
    // lines need a scroll bar.
    std::unique_ptr<CZkrRichEdit> MakeView() {
        auto view = std::make_unique<CZkrRichEdit>();
        view->Create(QRect(0, 0, 320, 160), nullptr);
        return view;
    }

    // Walks every fragment of every block. Neighbouring identical pictures share one image
    // fragment, so "/wx/wx" yields a fragment of length 2, and this emits one entry per character,
    // at positions p and p+1. The file name comes from the image name read as a URL and turned
    // into a local path.
    static std::vector<Picture> Pictures(const CZkrRichEdit& view) {
        std::vector<Picture> out;
        for (QTextBlock b = view.document()->begin(); b.isValid(); b = b.next())
            for (auto it = b.begin(); !it.atEnd(); ++it)
                if (it.fragment().charFormat().isImageFormat())
                    for (int i = 0; i < it.fragment().length(); ++i)
                        out.push_back(
                            {it.fragment().position() + i,
                             QFileInfo(QUrl(it.fragment().charFormat().toImageFormat().name()).toLocalFile())
                                 .fileName()});
        return out;
    }

    ProgramFolder folder;
};

// Qt stands each image in plain text with U+FFFC, so toPlainText shows every picture as this
// character.
const QChar kPicture(QChar::ObjectReplacementCharacter);

// Sends each byte as its own key click, so only characters typed with a single key come out right.
void Type(QWindow* window, const char* text) {
    for (const char* p = text; *p != 0; ++p)
        QTest::keyClick(window, *p);
}

// The action of a menu command, triggered as the agent would.
void Trigger(CZkrRichEdit& view, int id) {
    // A fresh menu per call reflects the view's state at that moment, and the unique_ptr deletes
    // it after the action has run.
    std::unique_ptr<QMenu> menu(view.CreateEditMenu());
    for (QAction* a : menu->actions())
        if (a->data().toInt() == id)
            return a->trigger();
    ADD_FAILURE() << "no command " << id;
}

bool Enabled(CZkrRichEdit& view, int id) {
    std::unique_ptr<QMenu> menu(view.CreateEditMenu());
    for (QAction* a : menu->actions())
        if (a->data().toInt() == id)
            return a->isEnabled();
    ADD_FAILURE() << "no command " << id;
    return false;
}

// A preedit is sent before the commit so the view sees a full composition, as with a real input
// method; the tests expect only the committed string in the text.
void CommitInputMethodText(QWidget* view, const QString& text) {
    QInputMethodEvent preedit(QStringLiteral("ni"), {});
    QApplication::sendEvent(view, &preedit);
    QInputMethodEvent commit;
    commit.setCommitString(text);
    QApplication::sendEvent(view, &commit);
}

// Drags the selection from its first character to the right; the drag that starts is the view's
// child until the event loop runs. The actions it offered, or none when no drag started.
Qt::DropActions DragSelection(CZkrRichEdit& view) {
    // The press lands on the centre of the selection's second character, so it falls inside the
    // selection and starts a drag instead of a new selection.
    QTextCursor start = view.textCursor();
    start.setPosition(start.selectionStart() + 1);
    const QPoint at = view.cursorRect(start).center();
    QWidget* viewport = view.viewport();
    QTest::mousePress(viewport, Qt::LeftButton, {}, at);
    // A move 40 pixels to the right with the left button held passes the drag distance, so the
    // drag starts inside this event.
    QMouseEvent move(QEvent::MouseMove, QPointF(at + QPoint(40, 0)),
                     viewport->mapToGlobal(at + QPoint(40, 0)), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &move);
    // The actions are read before the release, while the drag object still exists as the
    // viewport's child.
    QDrag* drag = viewport->findChild<QDrag*>();
    const Qt::DropActions offered = drag != nullptr ? drag->supportedActions() : Qt::DropActions();
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, at);
    return offered;
}

} // namespace

TEST_F(ViewTest, CodesBecomePicturesWhereFilesExist) {
    UsePictures({0, 1, 17});
    // Case by case: two codes in running text; a code whose file is missing stays text; adjacent
    // codes; a code followed by a space; upper case not matched while a code followed by letters
    // still is; a code inside a URL also converts.
    const struct {
        QString text;
        QString plain;
        std::vector<QString> files;
    } cases[] = {
        {"a/wx b/pz c", QStringLiteral("a%1 b%1 c").arg(kPicture), {"0.gif", "1.gif"}},
        {"/se then /wx", QStringLiteral("/se then %1").arg(kPicture), {"0.gif"}}, // no 2.gif
        {"/wx/wx", QString(2, kPicture), {"0.gif", "0.gif"}},
        {"/lh ", QString(kPicture) + " ", {"17.gif"}}, // 17 and 27 share the code
        {"/WX /wxyz", QStringLiteral("/WX %1yz").arg(kPicture), {"0.gif"}},
        {"http://x/wx", QStringLiteral("http://x%1").arg(kPicture), {"0.gif"}},
    };
    // Each case gets a fresh view, so codes and pictures from one case cannot reach the next.
    for (const auto& c : cases) {
        auto view = MakeView();
        view->AppendText(c.text, 0x00000000);
        EXPECT_EQ(view->toPlainText(), c.plain) << c.text.toStdString();
        const auto pictures = Pictures(*view);
        ASSERT_EQ(pictures.size(), c.files.size()) << c.text.toStdString();
        for (size_t i = 0; i < pictures.size(); ++i) {
            EXPECT_EQ(pictures[i].file, c.files[i]);
            // Every picture position must hold U+FFFC in the plain text, which ties the positions
            // Pictures reports to what toPlainText shows.
            EXPECT_EQ(view->toPlainText().at(pictures[i].position), kPicture);
        }
    }
}

TEST_F(ViewTest, CodeSplitAcrossAppendsBecomesPictureOnTheNextAppend) {
    UsePictures({0, 16, 25});
    auto view = MakeView();
    view->AppendText(QStringLiteral("agent: /ku"), 0);
    // Conversion waits while the tail of the text could still grow into a longer code.
    EXPECT_TRUE(Pictures(*view).empty()); // "/kuk" may still follow
    // Any further character, here a line end, settles "/ku" as a code of its own.
    view->AppendText(QStringLiteral("\r"), 0);
    ASSERT_EQ(Pictures(*view).size(), 1u);
    EXPECT_EQ(Pictures(*view)[0].file, "25.gif");

    // With a picture before it, the next pass starts just after that picture.
    view->AppendText(QStringLiteral("/wx and /ku"), 0);
    view->AppendText(QStringLiteral("k!"), 0);
    const auto pictures = Pictures(*view);
    ASSERT_EQ(pictures.size(), 3u);
    EXPECT_EQ(pictures[2].file, "16.gif");
    // The appended "\r" became a single line break, which shows as \n in the plain text.
    EXPECT_EQ(view->toPlainText(), QStringLiteral("agent: %1\n%1 and %1!").arg(kPicture));
}

TEST_F(ViewTest, VisitorMarkupIsShownAsTextInItsColour) {
    auto view = MakeView();
    // The markup, image tag and entity are all expected verbatim: the text is not read as HTML,
    // and the tag produces no picture.
    const QString html = QStringLiteral("<b>你好</b><img src=\"file:///etc/passwd\"> &amp;");
    view->AppendText(html, 0x00FF0000);
    EXPECT_EQ(view->toPlainText(), html);
    EXPECT_TRUE(Pictures(*view).empty());
    QTextCursor c(view->document());
    // Position 1 lies inside the appended text. The value 0x00FF0000 must show as blue (0,0,255),
    // so the colour's low byte is read as red and its third byte as blue.
    c.setPosition(1);
    EXPECT_EQ(c.charFormat().foreground().color(), QColor(0, 0, 255));
}

TEST_F(ViewTest, LineEndsAndScrollingToTheBottom) {
    auto view = MakeView();
    view->show();
    // Each round appends a header, then "\r" plus an indent, then a line ending in "\r\n", like
    // one visitor message.
    for (int i = 0; i < 60; ++i) {
        view->AppendText(QStringLiteral(" 访客[%1] 10:00:00").arg(i), 0x00FF0000);
        view->AppendText(QStringLiteral("\r  "), 0x000085F9);
        view->AppendText(QStringLiteral("第%1行\r\n").arg(i), 0);
    }
    // Two breaks per round plus the last, empty block gives 60 × 2 + 1 = 121, so "\r\n" counts as
    // one break, not two.
    EXPECT_EQ(view->document()->blockCount(), 60 * 2 + 1);
    QScrollBar* bar = view->verticalScrollBar();
    // Scrolling follows layout, so the test waits for the bar to reach its end instead of checking
    // at once.
    EXPECT_TRUE(WaitUntil([&] { return bar->maximum() > 0 && bar->value() == bar->maximum(); }));
    // Even after being moved to the top by hand, the view must return to the bottom on the next
    // append.
    bar->setValue(0);
    view->AppendText(QStringLiteral("one more"), 0);
    EXPECT_TRUE(WaitUntil([&] { return bar->value() == bar->maximum(); }));
}

TEST_F(ViewTest, CopyingGivesTheCodesBack) {
    UsePictures({0, 13});
    auto view = MakeView();
    // The copied text must give back each picture's code where U+FFFC stands in the document.
    view->AppendText(QStringLiteral("好/wx/cy!"), 0);
    view->selectAll();
    view->copy();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("好/wx/cy!"));
}

TEST_F(ViewTest, ReadOnlyViewSwallowsKeysAndGreysTheMenu) {
    auto view = MakeView();
    // This is the control's own flag, not QTextEdit's read-only style; a later test covers the
    // style.
    view->m_bReadOnly = true;
    view->AppendText(QStringLiteral("line"), 0);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    view->setFocus();
    // Typing, Ctrl+Return and Backspace must each leave the text unchanged.
    Type(view->windowHandle(), "abc");
    QTest::keyClick(view->windowHandle(), Qt::Key_Return, Qt::ControlModifier);
    QTest::keyClick(view->windowHandle(), Qt::Key_Backspace);
    EXPECT_EQ(view->toPlainText(), QStringLiteral("line"));

    const auto enabled = [&](int id) { return Enabled(*view, id); };
    QApplication::clipboard()->setText(QStringLiteral("pasted"));
    // With nothing selected, Copy is off even in a read-only view.
    EXPECT_FALSE(enabled(CZkrRichEdit::IdCopy));
    view->selectAll();
    // With all text selected and text on the clipboard, each editing command stays greyed because
    // of the flag alone.
    for (int id : {CZkrRichEdit::IdUndo, CZkrRichEdit::IdCut, CZkrRichEdit::IdPaste, CZkrRichEdit::IdClear})
        EXPECT_FALSE(enabled(id)) << id;
    EXPECT_TRUE(enabled(CZkrRichEdit::IdCopy));

    // Paste called directly, not through the menu, is refused as well.
    view->paste();
    EXPECT_EQ(view->toPlainText(), QStringLiteral("line"));

    // Clearing the flag takes effect at once: the next menu built shows Paste and Cut enabled.
    view->m_bReadOnly = false;
    EXPECT_TRUE(enabled(CZkrRichEdit::IdPaste));
    EXPECT_TRUE(enabled(CZkrRichEdit::IdCut));
}

TEST_F(ViewTest, ReadOnlyFlagRefusesInputMethodTextDropsAndMoveDrags) {
    auto view = MakeView();
    view->m_bReadOnly = true;
    view->AppendText(QStringLiteral("line of text"), 0);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    view->setFocus();

    // Input-method text reaches the view through a different event from key presses, so it is
    // checked on its own.
    CommitInputMethodText(view.get(), QStringLiteral("你好"));
    EXPECT_EQ(view->toPlainText(), QStringLiteral("line of text"));

    // Dropped text and dropped files alike are refused.
    QMimeData text, files;
    text.setText(QStringLiteral("dropped"));
    files.setUrls({QUrl::fromLocalFile(folder.File(QStringLiteral("a.txt")))});
    // Both enter and drop must be rejected, for plain text and for a file URL alike; hasUrls in
    // the message tells which kind failed.
    for (const QMimeData* data : {&text, &files}) {
        const QPoint at(20, 10);
        QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &enter);
        EXPECT_FALSE(enter.isAccepted()) << data->hasUrls();
        QDropEvent drop(QPointF(at), Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &drop);
        EXPECT_FALSE(drop.isAccepted()) << data->hasUrls();
    }
    EXPECT_EQ(view->toPlainText(), QStringLiteral("line of text"));

    // A drag out of the view only copies: a move would delete the dragged text from the conversation.
    view->selectAll();
    EXPECT_EQ(DragSelection(*view), Qt::DropActions(Qt::CopyAction));
    // Lets the event loop run so the drag started above finishes before the next one starts.
    QApplication::processEvents();

    // Cleared, the view takes all of them again.
    view->m_bReadOnly = false;
    view->selectAll();
    // Once writable again, a drag offers both copy and move, and committed input-method text is
    // inserted at the end.
    EXPECT_EQ(DragSelection(*view), Qt::CopyAction | Qt::MoveAction);
    QApplication::processEvents();
    view->moveCursor(QTextCursor::End);
    CommitInputMethodText(view.get(), QStringLiteral("你好"));
    EXPECT_EQ(view->toPlainText(), QStringLiteral("line of text你好"));
}

// The profile page makes its view read-only with the control's own style: the menu is not greyed,
// as the flag alone greys it, but Cut, Paste and Delete change nothing, nor does input-method text.
TEST_F(ViewTest, ViewReadOnlyByItsStyleKeepsItsMenuAndChangesNothing) {
    auto view = MakeView();
    // setReadOnly is QTextEdit's own read-only state, separate from m_bReadOnly.
    view->setReadOnly(true);
    view->AppendText(QStringLiteral("conversation"), 0);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    QApplication::clipboard()->setText(QStringLiteral("pasted"));
    view->selectAll();
    // Each command is checked as enabled and then triggered on the whole selection. The text must
    // stay unchanged afterward, and the selection is restored before the next command.
    for (int id : {CZkrRichEdit::IdCut, CZkrRichEdit::IdCopy, CZkrRichEdit::IdPaste, CZkrRichEdit::IdClear}) {
        EXPECT_TRUE(Enabled(*view, id)) << id;
        Trigger(*view, id);
        EXPECT_EQ(view->toPlainText(), QStringLiteral("conversation")) << id;
        view->selectAll();
    }
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("conversation")); // Copy works
    CommitInputMethodText(view.get(), QStringLiteral("你好"));
    EXPECT_EQ(view->toPlainText(), QStringLiteral("conversation"));
}

TEST_F(ViewTest, EditableViewTakesCtrlEnterAndLeavesEnterToTheDialog) {
    auto view = MakeView();
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    view->setFocus();
    // Ctrl+Return must add exactly one line break and the plain Return none, which leaves a single
    // break in the text.
    Type(view->windowHandle(), "ab");
    QTest::keyClick(view->windowHandle(), Qt::Key_Home);
    QTest::keyClick(view->windowHandle(), Qt::Key_Return, Qt::ControlModifier);
    QTest::keyClick(view->windowHandle(), Qt::Key_Return);
    EXPECT_EQ(view->toPlainText(), QStringLiteral("ab\n"));
}

TEST_F(ViewTest, PictureThatCannotBeLoadedEndsThePassAndLeavesTheCodes) {
    UsePictures({1});
    // 0.gif exists but holds no picture, while 1.gif is valid.
    QFile broken(folder.File(QStringLiteral("image/face/0.gif")));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not a picture");
    broken.close();
    std::vector<QString> traces;
    // Traces are captured only while the view appends. The sink is reset before the checks, so the
    // lambda that refers to traces is not called afterward.
    SetDebugSinkForTesting([&](const QString& t) { traces.push_back(t); });
    auto view = MakeView();
    view->AppendText(QStringLiteral("/wx /pz"), 0);
    SetDebugSinkForTesting({});
    // Neither code converts, not even /pz whose file is valid: the failed load ends the whole
    // pass.
    EXPECT_EQ(view->toPlainText(), QStringLiteral("/wx /pz"));
    ASSERT_FALSE(traces.empty());
    // The first trace must carry the error marker the view writes when the load fails.
    EXPECT_TRUE(traces[0].contains(QStringLiteral("捕获到错误")));
}
