/*
 * Tests the window-support helpers: message boxes, the save-file chooser and its filter text,
 * running calls on the UI thread, the sliced work queue, font resolution, resources by number, the
 * files in the program folder and the tray icon. Message boxes and file choices go through
 * recorders that log each request and return queued answers, so most tests open no dialog. Program
 * files are found under the folder named by the VELMORA_PROGRAM_DIR environment variable, and
 * results that arrive later are polled with WaitUntil.
 */
#include "app/Emoticons.h"
#include "controls/FileChooser.h"
#include "controls/Fonts.h"
#include "controls/MessageBox.h"
#include "controls/Resources.h"
#include "controls/SlicedQueue.h"
#include "controls/TrayIcon.h"
#include "controls/UiThread.h"

#include "TestSupport.h"

#include <QDir>
#include <QFontDatabase>
#include <QImageReader>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>
#include <pugixml.hpp>
#include <thread>

using namespace velmora;
using velmora::test::WaitUntil;

namespace {

// Joins name onto the folder from VELMORA_PROGRAM_DIR; with the variable unset the empty path
// makes QDir use the current directory.
QString ProgramFile(const QString& name) {
    return QDir(qEnvironmentVariable("VELMORA_PROGRAM_DIR")).filePath(name);
}

} // namespace

// The recorder answers each box with the next queued answer, and with none queued it returns the
// style's first button: IdOk for the default style and IdYes for MbYesNoCancel. Each box is logged
// with caption, text and style, and a missing caption becomes ApplicationName().
TEST(MessageBoxes, RecordedAndAnsweredInTurn) {
    MessageBoxRecorder boxes;
    boxes.QueueAnswer(IdNo);
    EXPECT_EQ(ShowMessageBox(nullptr, QStringLiteral("您确定要退出Velmora吗？"), QStringLiteral("提示"),
                             MbYesNo | MbIconQuestion),
              IdNo);
    EXPECT_EQ(ShowMessageBox(nullptr, QStringLiteral("<b>访客</b>")), IdOk); // nothing queued: first button
    EXPECT_EQ(ShowMessageBox(nullptr, QStringLiteral("x"), QStringLiteral("c"), MbYesNoCancel), IdYes);
    ASSERT_EQ(boxes.Shown().size(), 3u);
    EXPECT_EQ(boxes.Shown()[0].caption, QStringLiteral("提示"));
    // Masking with 0x0F still yields MbYesNo, so MbIconQuestion lies outside the four low bits.
    EXPECT_EQ(boxes.Shown()[0].style & 0x0F, MbYesNo);
    EXPECT_EQ(boxes.Shown()[1].caption, ApplicationName()); // no caption: the program's name
    EXPECT_EQ(boxes.Shown()[1].text, QStringLiteral("<b>访客</b>"));
    EXPECT_FALSE(ApplicationName().isEmpty());
}

// OpenMessageBox returns without waiting for an answer: the recorder logs IdOk, and a real box
// stays up as a child of owner, modal only to that window, showing its text as plain text so
// markup appears literally. Once accepted the box is deleted, which the QPointer sees by turning
// null.
TEST(MessageBoxes, AnOpenedBoxWaitsForNobody) {
    {
        MessageBoxRecorder boxes;
        OpenMessageBox(nullptr, QStringLiteral("本地记录保存失败，请检查磁盘空间"));
        ASSERT_EQ(boxes.Shown().size(), 1u);
        EXPECT_EQ(boxes.Shown()[0].caption, ApplicationName());
        EXPECT_EQ(boxes.Shown()[0].answer, IdOk);
    }
    // Shown for real: the call returns with the box up, modal to its window only.
    QWidget owner;
    owner.show();
    OpenMessageBox(&owner, QStringLiteral("<b>x</b>"), QStringLiteral("提示"), MbIconWarning);
    QPointer<QMessageBox> box = owner.findChild<QMessageBox*>();
    ASSERT_TRUE(box);
    EXPECT_TRUE(WaitUntil([&] { return box->isVisible(); }));
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    EXPECT_EQ(box->text(), QStringLiteral("<b>x</b>"));
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    box->accept();
    EXPECT_TRUE(WaitUntil([&] { return box.isNull(); })); // gone once closed
}

