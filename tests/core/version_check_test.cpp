/*
 * Tests the version check and the hand-off to the updater in a temporary program folder that holds
 * xml/Version.xml and xml/VersionFile.xml. The fixture writes both files fresh for each test, and
 * SetVersionText swaps the local version number in the template. CheckForUpdate compares the
 * server's version with the local one. When they differ it checks the hash-separated update list,
 * rewrites it as COVER elements, stores the URL and starts the Upgrade program from the program
 * folder. StartRecorder captures program starts, and shell scripts made by MakeScript stand in for
 * the updater and the encrypt program.
 */
#include "app/LoginXml.h"
#include "app/VersionCheck.h"
#include "platform/OutsideProgram.h"
#include "platform/Paths.h"

#include "ProgramStartRecorder.h"
#include "QtPrinters.h"
#include "TestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

using namespace velmora;
using velmora::test::MakeScript;
using velmora::test::ProgramFolder;
using velmora::test::ReadAll;
using velmora::test::StartRecorder;
using velmora::test::WaitUntil;
using velmora::test::WriteAll;

namespace {

// Template whose only "12" is the VERSION text, so SetVersionText's replace changes nothing else.
// The URL element is empty until an update writes one.
const QByteArray kVersionXml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<ORDER>\n<INFO>\n"
                               "<VERSION>12</VERSION>\n<URL></URL>\n</INFO>\n</ORDER>\n";
// An update list with no entries, which the tests compare byte for byte after a refused or
// unneeded update.
const QByteArray kVersionFileXml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<item>\n</item>\n";

class VersionCheckTest : public ::testing::Test {
protected:
    // The member folder is built before this body runs, so both files land in the test's own
    // folder.
    VersionCheckTest() {
        WriteAll(VersionPath(), kVersionXml);
        WriteAll(ListPath(), kVersionFileXml);
    }
    QString VersionPath() const { return folder.File(QStringLiteral("xml/Version.xml")); }
    QString ListPath() const { return folder.File(QStringLiteral("xml/VersionFile.xml")); }
    // The copy is changed rather than the shared template, and every "12" is replaced, of which
    // the template has one.
    void SetVersionText(const QByteArray& text) {
        QByteArray bytes = kVersionXml;
        WriteAll(VersionPath(), bytes.replace("12", text));
    }

