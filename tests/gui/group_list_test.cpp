#include "app/VisitorTable.h"
#include "src/HGroupCtrl.h"

#include "TestSupport.h"

#include <QApplication>
#include <QHelpEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <QWheelEvent>
#include <atomic>
#include <gtest/gtest.h>
#include <map>
#include <thread>

using namespace velmora;
using velmora::test::WaitUntil;

namespace {

// An owner window with a group list over (0, 0, 200, height), the way the windows create it.
class ListHost {
public:
    explicit ListHost(int height = 200) {
        owner.resize(300, 300);
        created = list.Create(&owner, QRect(0, 0, 200, height), 0x52000000, QString(), 0);
        owner.show();
        QObject::connect(&list, &CHGroupCtrl::GroupClicked, [this](const GroupNotice& n) {
            clicks.push_back(n);
            selectedWhenNotified = list.GetGroup(n.index) && list.GetGroup(n.index)->IsSelected();
        });
        QObject::connect(&list, &CHGroupCtrl::GroupDoubleClicked,
                         [this](const GroupNotice& n) { doubleClicks.push_back(n); });
        QObject::connect(&list, &CHGroupCtrl::GroupRightClicked, [this](const GroupNotice& n) {
            rightClicks.push_back(n);
            menuOpenedBeforeNotice = menusShown > 0;
        });
        QObject::connect(&list, &CHGroupCtrl::GroupRemoved,
                         [this](const QString& key) { removed.push_back(key); });
    }

    void AddRows(int count, int state = 3) {
        for (int i = 0; i < count; ++i)
            list.AddGroup(QStringLiteral("v%1").arg(i), QStringLiteral("Visitor %1").arg(i), state);
        list.RefreshGroups();
    }

