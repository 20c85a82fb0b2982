/*
 * Unit tests for the small platform and application helpers: GUID and date strings, the clock, the
 * ANSI code-page conversion, the ini reader and writer, the log file, copying a template file,
 * session texts and path joining. Tests that touch files work inside a fresh ProgramFolder. Tests
 * that need a fixed time install a ManualClock through ClockScope, so the date helpers and the log
 * stamps read that clock.
 */
#include "app/Clock.h"
#include "app/Helpers.h"
#include "app/LogFile.h"
#include "app/ServerSettings.h"
#include "app/Session.h"
#include "platform/AnsiCodec.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <ctime>
#include <gtest/gtest.h>
#include <thread>

using namespace velmora;
using velmora::test::ClockScope;
using velmora::test::ProgramFolder;
using velmora::test::ReadAll;
using velmora::test::WriteAll;

// Two GUIDs must differ, and each must have the 8-4-4-4-12 hex layout, 36 characters with the
// hyphens.
TEST(Helpers, GuidForm) {
    const QString a = NewGuidString();
    const QString b = NewGuidString();
    EXPECT_NE(a, b);
    const QRegularExpression form(
        QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9a-f]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    for (const QString& g : {a, b}) {
        EXPECT_EQ(g.size(), 36);
        EXPECT_TRUE(form.match(g).hasMatch()) << g.toStdString();
    }
}

// The date strings drop the leading zero from month and day, while times and GetTimeStamp keep two
// digits. So 9:05 on 7 May gives "2013-5-7 09:05:00" but a timestamp of "2013-05-07 09:05:00".
TEST(Helpers, DatesWithoutPadding) {
    ManualClock clock(QDateTime(QDate(2013, 5, 7), QTime(9, 5, 0)));
    ClockScope scope(clock);
    EXPECT_EQ(GetDateString(), QStringLiteral("2013-5-7"));
    EXPECT_EQ(GetTimeString(), QStringLiteral("09:05:00"));
    EXPECT_EQ(GetDateTimeString(), QStringLiteral("2013-5-7 09:05:00"));
    EXPECT_EQ(GetTimeStamp(clock.LocalNow()), QStringLiteral("2013-05-07 09:05:00"));
    clock.SetLocalNow(QDateTime(QDate(2024, 12, 31), QTime(23, 59, 59)));
    EXPECT_EQ(GetDateTimeString(), QStringLiteral("2024-12-31 23:59:59"));
}

// The system clock's local time is the zone's, also for zones ahead of or behind UTC by odd amounts.
TEST(Clock, LocalNowIsTheLocalTimeOfTheZone) {
    // TZ is saved here and restored at the end, so later tests see the zone they started with.
    const QByteArray saved = qgetenv("TZ");
    const bool hadZone = qEnvironmentVariableIsSet("TZ");
    struct Case {
        const char* zone;
        int offset;
    };
    // POSIX TZ signs run opposite to UTC offsets: CST-8 is 8 hours ahead (28800 s), and NST+3:30
    // is 3.5 hours behind (-12600 s).
    for (const Case& c : {Case{"UTC0", 0}, Case{"CST-8", 8 * 3600}, Case{"NST+3:30", -(3 * 3600 + 1800)}}) {
        SCOPED_TRACE(c.zone);
        qputenv("TZ", c.zone);
        tzset();
        // A thread of its own looks the offset up afresh.
        std::thread([&] {
            for (int attempt = 0; attempt < 5; ++attempt) {
                const QDateTime now = Clock().LocalNow();
                const QDateTime expected = QDateTime::currentDateTime();
                const QString format = QStringLiteral("yyyy-MM-dd HH:mm:ss");
                // Two readings on either side of a second boundary would differ as text, so such a
                // pair is retried, up to five times.
                if (now.toSecsSinceEpoch() != expected.toSecsSinceEpoch())
                    continue; // a second went by in between
                EXPECT_EQ(now.offsetFromUtc(), c.offset);
                EXPECT_EQ(now.toString(format), expected.toString(format));
                EXPECT_EQ(GetDateString(now), GetDateString(expected));
                return;
            }
            ADD_FAILURE() << "no two readings within one second";
        }).join();
    }
    if (hadZone)
        qputenv("TZ", saved);
    else
        qunsetenv("TZ");
    // Calls tzset again so the C library drops the test zones.
    tzset();
}

