/*
 * Renders the sign-in, connecting and server-settings windows, saves each as a picture and checks
 * its pixels. The checks look for a bluish title band, dark text inside labels, edits and buttons,
 * and buttons placed inside the bottom strip of the background. StripLine finds where that strip
 * begins by scanning down column 5 from row 201, and ExpectInBottomStrip then needs every given
 * button to start below that row. The font check first confirms the point font resolves to a
 * family with Simplified Chinese support.
 */
#include "app/SignInTexts.h"
#include "controls/Fonts.h"
#include "controls/SkinButton.h"
#include "windows/DlgConnect.h"
#include "windows/DlgLogin.h"
#include "windows/DlgNetSet.h"

#include "Screenshot.h"
#include "SignInFixture.h"

#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

using namespace velmora;
using namespace std::chrono_literals;
using velmora::test::DarkPixels;
using velmora::test::SignInFixture;

namespace {

// Blue must beat red by more than 60 and exceed 150: (40, 90, 220) passes, (170, 150, 220) fails
// because 220 is not above 230.
bool Bluish(const QImage& img, QPoint at) {
    const QColor c = img.pixelColor(at);
    return c.blue() > c.red() + 60 && c.blue() > 150;
}

// The line above the bottom strip of the windows' background picture: the first row, below the
// edits, whose colour at the left differs from the panel's.
int StripLine(const QImage& shot) {
    // Row 200 at x=5 is taken as the panel colour; when no later row differs the image height
    // comes back, which fails the caller's first check.
    const QColor panel = shot.pixelColor(5, 200);
    for (int y = 201; y < shot.height(); ++y)
        if (shot.pixelColor(5, y) != panel)
            return y;
    return shot.height();
}

// Every button lies wholly inside the bottom strip, under its line.
void ExpectInBottomStrip(const QImage& shot, std::initializer_list<QWidget*> buttons) {
    const int line = StripLine(shot);
    EXPECT_LT(line, shot.height() - 30);
    for (QWidget* button : buttons) {
        const QRect r = button->geometry();
        EXPECT_GT(r.top(), line) << button->objectName().toStdString() << " " << r.top();
        // bottom() is the last row a button covers, so it must end before the image's last row.
        EXPECT_LT(r.bottom(), shot.height() - 1) << r.bottom();
    }
}

// Shows the window, saves it as <name>.png in the program folder and returns the picture.
QImage Shoot(QWidget& window, const QString& name) {
    const QImage shot = test::ShowAndSaveScreenshot(window, name, 30);
    // The logical size 377x271 is scaled by the device pixel ratio, so at ratio 2 the picture is
    // 754x542.
    EXPECT_EQ(shot.size(), QSize(377, 271) * shot.devicePixelRatio());
    return shot;
}

using SignInScreenshots = SignInFixture;

TEST_F(SignInScreenshots, WindowsDrawTheirPicturesAndChineseText) {
    const QFont font = MakePointFont(QStringLiteral("宋体"), 90);
    EXPECT_TRUE(
        QFontDatabase::writingSystems(ResolvedFamily(font)).contains(QFontDatabase::SimplifiedChinese));

    // The one-hour second interval keeps a remembered automatic sign-in from firing while the shot
    // is taken.
    CDlgLogin login(&host, nullptr, {0ms, std::chrono::hours(1)});
    login.OrgEdit()->setText(QStringLiteral("机构1"));
    login.AgentEdit()->setText(QStringLiteral("8001"));
    login.PasswordEdit()->setText(QStringLiteral("secret"));
    const QImage loginShot = Shoot(login, QStringLiteral("signin_window"));
    EXPECT_TRUE(Bluish(loginShot, QPoint(200, 40))); // the picture's title band
    EXPECT_TRUE(
        Bluish(loginShot, login.LoginButton()->geometry().center() + QPoint(-25, 0))); // sign-in button
    EXPECT_GT(DarkPixels(loginShot, QRect(55, 105, 40, 20)), 20);                      // "机构："
    EXPECT_GT(DarkPixels(loginShot, login.OrgEdit()->geometry()), 20);                 // "机构1"
    EXPECT_GT(DarkPixels(loginShot, login.NetSetButton()->geometry()), 30);            // "网络设置"
    ExpectInBottomStrip(loginShot, {login.LoginButton(), login.NetSetButton()});

    CDlgConnect connect(&host);
    // A status is set so the label has text to draw.
    connect.SetStatus(ConnectWrongAccount);
    const QImage connectShot = Shoot(connect, QStringLiteral("connect_window"));
    EXPECT_TRUE(Bluish(connectShot, QPoint(200, 40)));
    EXPECT_GT(DarkPixels(connectShot, connect.StatusLabel()->geometry()), 80);
    EXPECT_GT(DarkPixels(connectShot, connect.CancelButton()->geometry()), 20); // "取消"

    CDlgNetSet netSet;
    const QImage netSetShot = Shoot(netSet, QStringLiteral("net_set_window"));
    EXPECT_TRUE(Bluish(netSetShot, QPoint(200, 40)));
    EXPECT_GT(DarkPixels(netSetShot, QRect(60, 120, 85, 20)), 40); // "服务器地址："
    EXPECT_GT(DarkPixels(netSetShot, netSet.AddressEdit()->geometry()), 20);
    EXPECT_GT(DarkPixels(netSetShot, netSet.OkButton()->geometry()), 20); // "确定"
    ExpectInBottomStrip(netSetShot, {netSet.OkButton(), netSet.CancelButton()});
}

} // namespace
