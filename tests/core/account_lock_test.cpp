#include "app/AccountLock.h"

#include "QtPrinters.h"
#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace velmora;
using velmora::test::ProgramFolder;
using velmora::test::ReadAll;
using velmora::test::WriteAll;

namespace {

// Another process that holds an account's lock until the test lets it go.
class HolderProcess {
public:
    explicit HolderProcess(const QString& file) {
        int ready[2], release[2];
        if (::pipe(ready) != 0 || ::pipe(release) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(ready[0]);
            ::close(release[1]);
            AccountLock lock;
            const char held = lock.Hold(file) ? 'y' : 'n';
            [[maybe_unused]] const ssize_t w = ::write(ready[1], &held, 1);
            char c;
            [[maybe_unused]] const ssize_t r = ::read(release[0], &c, 1); // until the parent closes
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        m_release = release[1];
        char held = 'n';
        m_held = ::read(ready[0], &held, 1) == 1 && held == 'y';
        ::close(ready[0]);
    }
    ~HolderProcess() { Stop(); }
    bool Held() const { return m_held; }
    void Stop() {
        if (m_release >= 0)
            ::close(m_release);
        m_release = -1;
        if (m_pid > 0) {
            int status = 0;
            ::waitpid(m_pid, &status, 0);
        }
        m_pid = -1;
    }

private:
    pid_t m_pid = -1;
    int m_release = -1;
    bool m_held = false;
};

TEST(AccountLock, PathsFollowOneRuleAndRefuseNonPlainComponents) {
    ProgramFolder folder;
    const std::optional<AccountLock::Paths> paths =
        AccountLock::PathsFor(QStringLiteral("12"), QStringLiteral("客服8"));
    ASSERT_TRUE(paths);
    EXPECT_EQ(paths->folder, folder.File(QStringLiteral("s_org/org12")));
    EXPECT_EQ(paths->file, folder.File(QStringLiteral("s_org/org12/客服8.ini")));
    for (const char* bad : {"a\\b", "a/b", "c:", ".", ".."}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(AccountLock::PathsFor(QString::fromLatin1(bad), QStringLiteral("1")));
        EXPECT_FALSE(AccountLock::PathsFor(QStringLiteral("1"), QString::fromLatin1(bad)));
    }
    EXPECT_TRUE(AccountLock::PathsFor(QStringLiteral("..."), QStringLiteral(".a")));
}

TEST(AccountLock, ProbeAndCreate) {
    ProgramFolder folder;
    const AccountLock::Paths paths = *AccountLock::PathsFor(QStringLiteral("5"), QStringLiteral("100"));
    EXPECT_EQ(AccountLock::Probe(paths.file), AccountLock::kMissing);
    AccountLock::Create(paths.folder, paths.file); // makes the folder (one level) and the empty file
    EXPECT_TRUE(QFileInfo(paths.file).isFile());
    EXPECT_EQ(AccountLock::Probe(paths.file), AccountLock::kFree);

    WriteAll(paths.file, "kept");
    AccountLock::Create(paths.folder, paths.file); // an existing file is left as it is
    EXPECT_EQ(ReadAll(paths.file), QByteArray("kept"));

    // Only one folder level is made: without s_org nothing is created, and nothing fails loudly.
    QDir(folder.File(QStringLiteral("s_org"))).removeRecursively();
    AccountLock::Create(paths.folder, paths.file);
    EXPECT_FALSE(QFileInfo::exists(paths.folder));
    EXPECT_EQ(AccountLock::Probe(paths.file), AccountLock::kMissing);
}

TEST(AccountLock, AHolderInAnotherProcessRefusesOnlyItsOwnAccount) {
    ProgramFolder folder;
    const AccountLock::Paths mine = *AccountLock::PathsFor(QStringLiteral("5"), QStringLiteral("100"));
    const AccountLock::Paths other = *AccountLock::PathsFor(QStringLiteral("5"), QStringLiteral("101"));
    AccountLock::Create(mine.folder, mine.file);
    WriteAll(mine.file, "old content");

    HolderProcess holder(mine.file);
    ASSERT_TRUE(holder.Held());
    EXPECT_EQ(ReadAll(mine.file), QByteArray()); // emptied once held
    EXPECT_EQ(AccountLock::Probe(mine.file), AccountLock::kHeld);
    AccountLock second;
    EXPECT_FALSE(second.Hold(mine.file));
    EXPECT_FALSE(second.IsHeld());

    // Another agent number of the same organisation is free.
    EXPECT_EQ(AccountLock::Probe(other.file), AccountLock::kMissing);
    AccountLock::Create(other.folder, other.file);
    EXPECT_EQ(AccountLock::Probe(other.file), AccountLock::kFree);
    EXPECT_TRUE(second.Hold(other.file));

    holder.Stop(); // the holder ends: its lock goes with it
    EXPECT_EQ(AccountLock::Probe(mine.file), AccountLock::kFree);
}

TEST(AccountLock, HolderReleasesOnReleaseAndDestruction) {
    ProgramFolder folder;
    const AccountLock::Paths paths = *AccountLock::PathsFor(QStringLiteral("5"), QStringLiteral("7"));
    AccountLock::Create(paths.folder, paths.file);
    {
        AccountLock lock;
        ASSERT_TRUE(lock.Hold(paths.file));
        EXPECT_EQ(AccountLock::Probe(paths.file), AccountLock::kHeld);
        lock.Release();
        EXPECT_FALSE(lock.IsHeld());
        EXPECT_EQ(AccountLock::Probe(paths.file), AccountLock::kFree);
        ASSERT_TRUE(lock.Hold(paths.file));
    }
    EXPECT_EQ(AccountLock::Probe(paths.file), AccountLock::kFree);

    // Hold creates a missing file but not a missing folder.
    const AccountLock::Paths fresh = *AccountLock::PathsFor(QStringLiteral("6"), QStringLiteral("7"));
    AccountLock lock;
    EXPECT_FALSE(lock.Hold(fresh.file));
    QDir().mkpath(fresh.folder);
    EXPECT_TRUE(lock.Hold(fresh.file));
}

} // namespace