// Under the default CP936 code page, each unmappable character, lone surrogate, undecodable byte
// or cut-off trailing lead byte becomes a single '?'.
TEST(AnsiCodec, RoundTripAndReplacement) {
    EXPECT_EQ(WideToAnsi(QString()), QByteArray(""));
    EXPECT_EQ(WideToAnsi(QStringLiteral("a你好")), QByteArray("a\xC4\xE3\xBA\xC3"));
    EXPECT_EQ(AnsiToWide(QByteArray("a\xC4\xE3\xBA\xC3")), QStringLiteral("a你好"));
    // Characters GBK cannot hold become '?', including one outside the basic plane.
    EXPECT_EQ(WideToAnsi(QStringLiteral("x\u20A9y")), QByteArray("x?y"));
    EXPECT_EQ(WideToAnsi(QString::fromUcs4(U"a\U0001F600b")), QByteArray("a?b"));
    // A lone surrogate is one unreadable character; the one after it stays.
    EXPECT_EQ(WideToAnsi(QString(QChar(0xD800)) + QStringLiteral("AB")), QByteArray("?AB"));
    EXPECT_EQ(WideToAnsi(QStringLiteral("A") + QChar(0xDC00) + QStringLiteral("B")), QByteArray("A?B"));
    // Undecodable and cut-off bytes are replaced, never abort the rest.
    EXPECT_EQ(AnsiToWide(QByteArray("a\xFF"
                                    "b")),
              QStringLiteral("a?b"));
    EXPECT_EQ(AnsiToWide(QByteArray("ab\xC4")), QStringLiteral("ab?"));
}

// The code page comes from CodePage under [Platform]. An unknown codeset name falls back to CP936,
// and loading an ini without the key also ends at CP936.
TEST(AnsiCodec, CodePageSetting) {
    ProgramFolder folder;
    WriteAll(folder.File("ini/System.ini"), "[Platform]\r\nCodePage = UTF-8\r\n");
    LoadAnsiCodePageSetting(folder.File("ini/System.ini"));
    EXPECT_EQ(AnsiCodePage(), QByteArray("UTF-8"));
    // Under UTF-8, one CJK character becomes its three UTF-8 bytes.
    EXPECT_EQ(WideToAnsi(QStringLiteral("你")), QByteArray("\xE4\xBD\xA0"));
    SetAnsiCodePage("no-such-codeset");
    EXPECT_EQ(AnsiCodePage(), QByteArray("CP936"));
    WriteAll(folder.File("ini/System.ini"), "[ims]\r\nip=1.2.3.4\r\n");
    LoadAnsiCodePageSetting(folder.File("ini/System.ini"));
    EXPECT_EQ(AnsiCodePage(), QByteArray("CP936"));
}

// Sections and keys match regardless of case, and values are trimmed. setValue rewrites a changed
// key as key=value, adds a new key after the section's last key, and adds a new section at the end
// of the file.
TEST(IniFile, ReadsCaseInsensitivelyAndKeepsOtherLines) {
    ProgramFolder folder;
    const QString path = folder.File("ini/System.ini");
    WriteAll(path,
             "; settings\r\n[IMS]\r\n IP = 10.0.0.1 \r\nport=9000\r\n\r\n[url]\r\nregister=http://x/\r\n");
    IniFile ini(path);
    EXPECT_EQ(ini.value("ims", "ip"), QStringLiteral("10.0.0.1"));
    EXPECT_EQ(ini.intValue("ims", "PORT"), 9000);
    EXPECT_EQ(ini.value("ims", "missing"), QString());
    EXPECT_EQ(ini.value("nosection", "ip"), QString());

    ASSERT_TRUE(ini.setValue("ims", "ip", "192.168.1.9"));
    ASSERT_TRUE(ini.setValue("ims", "new", "v"));
    ASSERT_TRUE(ini.setValue("platform", "codepage", "CP936"));
    // new=v lands before the blank line that ends [IMS], and the comment and the [url] lines are
    // kept.
    EXPECT_EQ(ReadAll(path),
              QByteArray("; settings\r\n[IMS]\r\nip=192.168.1.9\r\nport=9000\r\nnew=v\r\n\r\n[url]\r\n"
                         "register=http://x/\r\n[platform]\r\ncodepage=CP936\r\n"));
    IniFile missing(folder.File("ini/none.ini"));
    EXPECT_EQ(missing.value("ims", "ip"), QString());
}

