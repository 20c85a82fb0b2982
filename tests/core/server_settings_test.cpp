/*
 * Checks that the server settings are read from ini/System.ini under a test program folder on
 * every call, and that SaveIms rewrites only the ip and port lines of the [ims] section. It also
 * checks that SaveIms adds missing keys, sections or the file itself, and that a failed save
 * leaves the disk as it was. Host names are checked to resolve to dotted addresses. The connect
 * status texts are checked, along with which of them hide.
 */
#include "app/ServerSettings.h"
#include "app/SignInTexts.h"

#include "QtPrinters.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace velmora;
using velmora::test::ProgramFolder;
using velmora::test::ReadAll;
using velmora::test::WriteAll;

namespace {

class ServerSettingsTest : public ::testing::Test {
protected:
    // Every ServerSettings call in these tests reads or writes the file at this path, so writing
    // here is how a test sets up what the next call sees.
    QString Ini() const { return folder.File(QStringLiteral("ini/System.ini")); }
    ProgramFolder folder;
};

TEST_F(ServerSettingsTest, EveryReadSeesTheFileAsItIsNow) {
    // With no file yet, a read gives an empty string, not an error.
    EXPECT_EQ(ServerSettings::ImsIp(), QString());
    WriteAll(Ini(), "[IMS]\r\n IP = host.example \r\nport=9000\r\n[url]\r\nregister=http://r\r\n"
                    "forget=http://f\r\ninformation=http://i\r\n");
    // Section and key names match without regard to case ("[IMS]", "IP" against "[ims]", "ip"),
    // and spaces around the key and the value are trimmed.
    EXPECT_EQ(ServerSettings::ImsIp(), QStringLiteral("host.example"));
    EXPECT_EQ(ServerSettings::ImsPort(), QStringLiteral("9000"));
    EXPECT_EQ(ServerSettings::Url(QStringLiteral("register")), QStringLiteral("http://r"));
    EXPECT_EQ(ServerSettings::Url(QStringLiteral("forget")), QStringLiteral("http://f"));
    EXPECT_EQ(ServerSettings::Url(QStringLiteral("information")), QStringLiteral("http://i"));
    WriteAll(Ini(), "[ims]\nip=" + QByteArray(300, 'a') + "\n");
    // A 300-byte value comes back as 259 characters, so a read is cut at that length. The port
    // read that follows is empty, which shows the earlier file's values are not kept between
    // calls.
    EXPECT_EQ(ServerSettings::ImsIp(), QString(259, u'a'));
    EXPECT_EQ(ServerSettings::ImsPort(), QString());
}

TEST_F(ServerSettingsTest, SavingChangesOnlyTheTwoLines) {
    // A UTF-8 comment (not CP936), odd spacing and line ends: all kept as they are.
    const QByteArray before =
        "; \xE6\xB3\xA8\xE9\x87\x8A utf-8\r\n[ims]\r\nip = old.host\r\n  Port=1\r\nx = y \n"
        "\r\n[url]\r\nregister=r\r\n[platform]\r\ncodepage=CP936";
    WriteAll(Ini(), before);
    QFile::setPermissions(Ini(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup);
    // SaveIms writes "ip=" and "port=" in lower case with no spaces, whatever spacing or case the
    // old lines had. Every other byte is kept: the UTF-8 comment, the bare "\n" after "x = y " and
    // the unterminated last line.
    ASSERT_TRUE(ServerSettings::SaveIms(QStringLiteral("10.0.0.9"), QStringLiteral("9100")));
    QByteArray expected = before;
    expected.replace("ip = old.host", "ip=10.0.0.9").replace("  Port=1", "port=9100");
    EXPECT_EQ(ReadAll(Ini()), expected);
    // The owner and group bits set before the save survive it. ReadUser and WriteUser also appear
    // because the current user owns the file.
    EXPECT_EQ(QFile::permissions(Ini()), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                             QFileDevice::ReadGroup | QFileDevice::ReadUser |
                                             QFileDevice::WriteUser);

    // An empty address writes "ip=".
    ASSERT_TRUE(ServerSettings::SaveIms(QString(), QStringLiteral("9100")));
    // Reading "ip=" back gives an empty address.
    EXPECT_EQ(ReadAll(Ini()), QByteArray(expected).replace("ip=10.0.0.9", "ip="));
    EXPECT_EQ(ServerSettings::ImsIp(), QString());
}

TEST_F(ServerSettingsTest, MissingKeysSectionsAndFilesAreAdded) {
    const struct {
        const char* label;
        QByteArray before;
        QByteArray after;
    } cases[] = {
        {"no keys", "[ims]\nother=1\n\n[url]\n", "[ims]\nother=1\nip=h\nport=7\n\n[url]\n"},
        {"no section", "[url]\r\nregister=", "[url]\r\nregister=\r\n[ims]\r\nip=h\r\nport=7\r\n"},
        {"empty file", "", "[ims]\r\nip=h\r\nport=7\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        WriteAll(Ini(), c.before);
        ASSERT_TRUE(ServerSettings::SaveIms(QStringLiteral("h"), QStringLiteral("7")));
        EXPECT_EQ(ReadAll(Ini()), c.after);
    }
    QFile::remove(Ini());
    // A missing file is created with the same content as the empty-file case.
    ASSERT_TRUE(ServerSettings::SaveIms(QStringLiteral("h"), QStringLiteral("7")));
    EXPECT_EQ(ReadAll(Ini()), QByteArray("[ims]\r\nip=h\r\nport=7\r\n"));
}

TEST_F(ServerSettingsTest, AFileThatCannotBeWrittenStaysAsItWas) {
    // A folder in the file's place.
    QDir().mkpath(Ini());
    // A folder standing where the file should be makes the save fail, and the folder is left in
    // place.
    EXPECT_FALSE(ServerSettings::SaveIms(QStringLiteral("h"), QStringLiteral("7")));
    EXPECT_TRUE(QFileInfo(Ini()).isDir());
    // No ini folder at all: nothing is created.
    QDir(folder.File(QStringLiteral("ini"))).removeRecursively();
    // With the ini folder gone, the save fails and the folder is not made again.
    EXPECT_FALSE(ServerSettings::SaveIms(QStringLiteral("h"), QStringLiteral("7")));
    EXPECT_FALSE(QFileInfo::exists(folder.File(QStringLiteral("ini"))));
}

TEST(ServerSettings, HostNamesResolveToDottedAddresses) {
    EXPECT_EQ(ResolveHostIp(QStringLiteral("127.0.0.2")), QStringLiteral("127.0.0.2"));
    // The "localhost" case needs the machine's resolver to map that name to 127.0.0.1.
    EXPECT_EQ(ResolveHostIp(QStringLiteral("localhost")), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(ResolveHostIp(QString()), QString());
}

// Only statuses 0 and 1 hide. Values past the table, 9 and -1, give an empty text and do not hide.
TEST(ConnectStatus, TextsAndWhichHide) {
    const struct {
        int status;
        const char16_t* text;
        bool hides;
    } cases[] = {
        {0, u"正在连接服务器，请耐心等候....", true},
        {1, u"登录成功", true},
        {2, u"机构\\工号\\密码错误，登录失败", false},
        {3, u"非常抱歉，连接IMS服务器超时，登录失败", false},
        {4, u"非常抱歉，连接WEB服务器超时，登录失败", false},
        {5, u"取消登录，登录失败", false},
        {6, u"该客服账号已经停用", false},
        {7, u"很抱歉，因目前Velmora版本太低暂停使用，请升级新版本，具体可以点击详情", false},
        {8, u"机构\\工号\\密码过长，登录失败", false},
        {9, u"", false},
        {-1, u"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ConnectStatusText(c.status), QString::fromUtf16(c.text)) << c.status;
        EXPECT_EQ(ConnectStatusHides(c.status), c.hides) << c.status;
    }
    // The text shown before any status arrives differs from status 0's text.
    EXPECT_NE(ConnectInitialText(), ConnectStatusText(0));
}

} // namespace
