/*
 * Tests the login.xml store (LoginXml::Write and LoginXml::Read) against files in several
 * encodings and shapes, and the sealing of the password with DataProtector. Each case first writes
 * raw bytes into the file, then calls Write or Read, and checks either the bytes on disk or the
 * RememberedLogin that comes back. The fixture gives every test its own UserKeyScope and
 * ProgramFolder, so keys and files never carry over between tests. Write only edits a file that
 * already loads: a missing or broken file is left as it is.
 */
#include "app/Helpers.h"
#include "app/LoginXml.h"
#include "platform/AnsiCodec.h"
#include "platform/DataProtector.h"

#include "QtPrinters.h"
#include "TestSupport.h"
#include "UserKeyScope.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>
#include <gtest/gtest.h>

using namespace velmora;
using velmora::test::ProgramFolder;
using velmora::test::ReadAll;
using velmora::test::UserKeyScope;
using velmora::test::WriteAll;

namespace {

// Builds UTF-16LE with no BOM, low byte first, one QChar (a UTF-16 unit) at a time. For example
// '<' (0x003C) becomes 3C 00. Cases add the "\xFF\xFE" BOM themselves where they need it.
QByteArray Utf16LE(const QString& text) {
    QByteArray out;
    for (const QChar c : text)
        out.append(static_cast<char>(c.unicode() & 0xFF)).append(static_cast<char>(c.unicode() >> 8));
    return out;
}

class LoginXmlTest : public ::testing::Test {
protected:
    QString FilePath() const { return folder.File(QStringLiteral("xml/login.xml")); }
    QByteArray FileBytes() const { return ReadAll(FilePath()); }