// ParseFileFilter splits the text at '|' into description and pattern pairs, keeping spaces inside
// descriptions, and the closing "||" adds no entry; an empty text gives no filters. ChooseSaveFile
// returns the queued path, and an empty string, as for a cancelled dialog, when nothing is queued;
// the recorder logs each request with its filters.
TEST(FileChooser, FilterTextAndRecordedChoices) {
    const auto filters =
        ParseFileFilter(QStringLiteral("Map Files (*.txt)|*.txt|MapCfg Files(*.txty) |*.txty||"));
    ASSERT_EQ(filters.size(), 2u);
    EXPECT_EQ(filters[0].description, QStringLiteral("Map Files (*.txt)"));
    EXPECT_EQ(filters[0].pattern, QStringLiteral("*.txt"));
    EXPECT_EQ(filters[1].description, QStringLiteral("MapCfg Files(*.txty) "));
    EXPECT_EQ(filters[1].pattern, QStringLiteral("*.txty"));
    EXPECT_TRUE(ParseFileFilter(QString()).empty());

    FileChooserRecorder chooser;
    chooser.QueueChoice(QStringLiteral("/tmp/a.txt"));
    SaveFileRequest request;
    request.filters = filters;
    EXPECT_EQ(ChooseSaveFile(request), QStringLiteral("/tmp/a.txt"));
    EXPECT_EQ(ChooseSaveFile(request), QString()); // nothing queued: cancelled
    ASSERT_EQ(chooser.Requests().size(), 2u);
    EXPECT_EQ(chooser.Requests()[0].filters.size(), 2u);
}

// A worker thread posts 100 calls that must each run on the UI thread in the order posted. They
// run only when the UI thread handles events, which here starts in WaitUntil after the join. A
// call whose context object is destroyed before that is dropped.
TEST(UiThread, CallsFromAWorkerRunInOrderOnTheUiThread) {
    QObject context;
    std::vector<int> order;
    bool allOnUi = true;
    std::thread worker([&] {
        for (int i = 0; i < 100; ++i)
            RunOnUiThread(&context, [&order, &allOnUi, i] {
                allOnUi = allOnUi && IsUiThread();
                order.push_back(i);
            });
    });
    worker.join();
    EXPECT_TRUE(IsUiThread());
    EXPECT_TRUE(WaitUntil([&] { return order.size() == 100; }));
    EXPECT_TRUE(allOnUi);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(order[static_cast<size_t>(i)], i);

    // A call whose context is gone is dropped.
    bool ran = false;
    {
        QObject gone;
        RunOnUiThread(&gone, [&ran] { ran = true; });
    }
    // One pass of the event loop would run the call if it were still queued.
    QCoreApplication::processEvents();
    EXPECT_FALSE(ran);
}

// Items of one key each ("x1" has key "x"), worked off one batch a slice (a slice of 0 ms).
class SlicedQueueTest : public ::testing::Test {
protected:
    using Queue = CSlicedQueue<QString>;
    // Makes a queue whose work function logs each batch together with the tick count at that
    // moment; an item's key is its first character, and Timing carries the 0 ms slice and the
    // batch size.
    Queue MakeQueue(int batch) {
        return Queue(
            &context,
            [this](const std::vector<QString>& items) {
                batches.push_back(items);
                ticksAtBatch.push_back(ticks);
            },
            [](const QString& item) { return item.left(1); },
            Queue::Timing{std::chrono::milliseconds(0), batch});
    }

    QObject context;
    std::vector<std::vector<QString>> batches;
    std::vector<int> ticksAtBatch; // how often the loop's timer had fired when each batch ran
    int ticks = 0;
};

// Five items pushed from a worker with batch size 2 must run as batches of 2, 2 and 1. The 0 ms
// timer ticks each time the event loop runs, so strictly rising tick counts show the loop ran
// between batches.
TEST_F(SlicedQueueTest, WorksItemsInOrderLettingTheLoopRunBetweenSlices) {
    Queue queue = MakeQueue(2);
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [this] { ++ticks; });
    tick.start(0);
    std::thread worker([&] {
        for (const char* item : {"a1", "b1", "c1", "d1", "e1"})
            queue.Push(QString::fromLatin1(item));
    });
    worker.join();
    ASSERT_TRUE(WaitUntil([&] { return queue.Pending() == 0 && batches.size() == 3; }));
    EXPECT_EQ(batches, (std::vector<std::vector<QString>>{{"a1", "b1"}, {"c1", "d1"}, {"e1"}}));
    EXPECT_LT(ticksAtBatch[0], ticksAtBatch[1]);
    EXPECT_LT(ticksAtBatch[1], ticksAtBatch[2]);
}

