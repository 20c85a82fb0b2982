// Writes that fail on the way to the disk (a full disk, a file-size limit) are reported as failures and
// leave the old file as it was, byte for byte and mode included.
#include "app/Helpers.h"
#include "app/ServerSettings.h"
#include "app/SignInFiles.h"
#include "data/PhraseFile.h"
#include "data/TextExport.h"
#include "platform/DataProtector.h"
#include "platform/SafeFile.h"

#include "FaultInjection.h"
#include "QtPrinters.h"
#include "TestSupport.h"
#include "UserKeyScope.h"

#include <QDir>
#include <QFile>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace velmora;
using namespace velmora::test;

namespace {

const QByteArray kOld = "hello";
constexpr mode_t kOldMode = 0640;

// What a child found; 0 when the writer refused and everything stayed as it was.
enum WriteCheck { Kept = 0, NoOldFile, ReportedWritten, ContentChanged, ModeChanged, LeftOvers };

// Writes the old file, lets `fill` take the disk's room, then asks the writer for more than is left.
int WriteIntoFullDisk(const QString& folder, const std::function<void()>& fill) {
    const QString path = folder + QStringLiteral("/System.ini");
    WriteAll(path, kOld);
    if (ReadAll(path) != kOld || ::chmod(QFile::encodeName(path).constData(), kOldMode) != 0)
        return NoOldFile;
    fill();
    if (WriteFileAtomically(path, QByteArray(64, 'x')))
        return ReportedWritten;
    if (ReadAll(path) != kOld)
        return ContentChanged;
    if (ModeOf(path) != kOldMode)
        return ModeChanged;
    QStringList files = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    files.removeOne(QStringLiteral("filler"));
    if (files != QStringList{QStringLiteral("System.ini")})
        return LeftOvers;
    return Kept;
}

TEST(WriteFailure, AFileSizeLimitFailsTheWriteAndKeepsTheOldFile) {
    QTemporaryDir dir;
    // A small write is buffered: the limit is met only when the content goes out at the end.
    EXPECT_EQ(RunWithFileSizeLimit(16, [&] { return WriteIntoFullDisk(dir.path(), [] {}); }), Kept);
    EXPECT_EQ(ReadAll(dir.filePath(QStringLiteral("System.ini"))), kOld);
}

TEST(WriteFailure, AFullDiskFailsTheWriteAndKeepsTheOldFile) {
    QTemporaryDir dir;
    const auto result = RunOnSmallTmpfs(dir.path(), 64 * 1024, [&] {
        return WriteIntoFullDisk(dir.path(), [&] {
            const int fd = ::open(QFile::encodeName(dir.filePath(QStringLiteral("filler"))).constData(),
                                  O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
            const QByteArray block(4096, 'f');
            while (::write(fd, block.constData(), block.size()) > 0) {
            }
            ::close(fd);
        });
    });
    if (!result)
        GTEST_SKIP() << "no tmpfs can be mounted here: the full disk is shown by the file-size limit only";
    EXPECT_EQ(*result, Kept);
}

TEST(WriteFailure, EveryCallerReportsTheFailureAndKeepsItsFile) {
    ProgramFolder folder;
    UserKeyScope key;
    ASSERT_TRUE(DataProtector::ProtectText(QStringLiteral("pw"))); // the key exists before the limit
    const QString exportPath = folder.File(QStringLiteral("export.txt"));
    struct Case {
        const char* name;
        QString path;
        QByteArray before;
        std::function<bool()> reportsFailure;
    };
    const Case cases[] = {
        {"settings dialog", ServerSettings::Path(), "[ims]\r\nip=127.0.0.1\r\nport=9000\r\n",
         [] { return !ServerSettings::SaveIms(QStringLiteral("10.0.0.9"), QStringLiteral("9100")); }},
        {"phrase edit", PhraseFilePath(), "<MSG msgType=\"常用\"><ITEM msgContext=\"您好\"/></MSG>",
         [] { return CPhraseXml(PhraseFilePath()).AddGroup(QStringLiteral("新组")) == PHRASE_FILE_FAILED; }},
        {"export", exportPath,
         QByteArray("\xFF\xFE"
                    "a\0",
                    4),
         [&] { return WriteUnicodeTextFile(exportPath, QStringLiteral("abc")) == 0; }},
        {"remembered sign-in", folder.File(QStringLiteral("xml/login.xml")),
         "<default orgid=\"8\" username=\"1001\" passwd=\"\" re_passwd=\"0\" auto=\"0\"/>",
         [] {
             // The sign-in reports nothing of it; the file is what matters.
             SignInFiles().WriteLoginXml(QStringLiteral("9"), QStringLiteral("2002"), QStringLiteral("pw"),
                                         true, true);
             return true;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteAll(c.path, c.before);
        ASSERT_EQ(::chmod(QFile::encodeName(c.path).constData(), kOldMode), 0);
        EXPECT_EQ(RunWithFileSizeLimit(0, [&] { return c.reportsFailure() ? 0 : 1; }), 0);
        EXPECT_EQ(ReadAll(c.path), c.before);
        EXPECT_EQ(ModeOf(c.path), kOldMode);
        EXPECT_EQ(QDir(QFileInfo(c.path).path()).entryList(QDir::Files | QDir::Hidden).filter(u".tmp"),
                  QStringList());
    }

    // The agent's database copied from the template: a copy cut short leaves no file behind that
    // every later sign-in would refuse.
    WriteAll(folder.File(QStringLiteral("Bin/UserData.mdb")), QByteArray(100, 'd'));
    EXPECT_EQ(RunWithFileSizeLimit(50,
                                   [&] {
                                       return CopyFileIfMissing(QStringLiteral("UserData.mdb"),
                                                                folder.File(QStringLiteral("Bin")),
                                                                folder.File(QStringLiteral("Users/7")));
                                   }),
              0);
    EXPECT_FALSE(QFileInfo::exists(folder.File(QStringLiteral("Users/7/UserData.mdb"))));
}

} // namespace