// After trimming, one pair of matching quotes around the whole value is removed. Unmatched, mixed
// or inner quotes stay, so ""x"" reads as "x".
TEST(IniFile, OnePairOfEnclosingQuotesIsNotPartOfTheValue) {
    ProgramFolder folder;
    const struct {
        const char* raw;
        const char16_t* value;
    } cases[] = {
        {"\"127.0.0.1\"", u"127.0.0.1"},
        {"'9000'", u"9000"},
        {" \"http://h/?a=1\" ", u"http://h/?a=1"},
        {"\"\"x\"\"", u"\"x\""},
        {"\"\"", u""},
        {"\"abc", u"\"abc"},
        {"'a\"", u"'a\""},
        {"\"", u"\""},
        {"a\"b\"", u"a\"b\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw);
        WriteAll(folder.File("ini/System.ini"),
                 QByteArray("[ims]\r\nip=") + c.raw + "\r\n[url]\r\ninformation=" + c.raw + "\r\n");
        EXPECT_EQ(IniFile(folder.File("ini/System.ini")).value("ims", "ip"), QString::fromUtf16(c.value));
        // Every reader of the settings file reads the same way.
        EXPECT_EQ(ServerSettings::ImsIp(), QString::fromUtf16(c.value));
        EXPECT_EQ(ServerSettings::Url(QStringLiteral("information")), QString::fromUtf16(c.value));
    }
}

// Only changed or added lines are rewritten. Every other line keeps its bytes, its line end and
// its trailing blanks.
TEST(IniFile, LinesTheSaveDoesNotChangeAreWrittenBackByteForByte) {
    ProgramFolder folder;
    const QString path = folder.File("ini/System.ini");
    // A UTF-8 comment (no CP936 text), a line ended by LF alone, trailing blanks and a last line
    // without a line end.
    const QByteArray comment = "; " + QStringLiteral("服务器设置").toUtf8() + "\r\n";
    WriteAll(path, comment + "[ims]\nip=10.0.0.1  \r\nport=9000\r\n\r\n\r\n[url]\r\nforget=x");
    IniFile ini(path);
    ASSERT_TRUE(ini.setValue("ims", "port", "9100"));
    // Only the port line changed; the LF-only line and the trailing blanks after ip stay as they
    // were.
    EXPECT_EQ(ReadAll(path), comment + "[ims]\nip=10.0.0.1  \r\nport=9100\r\n\r\n\r\n[url]\r\nforget=x");
    ASSERT_TRUE(ini.setValue("url", "register", "http://y/"));
    ASSERT_TRUE(ini.setValue("ims", "ip", "10.0.0.2"));
    // The rewritten ip line loses its trailing blanks and ends in CRLF. The last line gains a CRLF
    // before the appended register key.
    EXPECT_EQ(ReadAll(path), comment + "[ims]\nip=10.0.0.2\r\nport=9100\r\n\r\n\r\n[url]\r\nforget=x\r\n"
                                       "register=http://y/\r\n");
    EXPECT_EQ(IniFile(path).value("url", "forget"), QStringLiteral("x"));
}

// Write returns 1 only when it appended to Log/Log.txt, and it never creates the Log folder.
TEST(LogFile, WritesOnlyIntoAnExistingFolder) {
    ProgramFolder folder;
    QDir(folder.File("Log")).removeRecursively();
    ManualClock clock(QDateTime(QDate(2013, 5, 7), QTime(9, 5, 3)));
    ClockScope scope(clock);

    CLogFile log;
    // Before Init the log path is empty.
    EXPECT_EQ(log.Write("%s", "before init"), 0) << "empty path";
    log.Init();
    log.SetTimeStampFlag(true);
    EXPECT_EQ(log.Write("%s", "lost"), 0);
    EXPECT_FALSE(QFile::exists(folder.File("Log/Log.txt")));
    EXPECT_FALSE(QDir(folder.File("Log")).exists()) << "the folder is never created";

    ASSERT_TRUE(QDir(folder.Path()).mkdir("Log"));
    EXPECT_EQ(log.Write("%s", "Log Start Here..............\r\n"), 1);
    log.SetTimeStampFlag(false);
    EXPECT_EQ(log.Write("n=%d", 5), 1);
    EXPECT_EQ(log.Write(nullptr), 0);
    // A '\n' in the message is written as CRLF and each Write adds its own CRLF, so the start
    // message ending in "\r\n" gives "\r\r\n\r\n". The stamp reads month/day/year with a colon
    // after the time.
    EXPECT_EQ(ReadAll(folder.File("Log/Log.txt")),
              QByteArray("05/07/2013 09:05:03:Log Start Here..............\r\r\n\r\nn=5\r\n"));
}

// A 5000-character line keeps its first 2999 characters. Four threads writing 50 lines each
// produce 200 whole lines.
TEST(LogFile, LongLinesAreCutAndThreadsDoNotMix) {
    ProgramFolder folder;
    CLogFile log;
    log.Init();
    const std::string longLine(5000, 'x');
    EXPECT_EQ(log.Write("%s", longLine.c_str()), 1);
    EXPECT_EQ(ReadAll(folder.File("Log/Log.txt")), QByteArray(2999, 'x') + "\r\n");

    QFile::remove(folder.File("Log/Log.txt"));
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
        writers.emplace_back([&log, t] {
            for (int i = 0; i < 50; ++i)
                log.Write("thread %d line %03d ................................", t, i);
        });
    }
    for (auto& w : writers)
        w.join();
    const QList<QByteArray> lines = ReadAll(folder.File("Log/Log.txt")).split('\n');
    ASSERT_EQ(lines.size(), 201); // 200 lines and the empty rest after the last line end
    const QRegularExpression form(QStringLiteral("^thread \\d line \\d{3} \\.+\\r$"));
    // Each line must match the whole pattern, so any interleaving of two writes fails.
    for (int i = 0; i < 200; ++i)
        EXPECT_TRUE(form.match(QString::fromLatin1(lines[i])).hasMatch()) << lines[i].constData();
}