// Bringing a key forward works everything handed in before its last item, in order, and leaves the rest.
TEST_F(SlicedQueueTest, FlushThroughAKeyKeepsTheOrder) {
    Queue queue = MakeQueue(1);
    for (const char* item : {"x1", "y1", "x2", "z1"})
        queue.Push(QString::fromLatin1(item));
    queue.FlushThrough(QStringLiteral("q")); // nothing waits for it
    EXPECT_TRUE(batches.empty());
    // The last pending item with key x is x2, so the three items up to it run before the call
    // returns, one per batch, and z1 waits for its slice.
    queue.FlushThrough(QStringLiteral("x"));
    EXPECT_EQ(batches, (std::vector<std::vector<QString>>{{"x1"}, {"y1"}, {"x2"}}));
    EXPECT_EQ(queue.Pending(), 1);
    ASSERT_TRUE(WaitUntil([&] { return queue.Pending() == 0; }));
    EXPECT_EQ(batches.back(), std::vector<QString>{"z1"});
    // No item with key x is left, so no batch runs and the count stays at 4.
    queue.FlushThrough(QStringLiteral("x"));
    EXPECT_EQ(batches.size(), 4u);
}

// MakeFont takes a family and a pixel size, then optionally a weight and an underline flag; the
// name 宋体 must resolve to an installed family with Simplified Chinese and a glyph for the checked
// character. MakePointFont takes tenths of a point, so 100 gives 10.0.
TEST(Fonts, SongTiResolvesToAFontWithChineseGlyphs) {
    const QFont font = MakeFont(QStringLiteral("宋体"), 12);
    EXPECT_EQ(font.pixelSize(), 12);
    const QString family = ResolvedFamily(font);
    EXPECT_TRUE(QFontDatabase::writingSystems(family).contains(QFontDatabase::SimplifiedChinese))
        << family.toStdString();
    EXPECT_TRUE(QFontMetrics(font).inFont(QChar(0x8BBF))); // 访
    EXPECT_EQ(MakeFont(QStringLiteral("宋体"), 13, 700).weight(), QFont::Bold);
    EXPECT_TRUE(MakeFont(QStringLiteral("宋体"), 12, 0, true).underline());
    EXPECT_DOUBLE_EQ(MakePointFont(QStringLiteral("宋体"), 100).pointSizeF(), 10.0);
}

// Each listed bitmap number must load at its size and the listed icons scale to 16x16; an unknown
// number gives a null bitmap and a null icon. The hand cursor is a bitmap cursor with its hot spot
// at (6, 0).
TEST(Resources, BitmapsIconsAndCursorsByIdAtTheirSizes) {
    const struct {
        int id;
        QSize size;
    } bitmaps[] = {{131, {72, 26}},  {134, {72, 26}}, {135, {82, 26}},  {138, {32, 24}}, {140, {32, 24}},
                   {144, {72, 26}},  {148, {52, 52}}, {151, {52, 52}},  {153, {66, 66}}, {155, {52, 22}},
                   {158, {17, 17}},  {160, {17, 17}}, {177, {66, 66}},  {187, {52, 22}}, {189, {107, 22}},
                   {197, {208, 53}}, {198, {51, 27}}, {207, {107, 22}}, {216, {87, 28}}, {230, {24, 24}},
                   {234, {23, 23}},  {235, {16, 16}}, {238, {32, 24}},  {245, {66, 66}}, {246, {223, 40}},
                   {250, {24, 24}},  {251, {24, 24}}, {253, {60, 30}},  {264, {24, 24}}};
    for (const auto& b : bitmaps)
        EXPECT_EQ(LoadBitmapResource(b.id).size(), b.size) << b.id;
    EXPECT_TRUE(LoadBitmapResource(9999).isNull());
    for (int id : {128, 143, 144, 218, 254, 255, 256, 257})
        EXPECT_EQ(LoadIconPixmap(id, 16).size(), QSize(16, 16)) << id;
    EXPECT_TRUE(LoadIconResource(9999).isNull());
    const QCursor hand = LoadCursorResource(kHandCursorId);
    EXPECT_EQ(hand.shape(), Qt::BitmapCursor);
    EXPECT_EQ(hand.hotSpot(), QPoint(6, 0));
}