    // Press and release with no move before them, as touch screens and synthetic input deliver.
    void Click(Qt::MouseButton button, QPoint at) {
        QMouseEvent press(QEvent::MouseButtonPress, at, list.mapToGlobal(at), button, button, Qt::NoModifier);
        QApplication::sendEvent(&list, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, list.mapToGlobal(at), button, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(&list, &release);
    }

    void DoubleClick(QPoint at) {
        Click(Qt::LeftButton, at);
        QMouseEvent dbl(QEvent::MouseButtonDblClick, at, list.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                        Qt::NoModifier);
        QApplication::sendEvent(&list, &dbl);
        QMouseEvent release(QEvent::MouseButtonRelease, at, list.mapToGlobal(at), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&list, &release);
    }

    void Wheel(int delta) {
        const QPointF at(50, 50);
        QWheelEvent wheel(at, list.mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(&list, &wheel);
    }

    // A menu that counts its showings and closes itself at once.
    void UseMenu() {
        menu.addAction(QStringLiteral("结束对话"));
        QObject::connect(&menu, &QMenu::aboutToShow, [this] {
            ++menusShown;
            QTimer::singleShot(0, &menu, &QMenu::close);
        });
        list.SetGroupMenu(&menu);
    }

    std::vector<int> SelectedRows() {
        std::vector<int> rows;
        for (int i = 0; i < list.GetGroupCount(); ++i)
            if (list.GetGroup(i)->IsSelected())
                rows.push_back(i);
        return rows;
    }

    QScrollBar* Bar() { return list.findChild<QScrollBar*>(); }

    QWidget owner;
    CHGroupCtrl list;
    QMenu menu;
    bool created = false;
    int menusShown = 0;
    bool selectedWhenNotified = false;
    bool menuOpenedBeforeNotice = false;
    std::vector<GroupNotice> clicks, doubleClicks, rightClicks;
    std::vector<QString> removed;
};

std::vector<QString> Keys(CHGroupCtrl& list) {
    std::vector<QString> keys;
    for (int i = 0; i < list.GetGroupCount(); ++i)
        keys.push_back(list.GetGroup(i)->m_key);
    return keys;
}

// Fills the process-wide visitor table for one test and deletes it afterwards.
class VisitorTableScope {
public:
    explicit VisitorTableScope(const std::map<QString, int>& states) {
        for (const auto& [vid, state] : states) {
            VisitorEvent event;
            event.vid = vid;
            event.state = state;
            CVisitorTable::GetInstance()->AddOrUpdate(event);
        }
    }
    ~VisitorTableScope() { CVisitorTable::Destroy(); }
};

} // namespace

TEST(GroupList, ScrollBarShownOnlyWhenRowsDoNotFit) {
    struct Case {
        int rows;
        int height;
        bool shown;
        int maximum; // total - page + 1
    };
    const Case cases[] = {{10, 200, true, 41}, {8, 200, false, 0}, {8, 192, true, 1}, {0, 200, false, 0}};
    for (const Case& c : cases) {
        ListHost host(c.height);
        ASSERT_TRUE(host.created);
        host.AddRows(c.rows);
        QScrollBar* bar = host.Bar();
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(!bar->isHidden(), c.shown) << c.rows << " rows in " << c.height;
        if (c.shown) {
            EXPECT_EQ(bar->minimum(), 0);
            EXPECT_EQ(bar->maximum(), c.maximum);
            EXPECT_EQ(bar->pageStep(), c.height);
            EXPECT_EQ(bar->geometry(), QRect(184, 0, 16, c.height));
        }
        // The wheel moves 28 pixels a notch, clamped; without a scroll bar it does nothing.
        host.Wheel(-120);
        host.Wheel(-120);
        EXPECT_EQ(host.list.ScrollOffset(), std::min(56, c.maximum));
        EXPECT_EQ(bar->value(), host.list.ScrollOffset());
        host.Wheel(120);
        EXPECT_EQ(host.list.ScrollOffset(), std::max(0, std::min(56, c.maximum) - 28));
    }
}

TEST(GroupList, OffsetSurvivesRefreshAndFollowsTheRows) {
    ListHost host;
    host.AddRows(20); // 480 pixels in 200
    host.Wheel(-120);
    host.Wheel(-120);
    ASSERT_EQ(host.list.ScrollOffset(), 56);
    host.list.RefreshGroups();
    EXPECT_EQ(host.list.ScrollOffset(), 56);
    EXPECT_EQ(host.Bar()->value(), 56);

    // Row 3 starts at 72 - 56 = 16: a click at y 20 hits it.
    host.Click(Qt::LeftButton, QPoint(100, 20));
    ASSERT_EQ(host.clicks.size(), 1u);
    EXPECT_EQ(host.clicks[0].key, QStringLiteral("v3"));

    // The scroll bar's own steps: a line is 28 pixels, a page the list's height.
    host.Bar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(host.list.ScrollOffset(), 84);
    host.Bar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_EQ(host.list.ScrollOffset(), 281);

    // Fewer rows clamp the offset; rows that fit hide the bar and reset it.
    for (int i = 10; i < 20; ++i)
        host.list.RemoveGroup(QStringLiteral("v%1").arg(i));
    EXPECT_EQ(host.list.ScrollOffset(), 41);
    EXPECT_EQ(host.Bar()->value(), 41);
    host.list.RemoveGroup(QStringLiteral("v0"));
    host.list.RemoveGroup(QStringLiteral("v1"));
    EXPECT_TRUE(host.Bar()->isHidden());
    EXPECT_EQ(host.list.ScrollOffset(), 0);
    host.Wheel(-120);
    EXPECT_EQ(host.list.ScrollOffset(), 0);
}

TEST(GroupList, LeftClicksSelectAndNotifyByValue) {
    struct Case {
        QPoint at;
        QString key; // empty: nothing happens
    };
    const Case cases[] = {
        {{10, 36}, QStringLiteral("v1")},  // icon cell
        {{100, 36}, QStringLiteral("v1")}, // caption
        {{190, 60}, QStringLiteral("v2")}, // right of the text
        {{100, 100}, QString()},           // below the rows
    };
    for (const Case& c : cases) {
        ListHost host;
        host.AddRows(3);
        host.list.SelectGroup(0);
        host.Click(Qt::LeftButton, c.at);
        if (c.key.isEmpty()) {
            EXPECT_TRUE(host.clicks.empty());
            EXPECT_EQ(host.SelectedRows(), std::vector<int>{0});
            continue;
        }
        ASSERT_EQ(host.clicks.size(), 1u) << c.at.x() << "," << c.at.y();
        const GroupNotice& n = host.clicks[0];
        const int index = c.key == QStringLiteral("v1") ? 1 : 2;
        EXPECT_EQ(n.index, index);
        EXPECT_EQ(n.key, c.key);
        EXPECT_EQ(n.caption, QStringLiteral("Visitor %1").arg(index));
        EXPECT_EQ(n.state, 3);
        EXPECT_TRUE(host.selectedWhenNotified);
        EXPECT_EQ(host.SelectedRows(), std::vector<int>{index});
    }

    ListHost host;
    host.AddRows(3);
    host.DoubleClick(QPoint(100, 60));
    ASSERT_EQ(host.doubleClicks.size(), 1u);
    EXPECT_EQ(host.doubleClicks[0].key, QStringLiteral("v2"));
    EXPECT_EQ(host.clicks.size(), 2u); // both releases
    host.DoubleClick(QPoint(100, 150));
    EXPECT_EQ(host.doubleClicks.size(), 1u);
    // A notice for a row that is not there goes nowhere.
    EXPECT_EQ(host.list.NotifyGroup(3, WM_GROUP_CLICK), 0);
    EXPECT_EQ(host.list.NotifyGroup(0, WM_GROUP_CLICK), 1);
    EXPECT_EQ(host.clicks.back().key, QStringLiteral("v0"));
}

TEST(GroupList, RightClickNotifiesThenOpensTheMenu) {
    ListHost host;
    host.UseMenu();
    host.Click(Qt::RightButton, QPoint(100, 12)); // no rows: no menu
    EXPECT_EQ(host.menusShown, 0);

    host.AddRows(3);
    host.Click(Qt::RightButton, QPoint(100, 60));
    ASSERT_EQ(host.rightClicks.size(), 1u);
    EXPECT_EQ(host.rightClicks[0].key, QStringLiteral("v2"));
    EXPECT_FALSE(host.menuOpenedBeforeNotice);
    EXPECT_EQ(host.SelectedRows(), std::vector<int>{2});
    EXPECT_EQ(host.menusShown, 1);

    host.Click(Qt::RightButton, QPoint(100, 150)); // below the rows: menu only
    EXPECT_EQ(host.rightClicks.size(), 1u);
    EXPECT_EQ(host.menusShown, 2);
    EXPECT_EQ(host.SelectedRows(), std::vector<int>{2});

    host.list.SetGroupMenu(nullptr);
    host.Click(Qt::RightButton, QPoint(100, 12));
    EXPECT_EQ(host.rightClicks.size(), 2u);
    EXPECT_EQ(host.menusShown, 2);
}

TEST(GroupList, ToolTipShowsTheKeyOverTheText) {
    ListHost host;
    host.AddRows(2);
    host.list.AddGroup(QStringLiteral("<b>x</b>"), QString(), 3);
    host.list.RefreshGroups();
    host.list.grab(); // the tools are laid down while painting

    auto help = [&](QPoint at) {
        QHelpEvent e(QEvent::ToolTip, at, host.list.mapToGlobal(at));
        QApplication::sendEvent(&host.list, &e);
    };
    help(QPoint(100, 36));
    ASSERT_TRUE(WaitUntil([] { return QToolTip::isVisible(); }));
    EXPECT_EQ(QToolTip::text(), QStringLiteral("v1"));

    help(QPoint(20, 36)); // over the row, left of the text
    EXPECT_TRUE(WaitUntil([] { return !QToolTip::isVisible(); }));
    help(QPoint(100, 150)); // below the rows
    EXPECT_FALSE(QToolTip::isVisible());

    help(QPoint(100, 60)); // a key with markup is shown as it is
    ASSERT_TRUE(WaitUntil([] { return QToolTip::isVisible(); }));
    EXPECT_TRUE(QToolTip::text().contains(QStringLiteral("&lt;b&gt;x&lt;/b&gt;")));
    QToolTip::hideText();
}

TEST(GroupList, PaintsBandIconAndBackground) {
    QTemporaryDir dir;
    const QString redPath = dir.filePath(QStringLiteral("red.png"));
    QImage red(16, 16, QImage::Format_ARGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(redPath));
    CHImageList icons;
    for (int i = 0; i < 4; ++i)
        icons.AddIcon(i == 3 ? redPath : dir.filePath(QStringLiteral("none.png")));

    ListHost host;
    host.list.SetRowIcons(&icons);
    host.AddRows(2);                                        // state 3: the red icon
    host.list.AddGroup(QStringLiteral("v2"), QString(), 7); // no icon for state 7
    host.list.SelectGroup(1);
    host.list.RefreshGroups();
    const QImage image = host.list.grab().toImage();

    EXPECT_EQ(image.pixelColor(30, 36), QColor(54, 141, 205)); // the band of row 1
    EXPECT_EQ(image.pixelColor(180, 36), QColor(54, 141, 205));
    EXPECT_GE(image.pixelColor(30, 12).red(), 250); // unselected row: the white background
    EXPECT_GE(image.pixelColor(30, 150).blue(), 250);
    // The icon is stretched over (6, y+1)-(28, y+23).
    EXPECT_EQ(image.pixelColor(6, 1), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(27, 22), QColor(Qt::red));
    EXPECT_NE(image.pixelColor(28, 12), QColor(Qt::red));
    EXPECT_NE(image.pixelColor(5, 12), QColor(Qt::red));
    EXPECT_NE(image.pixelColor(15, 60), QColor(Qt::red));
}

// On a screen of two pixels per unit the rows are drawn with all of them: a buffer made at the
// logical size and scaled up would repeat every pixel in 2x2 blocks.
TEST(GroupList, DrawsAtTheDevicePixelRatio) {
    ListHost host;
    host.list.AddGroup(QStringLiteral("v0"), QStringLiteral("Visitor 0 with a caption"), 3);
    host.list.RefreshGroups();
    QImage image(host.list.size() * 2, QImage::Format_ARGB32);
    image.setDevicePixelRatio(2);
    image.fill(Qt::white);
    host.list.render(&image);

    int blocks = 0, detailed = 0; // 2x2 blocks of the text area, and those whose pixels differ
    for (int y = 0; y < 48; y += 2) {
        for (int x = 80; x < 400; x += 2) {
            const QRgb p = image.pixel(x, y);
            ++blocks;
            if (image.pixel(x + 1, y) != p || image.pixel(x, y + 1) != p || image.pixel(x + 1, y + 1) != p)
                ++detailed;
        }
    }
    EXPECT_GT(detailed, blocks / 50) << detailed << " of " << blocks;
}

TEST(GroupList, CaptionPrefixes) {
    struct Case {
        int state;
        const char* caption;
        const char* shown;
    };
    const Case cases[] = {
        {0, "", "[对话] 1234567890123"}, {1, "Ann", "[结束] Ann"}, {2, "Ann", "[新消息] Ann"},
        {3, "", "1234567890123"},        {-1, "Ann", "Ann"},       {100, "%1 %s", "%1 %s"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GroupDisplayText(c.state, QStringLiteral("1234567890123"), QString::fromUtf8(c.caption)),
                  QString::fromUtf8(c.shown));
}

TEST(GroupList, KeyedOperationsActOnTheFirstRow) {
    ListHost host;
    for (const char* key : {"a", "b", "a"})
        host.list.AddGroup(QString::fromLatin1(key), QString(), 3);
    host.list.RefreshGroups();

    EXPECT_EQ(host.list.FindGroupIndex(QStringLiteral("a")), 0);
    EXPECT_EQ(host.list.FindGroupIndex(QStringLiteral("A")), -1);
    EXPECT_EQ(host.list.SetGroupCaption(QStringLiteral("a"), QStringLiteral("Ann")), 1);
    EXPECT_EQ(host.list.SetGroupState(QStringLiteral("a"), 2), 1);
    EXPECT_EQ(host.list.GetGroup(0)->m_caption, QStringLiteral("Ann"));
    EXPECT_EQ(host.list.GetGroup(0)->m_state, 2);
    EXPECT_EQ(host.list.GetGroup(2)->m_caption, QString());
    EXPECT_EQ(host.list.GetGroup(2)->m_state, 3);

    EXPECT_EQ(host.list.SelectGroupByKey(QStringLiteral("a")), 1);
    EXPECT_EQ(host.SelectedRows(), (std::vector<int>{0, 2}));
    EXPECT_EQ(host.list.SelectGroup(3), 0);
    EXPECT_EQ(host.SelectedRows(), (std::vector<int>{0, 2}));

    EXPECT_EQ(host.list.RemoveGroup(QStringLiteral("a")), 1);
    EXPECT_EQ(Keys(host.list), (std::vector<QString>{QStringLiteral("b"), QStringLiteral("a")}));
    EXPECT_EQ(host.list.RemoveGroup(QStringLiteral("zz")), 0);
    EXPECT_EQ(host.list.SetGroupCaption(QStringLiteral("zz"), QStringLiteral("x")), 0);
    EXPECT_EQ(host.list.SetGroupState(QStringLiteral("zz"), 1), 0);
    EXPECT_EQ(host.list.GetGroup(2), nullptr);
    EXPECT_EQ(host.list.GetGroup(-1), nullptr);
}

TEST(GroupList, SweepRemovesEndedRowsWithOneNoticeEach) {
    // Row i has key "k<i>" and the visitor state below; the three 4, 5, 0 in a row test that the
    // row moving into a removed row's place is examined too.
    const int states[] = {1, 3, 6, 4, 5, 0, 7, 8, 9, 10, 11, 100, 110, -1, 2, 12};
    std::map<QString, int> table;
    ListHost host;
    for (int i = 0; i < static_cast<int>(std::size(states)); ++i) {
        const QString key = QStringLiteral("k%1").arg(i);
        if (states[i] != -1)
            table[key] = states[i];
        host.list.AddGroup(key, QString(), 0);
    }
    host.list.RefreshGroups();
    VisitorTableScope scope(table);

    host.list.RemoveEndedGroups();
    std::vector<QString> expectedKept;
    std::vector<QString> expectedRemoved;
    for (int i = 0; i < static_cast<int>(std::size(states)); ++i) {
        const bool ended = states[i] == 0 || states[i] == 1 || states[i] == 2 || states[i] == 4 ||
                           states[i] == 5 || states[i] == 12;
        (ended ? expectedRemoved : expectedKept).push_back(QStringLiteral("k%1").arg(i));
    }
    EXPECT_EQ(Keys(host.list), expectedKept);
    EXPECT_TRUE(host.removed.empty()); // posted: the receiver runs after the sweep
    QApplication::processEvents();
    EXPECT_EQ(host.removed, expectedRemoved);

    host.list.RemoveEndedGroups(); // nothing left to remove, nothing more announced
    QApplication::processEvents();
    EXPECT_EQ(host.removed.size(), expectedRemoved.size());
    EXPECT_EQ(Keys(host.list), expectedKept);
}

// Worker threads add, change and remove rows while the agent clicks and the list paints; every
// change is carried out on the UI thread, so the receivers' notices never see a freed row.
TEST(GroupList, RowChangesFromWorkersWhileClicking) {
    ListHost host;
    host.AddRows(3);
    std::map<QString, int> table;
    for (int i = 0; i < 400; ++i)
        table[QStringLiteral("w%1").arg(i)] = 3;
    VisitorTableScope scope(table);
    QObject::connect(&host.list, &CHGroupCtrl::GroupClicked, [&host](const GroupNotice& n) {
        host.list.SetGroupCaption(n.key, QStringLiteral("seen ") + n.key);
        host.list.RemoveGroup(n.key);
        EXPECT_FALSE(n.key.isEmpty());
    });

    std::atomic<bool> done{false};
    std::thread worker([&] {
        for (int i = 0; i < 400; ++i) {
            const QString key = QStringLiteral("w%1").arg(i);
            host.list.AddGroup(key, QStringLiteral("Worker %1").arg(i), 0);
            host.list.SetGroupState(key, 2);
            host.list.SetGroupCaption(key, QStringLiteral("Caption %1").arg(i));
            if (i % 7 == 0)
                host.list.RemoveGroup(key);
            if (i % 5 == 4) // the visitor's conversation ends: the table changes under the sweeps
                CVisitorTable::GetInstance()->SetState(key, 4);
            if (i % 50 == 0)
                host.list.RemoveEndedGroups();
            host.list.GetGroupCount();
            host.list.FindGroupIndex(key);
            if (i % 20 == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        host.list.RefreshGroups();
        done = true;
    });
    while (!done) {
        host.Click(Qt::LeftButton, QPoint(100, 12));
        host.Click(Qt::RightButton, QPoint(100, 36));
        host.list.RemoveEndedGroups();
        host.list.grab();
        QApplication::processEvents();
    }
    worker.join();
    QApplication::processEvents();
    host.list.RemoveEndedGroups();

    // The worker's own changes arrived whole and in order: every surviving worker row has its
    // caption and state.
    for (int i = 0; i < host.list.GetGroupCount(); ++i) {
        const CHGroup* g = host.list.GetGroup(i);
        if (!g->m_key.startsWith(QLatin1Char('w')))
            continue;
        const int n = g->m_key.mid(1).toInt();
        EXPECT_NE(n % 7, 0) << g->m_key.toStdString();
        EXPECT_NE(n % 5, 4) << g->m_key.toStdString(); // swept after the worker's last change
        EXPECT_EQ(g->m_caption, QStringLiteral("Caption %1").arg(n));
        EXPECT_EQ(g->m_state, 2);
    }
    EXPECT_FALSE(host.clicks.empty());
}