// Copies the named file from the source folder only when the target is absent, creating at most
// one missing folder level. It returns 1 only when the source is missing.
TEST(CopyFileIfMissing, CopiesBinaryAndLeavesTargetsAlone) {
    ProgramFolder folder;
    std::vector<QString> debug;
    SetDebugSinkForTesting([&](const QString& m) { debug.push_back(m); });
    // Includes a NUL, 0x1A and CR LF, bytes that a text-mode copy would alter or stop at.
    const QByteArray template_("\x00\x1A\r\n\x1A\xFF", 6);
    WriteAll(folder.File("Bin/UserData.mdb"), template_);

    EXPECT_EQ(CopyFileIfMissing("UserData.mdb", folder.File("Bin"), folder.File("Users/1001")), 0);
    EXPECT_EQ(ReadAll(folder.File("Users/1001/UserData.mdb")), template_);
    // A fresh copy sends these four debug messages to the sink, in this order.
    EXPECT_EQ(debug, (std::vector<QString>{"源文件已经存在/r/n", "目标文件还没创建/r/n",
                                           "目标路径还没创建/r/n", "目标文件正在写入/r/n"}));

    // An existing target is left as it is, and the call still returns 0.
    WriteAll(folder.File("Users/1001/UserData.mdb"), "agent's own data");
    EXPECT_EQ(CopyFileIfMissing("UserData.mdb", folder.File("Bin"), folder.File("Users/1001")), 0);
    EXPECT_EQ(ReadAll(folder.File("Users/1001/UserData.mdb")), QByteArray("agent's own data"));

    EXPECT_EQ(CopyFileIfMissing("missing.mdb", folder.File("Bin"), folder.File("Users/1001")), 1);
    EXPECT_FALSE(QFile::exists(folder.File("Users/1001/missing.mdb")));

    // One folder level only: a missing parent means nothing is copied.
    EXPECT_EQ(CopyFileIfMissing("UserData.mdb", folder.File("Bin"), folder.File("nope/deeper")), 0);
    EXPECT_FALSE(QFile::exists(folder.File("nope/deeper/UserData.mdb")));
    SetDebugSinkForTesting({});
}

// Texts are copied out under a lock, so a reader racing 1000 writes only ever sees one of the two
// whole values.
TEST(Session, TextsAreCopiedUnderOneLockAndIntegersAreWhole) {
    SessionInfo s;
    s.SetText(SessionText::Nickname, QStringLiteral("客服"));
    s.uid = 1001;
    std::thread reader([&] {
        for (int i = 0; i < 1000; ++i) {
            const QString n = s.Text(SessionText::Nickname);
            EXPECT_TRUE(n == QStringLiteral("客服") || n == QStringLiteral("新名字")) << n.toStdString();
        }
    });
    for (int i = 0; i < 1000; ++i)
        s.SetText(SessionText::Nickname, i % 2 ? QStringLiteral("客服") : QStringLiteral("新名字"));
    reader.join();
    // ResetForTesting zeroes uid and clears the texts.
    s.ResetForTesting();
    EXPECT_EQ(s.uid.load(), 0);
    EXPECT_TRUE(s.Text(SessionText::Nickname).isEmpty());
}

// JoinPath turns backslashes into slashes and keeps a single separator between parts. The
// module-folder override drops its trailing slash, and an empty override restores the real folder.
TEST(Paths, JoinAndOverride) {
    EXPECT_EQ(JoinPath("/a/b", "\\ini\\System.ini"), QStringLiteral("/a/b/ini/System.ini"));
    EXPECT_EQ(JoinPath("/a/b/", "x"), QStringLiteral("/a/b/x"));
    EXPECT_FALSE(GetModuleDir().isEmpty());
    SetModuleDirOverride("/tmp/somewhere/");
    EXPECT_EQ(GetModuleDir(), QStringLiteral("/tmp/somewhere"));
    SetModuleDirOverride(QString());
    EXPECT_TRUE(GetModulePath().startsWith(GetModuleDir() + u'/'));
}
