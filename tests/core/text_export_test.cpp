#include "data/TextExport.h"

#include "QtPrinters.h"
#include "TestSupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <climits>
#include <gtest/gtest.h>

using namespace velmora;
using velmora::test::FromHex;

namespace {

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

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
    // A full disk: the file opens, the write does not land.
    if (QFile::exists(QStringLiteral("/dev/full"))) {
        EXPECT_EQ(WriteUnicodeTextFile(QStringLiteral("/dev/full"), QStringLiteral("abc")), 0);
    }
}

TEST(TextExport, IntToString) {
    EXPECT_EQ(IntToString(-5), QStringLiteral("-5"));
    EXPECT_EQ(IntToString(0), QStringLiteral("0"));
    EXPECT_EQ(IntToString(INT_MIN), QStringLiteral("-2147483648"));
}

} // namespace
