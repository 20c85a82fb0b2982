#include "data/TextExport.h"

#include "QtPrinters.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <climits>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace velmora;
using velmora::test::FromHex;
using velmora::test::ReadAll;

namespace {

TEST(TextExport, WritesUtf16LittleEndianWithMark) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.txt"));
    const struct {
        QString text;
        const char* hex;
    } cases[] = {
        {QString(), "FF FE"},
        {QStringLiteral("abc"), "FF FE 61 00 62 00 63 00"},
        // Line ends as they are, no terminating zero; a character beyond the basic plane as its pair.
        {QStringLiteral("a\r\nb\n"), "FF FE 61 00 0D 00 0A 00 62 00 0A 00"},
        {QString::fromUcs4(U"你\U0001F600"), "FF FE 60 4F 3D D8 00 DE"},
    };
    // Written in this order, each file replaces the longer content of the one before.
    for (const auto& c : {cases[3], cases[2], cases[1], cases[0]}) {
        EXPECT_EQ(WriteUnicodeTextFile(path, c.text), 1) << c.hex;
        EXPECT_EQ(ReadAll(path), FromHex(c.hex)) << c.hex;
    }
}

TEST(TextExport, FailuresGiveZero) {
    QTemporaryDir dir;
    EXPECT_EQ(WriteUnicodeTextFile(dir.filePath(QStringLiteral("missing/out.txt")), QStringLiteral("abc")),
              0);
    EXPECT_EQ(WriteUnicodeTextFile(dir.path(), QStringLiteral("abc")), 0); // a folder
    // Something other than a file is never replaced by one (a device, here a named pipe).
    const QString pipe = dir.filePath(QStringLiteral("pipe"));
    ASSERT_EQ(mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    EXPECT_EQ(WriteUnicodeTextFile(pipe, QStringLiteral("abc")), 0);
    EXPECT_EQ(QFileInfo(pipe).isFile(), false);
}

// A write that fails halfway (the file size limit stands in for a full disk) keeps the old file and
// leaves nothing else behind.
TEST(TextExport, AFailedWriteKeepsTheOldFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.txt"));
    ASSERT_EQ(WriteUnicodeTextFile(path, QStringLiteral("old")), 1);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const int result = WriteUnicodeTextFile(path, QString(100000, QLatin1Char('x')));
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(ReadAll(path), FromHex("FF FE 6F 00 6C 00 64 00"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"out.txt"}));
}

TEST(TextExport, IntToString) {
    EXPECT_EQ(IntToString(-5), QStringLiteral("-5"));
    EXPECT_EQ(IntToString(0), QStringLiteral("0"));
    EXPECT_EQ(IntToString(INT_MIN), QStringLiteral("-2147483648"));
}

} // namespace
