/*
 * Tests AccountLock, which maps an organisation and agent number to a lock file under the test's
 * program folder, reports a file as missing, free, held or unavailable, and holds or releases that
 * file. Each test first builds a ProgramFolder, and PathsFor resolves against it, as the
 * comparison with folder.File shows. Create makes the file and only its last folder level. Hold
 * makes a missing file but never a missing folder, so the folder must exist before Hold. The tests
 * also check file modes, holders in other processes and users, and programs started while a lock
 * is held.
 */
#include "app/AccountLock.h"
#include "platform/OutsideProgram.h"

#include "FaultInjection.h"
#include "LockHolder.h"
#include "ProgramStartRecorder.h"
#include "QtPrinters.h"
#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace velmora;
using velmora::test::HolderProcess;
using velmora::test::MakeScript;
using velmora::test::ModeOf;
using velmora::test::ProgramFolder;
using velmora::test::ReadAll;
using velmora::test::RunAsOtherUser;
using velmora::test::WaitUntil;
using velmora::test::WriteAll;

namespace {

// Worked example: organisation "12" and agent "客服8" give the folder s_org/org12 and the file
// s_org/org12/客服8.ini inside the test's program folder.
TEST(AccountLock, PathsFollowOneRuleAndRefuseNonPlainComponents) {
    ProgramFolder folder;
    const std::optional<AccountLock::Paths> paths =
        AccountLock::PathsFor(QStringLiteral("12"), QStringLiteral("客服8"));
    ASSERT_TRUE(paths);
    EXPECT_EQ(paths->folder, folder.File(QStringLiteral("s_org/org12")));
    EXPECT_EQ(paths->file, folder.File(QStringLiteral("s_org/org12/客服8.ini")));
    // Each of the five samples is tried as the organisation and as the agent, and SCOPED_TRACE
    // names the sample that fails.
    for (const char* bad : {"a\\b", "a/b", "c:", ".", ".."}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(AccountLock::PathsFor(QString::fromLatin1(bad), QStringLiteral("1")));
        EXPECT_FALSE(AccountLock::PathsFor(QStringLiteral("1"), QString::fromLatin1(bad)));
    }
    // Only the exact names "." and ".." are refused, so a name of three dots or one starting with
    // a dot passes.
    EXPECT_TRUE(AccountLock::PathsFor(QStringLiteral("..."), QStringLiteral(".a")));
}

TEST(AccountLock, ProbeAndCreate) {
    ProgramFolder folder;
    const AccountLock::Paths paths = *AccountLock::PathsFor(QStringLiteral("5"), QStringLiteral("100"));
    // kMissing means no file exists, and kFree means the file exists with no holder.
    EXPECT_EQ(AccountLock::Probe(paths.file), AccountLock::kMissing);
    AccountLock::Create(paths.folder, paths.file); // makes the folder (one level) and the empty file
    EXPECT_TRUE(QFileInfo(paths.file).isFile());
    EXPECT_EQ(AccountLock::Probe(paths.file), AccountLock::kFree);

    WriteAll(paths.file, "kept");
    AccountLock::Create(paths.folder, paths.file); // an existing file is left as it is
    EXPECT_EQ(ReadAll(paths.file), QByteArray("kept"));

    // Only one folder level is made: without s_org nothing is created, and nothing fails loudly.
    QDir(folder.File(QStringLiteral("s_org"))).removeRecursively();
    // With s_org gone, Create would need two folder levels, so it makes nothing and reports no
    // error, and Probe goes back to kMissing.
    AccountLock::Create(paths.folder, paths.file);
    EXPECT_FALSE(QFileInfo::exists(paths.folder));
    EXPECT_EQ(AccountLock::Probe(paths.file), AccountLock::kMissing);
}

TEST(AccountLock, TheFileAndTheFolderMadeForItAreTheAgentsAlone) {
    ProgramFolder folder;
    // The mask is cleared before any file is made, so the modes asserted below come from
    // AccountLock itself. It is put back once all three files exist.
    const mode_t umaskBefore = ::umask(0); // nothing of the process's mask narrows the modes
    const AccountLock::Paths made = *AccountLock::PathsFor(QStringLiteral("5"), QStringLiteral("100"));
    AccountLock::Create(made.folder, made.file);
    const AccountLock::Paths held = *AccountLock::PathsFor(QStringLiteral("5"), QStringLiteral("101"));
    AccountLock lock;
    EXPECT_TRUE(lock.Hold(held.file)); // made by the hold itself
    const AccountLock::Paths older = *AccountLock::PathsFor(QStringLiteral("5"), QStringLiteral("102"));
    WriteAll(older.file, "");
    ::chmod(QFile::encodeName(older.file).constData(), 0644); // left by an earlier version
    AccountLock second;
    EXPECT_TRUE(second.Hold(older.file));
    ::umask(umaskBefore);
    // Three routes are covered: Create, Hold on a missing file and Hold on an existing 0644 file.
    // All three end at 0600, and the folder Create made ends at 0700.
    EXPECT_EQ(ModeOf(made.folder), 0700u);
    for (const QString& file : {made.file, held.file, older.file})
        EXPECT_EQ(ModeOf(file), 0600u) << file.toStdString();
}

TEST(AccountLock, AHolderInAnotherProcessRefusesOnlyItsOwnAccount) {
    ProgramFolder folder;
    const AccountLock::Paths mine = *AccountLock::PathsFor(QStringLiteral("5"), QStringLiteral("100"));
    const AccountLock::Paths other = *AccountLock::PathsFor(QStringLiteral("5"), QStringLiteral("101"));
    AccountLock::Create(mine.folder, mine.file);
    WriteAll(mine.file, "old content");

    HolderProcess holder(mine.file);
    ASSERT_TRUE(holder.Held());
    // Taking the hold empties the file, so the "old content" written above is gone.
    EXPECT_EQ(ReadAll(mine.file), QByteArray()); // emptied once held
    EXPECT_EQ(AccountLock::Probe(mine.file), AccountLock::kHeld);
    AccountLock second;
    // A lock in this process is refused while another process holds the same file, and the refused
    // object stays unheld.
    EXPECT_FALSE(second.Hold(mine.file));
    EXPECT_FALSE(second.IsHeld());

    // Another agent number of the same organisation is free.
    EXPECT_EQ(AccountLock::Probe(other.file), AccountLock::kMissing);
    AccountLock::Create(other.folder, other.file);
    EXPECT_EQ(AccountLock::Probe(other.file), AccountLock::kFree);
    EXPECT_TRUE(second.Hold(other.file));

    // Once the holder process ends, Probe reports kFree, so the lock does not outlive the process
    // that held it.
    holder.Stop(); // the holder ends: its lock goes with it
    EXPECT_EQ(AccountLock::Probe(mine.file), AccountLock::kFree);
}

TEST(AccountLock, AnotherLocalUsersProbeOfAFolderOutOfReachIsNotAHeldLock) {
    if (velmora::test::OtherUid() == ::geteuid())
        GTEST_SKIP() << "no other user to run as";
    ProgramFolder folder;
    // The program folder is shared by the machine's users; the organisation's folder is made 0700.
    const QString shared = folder.File(QStringLiteral("s_org"));
    // The program folder and s_org are opened to 0755 so the other user can reach s_org. org5,
    // which Create makes 0700, stays closed to them.
    for (const QString& path : {QFileInfo(shared).path(), shared})
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0755), 0);
    const AccountLock::Paths mine = *AccountLock::PathsFor(QStringLiteral("5"), QStringLiteral("100"));
    AccountLock::Create(mine.folder, mine.file);
    const AccountLock::Paths theirs = *AccountLock::PathsFor(QStringLiteral("5"), QStringLiteral("101"));
    // The other user's result: the error number when out of reach, 100 + the code otherwise.
    const int result = RunAsOtherUser([&] {
        int error = 0;
        const int code = AccountLock::Probe(theirs.file, &error);
        // Adding 100 keeps a kMissing, kFree or kHeld result apart from an error number, so the
        // comparison below cannot mistake one for the other.
        return code == AccountLock::kUnavailable ? error : 100 + code;
    });
    // Expecting EACCES means a folder the other user cannot enter is reported as kUnavailable with
    // the permission error, not as kHeld.
    EXPECT_EQ(result, EACCES);
}