    ProgramFolder folder;
};

// The text is read as an unsigned number. Leading blanks are skipped, a sign is taken, and reading
// stops at the first non-digit. "-1" wraps to 4294967295, a value beyond range saturates at the
// same maximum, and text with no digits or a child element reads as 0.
TEST_F(VersionCheckTest, LocalVersionIsReadLikeWcstoul) {
    const struct {
        QByteArray text;
        std::uint32_t value;
    } cases[] = {{"12", 12},
                 {"  13abc", 13},
                 {"", 0},
                 {"x1", 0},
                 {"+7", 7},
                 {"-1", 4294967295u},
                 {"99999999999", 4294967295u},
                 {"<a/>", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        SetVersionText(c.text);
        EXPECT_EQ(version::ReadLocalVersion(), c.value);
    }
    // A missing VERSION, a missing INFO, and a second top-level element after the root all read as
    // 0, the same as no file at all.
    for (const QByteArray& bytes : {QByteArray("<ORDER><INFO/></ORDER>"), QByteArray("<ORDER/>"),
                                    QByteArray("<ORDER><INFO><VERSION>5</VERSION></INFO></ORDER><x/>")}) {
        WriteAll(VersionPath(), bytes);
        EXPECT_EQ(version::ReadLocalVersion(), 0u) << bytes.toStdString();
    }
    QFile::remove(VersionPath());
    EXPECT_EQ(version::ReadLocalVersion(), 0u);
}

// Equal versions return false, leave both files byte-identical and start nothing, even though an
// updater script exists.
TEST_F(VersionCheckTest, EqualVersionsWriteAndStartNothing) {
    StartRecorder starts;
    MakeScript(folder.File(QStringLiteral("Upgrade")), "exit 0\n");
    EXPECT_FALSE(version::CheckForUpdate(12, QStringLiteral("http://u"), QStringLiteral("a#b")));
    EXPECT_EQ(ReadAll(VersionPath()), kVersionXml);
    EXPECT_EQ(ReadAll(ListPath()), kVersionFileXml);
    EXPECT_TRUE(starts.Starts().empty());
}

TEST_F(VersionCheckTest, ADifferentVersionHandsTheUpdateToTheUpdaterOnce) {
    // A stub updater in the program folder that notes each start and the folder it ran in.
    const QString marker = folder.File(QStringLiteral("upgrade.log"));
    // The stub appends its working directory and its argument count, so two lines of the folder
    // path and "0" prove one start with no arguments in the program folder.
    MakeScript(folder.File(QStringLiteral("Upgrade")), "pwd >> upgrade.log\necho \"$#\" >> upgrade.log\n");
    WriteAll(ListPath(), "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<item>\n"
                         "<COVER file=\"old.dll\" path=\"\"/>\n</item>\n");
    // A lower server version triggers the update just as a higher one does. The marker is removed
    // each round, so each round proves its own single start.
    for (const int server : {11, 13}) { // lower and higher alike
        SCOPED_TRACE(server);
        QFile::remove(marker);
        // As after a sign-in: on a worker thread of its own.
        bool handedOver = false;
        // Joined at once, so handedOver is read only after the worker has finished writing it.
        std::thread([&] {
            handedOver = version::CheckForUpdate(server, QStringLiteral("http://up/x?a=1&b=2"),
                                                 QStringLiteral("Velmora#.#res\\a.png#res"));
        }).join();
        ASSERT_TRUE(handedOver);
        // "Velmora#.#res\\a.png#res" becomes two name-path pairs, and the old COVER entry is
        // replaced rather than kept.
        EXPECT_EQ(
            ReadAll(ListPath()),
            QByteArray("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<item>\n"
                       "<COVER file=\"Velmora\" path=\".\"/>\n<COVER file=\"res\\a.png\" path=\"res\"/>\n"
                       "</item>\n"));
        QByteArray expected = kVersionXml;
        // The ampersand in the URL is stored escaped as &amp;, as XML text requires.
        expected.replace("<URL></URL>", "<URL>http://up/x?a=1&amp;b=2</URL>");
        EXPECT_EQ(ReadAll(VersionPath()), expected);
        // The updater runs apart from the check, so the test waits for both of its lines before
        // comparing.
        ASSERT_TRUE(WaitUntil([&] { return ReadAll(marker).count('\n') >= 2; }));
        EXPECT_EQ(ReadAll(marker), folder.Path().toUtf8() + "\n0\n");
    }
}

TEST_F(VersionCheckTest, TheListSplitsAtHashes) {
    using Pairs = std::vector<std::pair<QString, QString>>;
    // Builds one expected name-path pair from two Latin-1 literals.
    const auto p = [](const char* a, const char* b) {
        return std::pair{QString::fromLatin1(a), QString::fromLatin1(b)};
    };
    const struct {
        const char* list;
        Pairs pairs;
    } cases[] = {
        {"f1#p1#f2#p2", {p("f1", "p1"), p("f2", "p2")}},
        {"f1#p1#f2", {p("f1", "p1"), p("f2", "")}},
        {"", {}},
        {"f1##f2#p2", {p("f1", ""), p("f2", "p2")}}, // an empty path is kept
        {"f1#p1##p2#f3#p3", {p("f1", "p1")}},        // an empty name ends the list
        {"f1#p1#", {p("f1", "p1")}},
        {"#p1", {}},
    };
    // The list is read two pieces at a time. A missing last path reads as "", an empty path is
    // kept, an empty name ends the list there, and a list starting with "#" yields nothing.
    for (const auto& c : cases)
        EXPECT_EQ(version::SplitUpdateList(QString::fromLatin1(c.list)), c.pairs) << c.list;

    // Written as COVER elements; a second update replaces the first one's.
    version::ClearUpdateFiles();
    // Clearing before each write shows that the second update's entries replace the first's
    // instead of adding to them.
    version::WriteUpdateFiles(QStringLiteral("x#y"));
    version::ClearUpdateFiles();
    version::WriteUpdateFiles(QStringLiteral("f1##f2"));
    // "f1##f2" gives f1 with an empty path and f2 with no path, and both are written with path="".
    EXPECT_EQ(ReadAll(ListPath()),
              QByteArray("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<item>\n"
                         "<COVER file=\"f1\" path=\"\"/>\n<COVER file=\"f2\" path=\"\"/>\n"
                         "</item>\n"));
}

// Each list here has a piece that leaves the program folder, such as "..", an absolute path, a
// drive letter or "../" inside a path, or holds a control character such as NUL, a newline, DEL or
// U+0085. Any one of these refuses the whole update: the check returns false, both files stay
// byte-identical and nothing is started.
TEST_F(VersionCheckTest, AListLeavingTheProgramFolderRefusesTheWholeUpdate) {
    StartRecorder starts;
    MakeScript(folder.File(QStringLiteral("Upgrade")), "exit 0\n");
    // A control character is refused anywhere: the XML kit would write a NUL's text only up to it.
    const QChar nul(u'\0');
    for (const QString& list :
         {QStringLiteral("a#b#evil#..\\..\\etc"), QStringLiteral("a#b#/etc/passwd#x"),
          QStringLiteral("a#b#x#C:\\Windows"), QStringLiteral("..#p"), QStringLiteral("a#b#x#res/../../y"),
          QStringLiteral("..") + nul + QStringLiteral("x#bin"),
          QStringLiteral("a.so#..") + nul + QStringLiteral("/etc"), QStringLiteral("a#b\nc"),
          QStringLiteral("a#b##x\x7F"), QStringLiteral("a#b") + QChar(0x85)}) {
        SCOPED_TRACE(list.toStdString());
        EXPECT_FALSE(version::IsUpdateListSafe(list));
        EXPECT_FALSE(version::CheckForUpdate(13, QStringLiteral("http://u"), list));
        EXPECT_EQ(ReadAll(VersionPath()), kVersionXml);
        EXPECT_EQ(ReadAll(ListPath()), kVersionFileXml);
    }
    // Checked once after the loop, so no refused list started anything.
    EXPECT_TRUE(starts.Starts().empty());
    // Names merely holding dots are fine, as are pieces after the end of the list.
    EXPECT_TRUE(version::IsUpdateListSafe(QStringLiteral("a..b#..x#c#.##/etc#..")));
}

// The local version reads 0 when Version.xml is missing, so 5 differs and the update goes ahead,
// yet neither file is created by it.
TEST_F(VersionCheckTest, MissingFilesAndUpdater) {
    StartRecorder starts;
    // No Version.xml: local version 0; no list file: nothing written, the updater started all the same.
    QFile::remove(VersionPath());
    QFile::remove(ListPath());
    MakeScript(folder.File(QStringLiteral("Upgrade")), "exit 0\n");
    EXPECT_TRUE(version::CheckForUpdate(5, QStringLiteral("u"), QStringLiteral("a#b")));
    EXPECT_FALSE(QFile::exists(VersionPath()));
    EXPECT_FALSE(QFile::exists(ListPath()));
    // One start with the Upgrade file's absolute path, no arguments and the program folder as
    // working directory.
    ASSERT_EQ(starts.Starts().size(), 1u);
    EXPECT_EQ(starts.Starts()[0].program, folder.File(QStringLiteral("Upgrade")));
    EXPECT_TRUE(starts.Starts()[0].arguments.isEmpty());
    EXPECT_EQ(starts.Starts()[0].workingDirectory, folder.Path());

    // A missing URL element: the file is saved unchanged.
    WriteAll(VersionPath(), "<ORDER><INFO><VERSION>1</VERSION></INFO></ORDER>");
    // Without a URL element, WriteUpdateUrl leaves the file exactly as it was.
    version::WriteUpdateUrl(QStringLiteral("u"));
    EXPECT_EQ(ReadAll(VersionPath()), QByteArray("<ORDER><INFO><VERSION>1</VERSION></INFO></ORDER>"));

    // No updater: nothing is started.
    QFile::remove(folder.File(QStringLiteral("Upgrade")));
    // An empty list and a missing updater still return true, and the start count stays at the one
    // from before.
    EXPECT_TRUE(version::CheckForUpdate(6, QStringLiteral("u"), QString()));
    EXPECT_EQ(starts.Starts().size(), 1u);
}

TEST(OutsideProgram, StartsByAbsolutePathFromTheProgramFolderOnly) {
    ProgramFolder folder;
    StartRecorder starts;
    // With no encrypt program in the program folder the call starts nothing.
    LoginXml::RunEncrypt(); // missing: nothing
    EXPECT_TRUE(starts.Starts().empty());

    // A program of that name in the current directory is never taken.
    test::ProgramFolder current; // the later scope is the current directory and executable's folder
    // The program folder now points to folder, while current is both the working directory and the
    // executable's folder, so the script made there must not be taken.
    SetModuleDirOverride(folder.Path());
    MakeScript(current.File(QStringLiteral("encrypt")), "exit 0\n");
    LoginXml::RunEncrypt();
    EXPECT_TRUE(starts.Starts().empty());

    // Once the script is in the program folder, it is started by absolute path with the three
    // fixed arguments and the program folder as working directory.
    MakeScript(folder.File(QStringLiteral("encrypt")), "exit 0\n");
    LoginXml::RunEncrypt();
    ASSERT_EQ(starts.Starts().size(), 1u);
    const ProgramStart s = starts.Starts()[0];
    EXPECT_EQ(s.program, folder.File(QStringLiteral("encrypt")));
    EXPECT_EQ(s.arguments, (QStringList{QStringLiteral("xml/login.xml"), QStringLiteral("1"),
                                        QStringLiteral("xml/tmp.xml")}));
    EXPECT_EQ(s.workingDirectory, folder.Path());

    // A file without the execute permission is not a program.
    WriteAll(folder.File(QStringLiteral("Upgrade")), "#!/bin/sh\n");
    // The count stays at 1, so a file lacking the execute permission is skipped.
    StartModuleProgram(QStringLiteral("Upgrade"));
    EXPECT_EQ(starts.Starts().size(), 1u);

    // Restarting the program starts the canonical path that /proc/self/exe resolves to.
    RestartOwnExecutable();
    ASSERT_EQ(starts.Starts().size(), 2u);
    EXPECT_EQ(starts.Starts()[1].program, QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath());
    // Clears the override so later tests use the real program folder again.
    SetModuleDirOverride(QString());
}

} // namespace