// Each face from 0 to kFaceCount - 1 needs a 24x24 animated GIF whose frames can all be read and a
// 24x24 BMP, and emotions.xml lists the faces in the same order.
TEST(ProgramFolder, HoldsTheEmoticonsAndTheSkins) {
    for (int i = 0; i < kFaceCount; ++i) {
        QImageReader gif(ProgramFile(QStringLiteral("image/face/%1.gif").arg(i)));
        EXPECT_TRUE(gif.canRead()) << i;
        EXPECT_EQ(gif.size(), QSize(24, 24)) << i;
        EXPECT_GE(gif.imageCount(), 2) << i;
        // The first reader is counted frame by frame and then compared with a fresh reader's
        // count, since reading moves the first one past its frames.
        int frames = 0;
        while (gif.canRead() && !gif.read().isNull())
            ++frames;
        EXPECT_EQ(frames, QImageReader(ProgramFile(QStringLiteral("image/face/%1.gif").arg(i))).imageCount())
            << i;

        const QImage bmp(ProgramFile(QStringLiteral("image/face/%1.bmp").arg(i)));
        ASSERT_EQ(bmp.size(), QSize(24, 24)) << i;
        EXPECT_EQ(bmp.pixelColor(0, 0), QColor(0, 0, 255)) << i; // the transparent key
        // The pixel at (12, 16) must differ from the key, so the face is not all background.
        EXPECT_NE(bmp.pixelColor(12, 16), QColor(0, 0, 255)) << i;
    }

    // 50 top-level "emotion" elements in number order, without an enclosing root.
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_file(ProgramFile(QStringLiteral("image/face/emotions.xml")).toUtf8().constData()));
    const char* names[] = {"微笑",   "拌嘴",   "色狼", "发呆", "得意", "流泪", "害羞",  "闭嘴",   "睡",
                           "大哭",   "发怒",   "怒火", "调皮", "呲牙", "惊讶", "难过",  "酷",     "冷汗",
                           "抓狂",   "吐",     "偷笑", "可爱", "无聊", "傲慢", "饥饿",  "困",     "惊恐",
                           "流汗",   "憨笑",   "大兵", "奋斗", "咒骂", "疑问", "嘘...", "晕",     "折磨",
                           "衰",     "骷髅",   "敲打", "再见", "擦汗", "抠鼻", "鼓掌",  "糗大了", "坏笑",
                           "左哼哼", "右哼哼", "哈欠", "鄙视", "委屈"};
    int n = 0;
    // Nodes other than elements are skipped, and the check on n stops the loop before names is
    // read past its end.
    for (pugi::xml_node e = doc.first_child(); e; e = e.next_sibling()) {
        if (e.type() != pugi::node_element)
            continue;
        ASSERT_LT(n, kFaceCount);
        EXPECT_STREQ(e.name(), "emotion");
        EXPECT_EQ(QString::fromUtf8(e.attribute("Meaning").value()), QString::fromUtf8(names[n])) << n;
        // The shortcut attribute must equal FaceShortcutTable's string of the same number.
        EXPECT_EQ(QString::fromUtf8(e.attribute("ShortCut").value()),
                  QString::fromUtf16(FaceShortcutTable[n]))
            << n;
        EXPECT_STRNE(e.attribute("PinYin").value(), "");
        ++n;
    }
    EXPECT_EQ(n, kFaceCount);

    const struct {
        const char* name;
        QSize size;
    } skins[] = {{"res/Login_bk.png", {377, 271}},      {"res/main_top_left.bmp", {280, 101}},
                 {"res/main_top_mid.bmp", {10, 101}},   {"res/main_top_right.bmp", {399, 101}},
                 {"res/main_top_button.bmp", {40, 33}}, {"res/message1.bmp", {87, 28}},
                 {"res/message2.bmp", {87, 28}},        {"res/tip_bk.bmp", {284, 149}},
                 {"res/info_tip_bk.bmp", {344, 419}},   {"res/msg_manage_bk.bmp", {634, 479}},
                 {"res/sub_top_left.bmp", {280, 31}},   {"res/sub_top_mid.bmp", {30, 31}},
                 {"res/sub_top_right.bmp", {400, 31}},  {"res/info_bk.bmp", {224, 16}},
                 {"res/num/1.png", {18, 18}},           {"res/num/9.png", {18, 18}}};
    // Each skin image must load at its listed size; the corner of message1.bmp must be (255, 0,
    // 255), and tab_tip.ico must hold at least two images.
    for (const auto& s : skins)
        EXPECT_EQ(QImage(ProgramFile(QString::fromLatin1(s.name))).size(), s.size) << s.name;
    EXPECT_EQ(QImage(ProgramFile(QStringLiteral("res/message1.bmp"))).pixelColor(0, 0), QColor(255, 0, 255));
    QImageReader icon(ProgramFile(QStringLiteral("res/tab_tip.ico")));
    EXPECT_GE(icon.imageCount(), 2);
    EXPECT_FALSE(icon.read().isNull());
}