    UserKeyScope key;
    ProgramFolder folder;
};

// The password holds &, " and < > so that neither the clear text nor its XML-escaped form can
// appear in the file. The org id is non-ASCII, so every encoding has to carry it. remember is 1,
// so a password is stored at all.
const RememberedLogin kLogin{QStringLiteral("机构7"), QStringLiteral("8001"), QStringLiteral("密码&\"<pw>"),
                             1, 1};

TEST_F(LoginXmlTest, RoundTripsInTheFilesOwnEncodingWithoutTheClearPassword) {
    // bytes seeds the file. decode turns the written file back into text, except in the gbk case,
    // which goes through AnsiToWide and ignores decode.
    const struct {
        const char* label;
        QByteArray bytes;
        QByteArray prefix; // what the written file still starts with
        QStringDecoder::Encoding decode;
        bool gbk = false;
    } cases[] = {
        {"utf-8", "<default/>\n", "<default ", QStringDecoder::Utf8},
        {"utf-8 bom", "\xEF\xBB\xBF<default/>", "\xEF\xBB\xBF<default ", QStringDecoder::Utf8},
        {"utf-16le bom", "\xFF\xFE" + Utf16LE(QStringLiteral("<default/>")),
         "\xFF\xFE" + Utf16LE(QStringLiteral("<default ")), QStringDecoder::Utf16LE},
        {"gbk", "<?xml version=\"1.0\" encoding=\"GBK\"?>\n<default/>",
         "<?xml version=\"1.0\" encoding=\"GBK\"?>\n<default ", QStringDecoder::Utf8, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        WriteAll(FilePath(), c.bytes);
        ASSERT_TRUE(LoginXml::Write(kLogin));
        const QByteArray written = FileBytes();
        EXPECT_TRUE(written.startsWith(c.prefix)) << written.toStdString();
        const QString text = c.gbk ? AnsiToWide(written) : QString(QStringDecoder(c.decode)(written));
        EXPECT_TRUE(text.contains(QStringLiteral("orgid=\"机构7\" username=\"8001\" passwd=\"")));
        EXPECT_TRUE(text.contains(QStringLiteral("\" re_passwd=\"1\" auto=\"1\"")));
        // None of the password's clear forms (UTF-8, UTF-16LE, ANSI, or the escaped tail) may
        // occur in the bytes. The Read below still returns the password, so what is stored is a
        // sealed form that opens under this test's key.
        for (const QByteArray& clear : {kLogin.password.toUtf8(), Utf16LE(kLogin.password),
                                        WideToAnsi(kLogin.password), QByteArray("&lt;pw&gt;")})
            EXPECT_FALSE(written.contains(clear));

        const std::optional<RememberedLogin> read = LoginXml::Read();
        ASSERT_TRUE(read);
        EXPECT_EQ(read->orgId, kLogin.orgId);
        EXPECT_EQ(read->agentNo, kLogin.agentNo);
        EXPECT_EQ(read->password, kLogin.password);
        EXPECT_EQ(read->remember, 1);
        EXPECT_EQ(read->autoLogin, 1);
    }
}

TEST_F(LoginXmlTest, NotRememberedLeavesThePasswordEmptyAndReplacesEarlierValues) {
    // The expected bytes show how Write edits the element. Existing attributes (orgid, auto) keep
    // their places, unknown ones (extra) are kept, and new ones are added at the end. The second
    // Write, with remember 0, blanks the sealed passwd left by the first.
    WriteAll(FilePath(), "<default orgid=\"old\" auto=\"1\" extra=\"kept\"/>");
    ASSERT_TRUE(LoginXml::Write(kLogin));
    ASSERT_TRUE(LoginXml::Write({QStringLiteral("9"), QStringLiteral("77"), QStringLiteral("pw"), 0, 0}));
    EXPECT_EQ(FileBytes(),
              QByteArray("<default orgid=\"9\" auto=\"0\" extra=\"kept\" username=\"77\" passwd=\"\" "
                         "re_passwd=\"0\"/>"));
    const std::optional<RememberedLogin> read = LoginXml::Read();
    ASSERT_TRUE(read);
    EXPECT_EQ(read->password, QString());
    EXPECT_EQ(read->remember, 0);
}

// re_passwd "1abc" and auto " 1" both read as 1, the way WtoiText parses: leading blanks are
// skipped and parsing stops at the first non-digit.
TEST_F(LoginXmlTest, ReadTakesFlagsLikeWtoiAClearPasswordAsItIsAndForgetsOneThatDoesNotOpen) {
    WriteAll(FilePath(),
             "<default orgid=\"1\" username=\"2\" passwd=\"not sealed\" re_passwd=\"1abc\" auto=\" 1\"/>");
    std::optional<RememberedLogin> read = LoginXml::Read();
    ASSERT_TRUE(read);
    EXPECT_EQ(read->password, QStringLiteral("not sealed"));
    EXPECT_EQ(read->remember, 1);
    EXPECT_EQ(read->autoLogin, 1);

    // Sealed under another user's key, or under this user's key that was deleted since: forgotten, never
    // sent as the password. Texts that are not in the sealed form (even Base64 ones) are clear passwords.
    std::optional<QString> foreign;
    {
        UserKeyScope other;
        foreign = DataProtector::ProtectText(QStringLiteral("pw"));
    }
    // Sealed under this test's key, then made unopenable by deleting the key file. The foreign
    // text was sealed under the other scope, which has already ended.
    const std::optional<QString> ownSealed = DataProtector::ProtectText(QStringLiteral("pw"));
    ASSERT_TRUE(ownSealed);
    ASSERT_TRUE(QFile::remove(DataProtector::KeyFilePath()));
    ASSERT_TRUE(foreign);
    const struct {
        QString stored;
        QString password;
    } cases[] = {
        {*foreign, QString()},
        {*ownSealed, QString()},
        {QStringLiteral("demo123"), QStringLiteral("demo123")},
        {QStringLiteral("YWJjZA=="), QStringLiteral("YWJjZA==")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.toStdString());
        WriteAll(FilePath(), "<default orgid=\"1\" passwd=\"" + c.stored.toLatin1() + "\" re_passwd=\"1\"/>");
        read = LoginXml::Read();
        ASSERT_TRUE(read);
        EXPECT_EQ(read->password, c.password);
        EXPECT_EQ(read->orgId, QStringLiteral("1"));
        EXPECT_EQ(read->remember, 1);
    }
}

// Covers the WtoiText rules one case each: leading whitespace, a sign, trailing junk, no hex
// ("0x1" stops at 'x'), and overflow clamped to the int limits.
TEST(LoginXmlFlags, ReadLikeWtoi) {
    const struct {
        const char* text;
        int value;
    } cases[] = {{"1", 1},
                 {"1abc", 1},
                 {" \t2", 2},
                 {"+3", 3},
                 {"-1", -1},
                 {"", 0},
                 {"abc", 0},
                 {"0x1", 0},
                 {"9999999999", 2147483647},
                 {"-9999999999", -2147483647 - 1}};
    for (const auto& c : cases)
        EXPECT_EQ(WtoiText(QString::fromLatin1(c.text)), c.value) << c.text;
}

// A file that does not load gives no login, and Write returns false without touching a byte. A
// missing file stays missing instead of being created.
TEST_F(LoginXmlTest, UnloadableFilesAreNeitherReadNorChanged) {
    const QByteArray cases[] = {
        "<default/><default/>",  // two roots
        "<default orgid=\"1\">", // syntax error
        "",                      // no root
    };
    for (const QByteArray& bytes : cases) {
        SCOPED_TRACE(bytes.toStdString());
        WriteAll(FilePath(), bytes);
        EXPECT_FALSE(LoginXml::Read());
        EXPECT_FALSE(LoginXml::Write(kLogin));
        EXPECT_EQ(FileBytes(), bytes);
    }
    QFile::remove(FilePath());
    EXPECT_FALSE(LoginXml::Read());
    EXPECT_FALSE(LoginXml::Write(kLogin));
    EXPECT_FALSE(QFile::exists(FilePath()));
}

// The file loads but its root is not default, so Read fails. Write then puts a fresh default root
// in place of the old one, keeping the BOM, the declaration and the CRLF before it, and drops the
// old element with its child.
TEST_F(LoginXmlTest, AForeignRootIsReplacedByAFreshDefault) {
    WriteAll(FilePath(), "\xEF\xBB\xBF<?xml version=\"1.0\"?>\r\n<login orgid=\"x\"><a/></login>\r\n");
    EXPECT_FALSE(LoginXml::Read());
    ASSERT_TRUE(LoginXml::Write(kLogin));
    const QByteArray written = FileBytes();
    EXPECT_TRUE(written.startsWith("\xEF\xBB\xBF<?xml version=\"1.0\"?>\r\n<default orgid="))
        << written.toStdString();
    EXPECT_FALSE(written.contains("login"));
    const std::optional<RememberedLogin> read = LoginXml::Read();
    ASSERT_TRUE(read);
    EXPECT_EQ(read->password, kLogin.password);
}

} // namespace