TEST(AccountLock, ProgramsStartedWhileHeldDoNotInheritTheLock) {
    ProgramFolder folder;
    const AccountLock::Paths paths = *AccountLock::PathsFor(QStringLiteral("5"), QStringLiteral("7"));
    AccountLock::Create(paths.folder, paths.file);
    AccountLock lock;
    ASSERT_TRUE(lock.Hold(paths.file));
    // A started program (the restart after a forced logout, the updater) lists its open files.
    MakeScript(folder.File(QStringLiteral("lister")), "ls -l /proc/$$/fd > fds.tmp\nmv fds.tmp fds.txt\n");
    StartModuleProgram(QStringLiteral("lister"));
    ASSERT_TRUE(WaitUntil([&] { return QFileInfo::exists(folder.File(QStringLiteral("fds.txt"))); }));
    const QByteArray fds = ReadAll(folder.File(QStringLiteral("fds.txt")));
    EXPECT_TRUE(fds.contains("fds.tmp")) << fds.toStdString(); // it did list its descriptors
    // 7.ini is the file held above. Its absence shows the started program received no descriptor
    // for the lock.
    EXPECT_FALSE(fds.contains("7.ini")) << fds.toStdString();
}

TEST(AccountLock, HolderReleasesOnReleaseAndDestruction) {
    ProgramFolder folder;
    const AccountLock::Paths paths = *AccountLock::PathsFor(QStringLiteral("5"), QStringLiteral("7"));
    AccountLock::Create(paths.folder, paths.file);
    {
        AccountLock lock;
        ASSERT_TRUE(lock.Hold(paths.file));
        EXPECT_EQ(AccountLock::Probe(paths.file), AccountLock::kHeld);
        // Release frees the file at once, and the same object can then hold it again.
        lock.Release();
        EXPECT_FALSE(lock.IsHeld());
        EXPECT_EQ(AccountLock::Probe(paths.file), AccountLock::kFree);
        ASSERT_TRUE(lock.Hold(paths.file));
    }
    // Leaving the scope destroys the second hold's object, and that frees the file too.
    EXPECT_EQ(AccountLock::Probe(paths.file), AccountLock::kFree);

    // Hold creates a missing file but not a missing folder.
    const AccountLock::Paths fresh = *AccountLock::PathsFor(QStringLiteral("6"), QStringLiteral("7"));
    AccountLock lock;
    // Organisation 6 has no folder, so Hold fails. After mkpath the same object succeeds and makes
    // the file.
    EXPECT_FALSE(lock.Hold(fresh.file));
    QDir().mkpath(fresh.folder);
    EXPECT_TRUE(lock.Hold(fresh.file));
}

} // namespace