// AddTrayIcon shows icon 128 with the given tip and fills data, so adding the same data again
// fails. A tip of up to 126 characters is shown; ModifyTrayTip with 127 still returns true but the
// shown tip stays, and AddTrayIcon with 127 shows the icon without a tip. DeleteTrayIcon succeeds
// once and then fails.
TEST(Tray, TipRuleAndIconRecord) {
    QWidget owner;
    NotifyIconData data;
    std::vector<TrayMouse> clicks;
    AddTrayIcon(
        &owner, [&](int, TrayMouse m) { clicks.push_back(m); }, data, QStringLiteral("Velmora"), kTrayIconId);
    TrayState state = TrayIconState(&owner);
    EXPECT_TRUE(state.visible);
    EXPECT_EQ(state.iconId, 128);
    EXPECT_EQ(state.tip, QStringLiteral("Velmora"));
    EXPECT_FALSE(ShellNotifyIcon(TrayMessage::Add, data)); // already there

    const QString tip126(126, QLatin1Char('a')), tip127(127, QLatin1Char('b'));
    EXPECT_TRUE(ModifyTrayTip(data, tip126));
    EXPECT_EQ(TrayIconState(&owner).tip, tip126);
    EXPECT_TRUE(ModifyTrayTip(data, tip127)); // still sent, the tip is kept
    EXPECT_EQ(TrayIconState(&owner).tip, tip126);
    // The shorter tips apply in turn, leaving the 80-character one.
    ModifyTrayTip(data, QString(120, QLatin1Char('c')));
    ModifyTrayTip(data, QString(80, QLatin1Char('d')));
    EXPECT_EQ(TrayIconState(&owner).tip, QString(80, QLatin1Char('d')));

    EXPECT_TRUE(DeleteTrayIcon(&owner));
    EXPECT_FALSE(TrayIconState(&owner).visible);
    EXPECT_FALSE(DeleteTrayIcon(&owner)); // none left: only the failure

    NotifyIconData longTip;
    AddTrayIcon(&owner, {}, longTip, tip127, kTrayIconId);
    EXPECT_TRUE(TrayIconState(&owner).visible);
    EXPECT_EQ(TrayIconState(&owner).tip, QString());
    EXPECT_TRUE(DeleteTrayIcon(&owner));
}

// While a flash timer runs and TrayBlinkMap maps it to the tray, the icon keeps changing, which
// raises modifications; killing the timer and erasing the entry stops the flashing. Each
// FlashTrayTimerProc step for a mapped timer swaps between iconA and iconB, so two steps bring the
// first back, while a timer missing from the map changes nothing.
TEST(Tray, BlinkingAlternatesTheTwoIcons) {
    QWidget owner;
    CTray tray;
    AddTrayIcon(&owner, {}, tray.data, QStringLiteral("Velmora"), kTrayIconId);
    tray.iconA = 128;
    tray.iconB = 144;
    const int timer = SetTrayFlashTimer(std::chrono::milliseconds(5));
    TrayBlinkMap()[timer] = &tray;
    EXPECT_TRUE(TrayIconState(&owner).flashing);
    const int start = TrayIconState(&owner).modifications;
    EXPECT_TRUE(WaitUntil([&] { return TrayIconState(&owner).modifications >= start + 4; }));
    KillTrayFlashTimer(timer);
    TrayBlinkMap().erase(timer);
    EXPECT_FALSE(TrayIconState(&owner).flashing);

    // Two steps bring the first picture back; a timer without a record changes nothing.
    const int shown = TrayIconState(&owner).iconId;
    // The entry was erased above, so this step leaves the icon as it was.
    FlashTrayTimerProc(timer);
    TrayBlinkMap()[timer] = &tray;
    FlashTrayTimerProc(timer);
    EXPECT_NE(TrayIconState(&owner).iconId, shown);
    FlashTrayTimerProc(timer);
    EXPECT_EQ(TrayIconState(&owner).iconId, shown);
    TrayBlinkMap().erase(timer);
    DeleteTrayIcon(&owner);
}
