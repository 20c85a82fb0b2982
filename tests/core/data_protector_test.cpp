/*
 * Tests DataProtector's text sealing against a per-test user key set up by UserKeyScope. The tests
 * cover round trips, base64 output, fresh output on each call, and where the key file goes and its
 * permissions. They also cover rejection of foreign or damaged values, a damaged key file, and
 * concurrent first use. Each test opens a scope before sealing, since ProtectText creates the key
 * under scope.Path()/velmora on first use.
 */
#include "platform/DataProtector.h"

#include "QtPrinters.h"
#include "TestSupport.h"
#include "UserKeyScope.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <vector>

using namespace velmora;
using velmora::test::ReadAll;
using velmora::test::UserKeyScope;
using velmora::test::WriteAll;

namespace {

// Returns only the permission bits of path, such as 0600. A failed stat records a test failure and
// yields 0 from the zeroed struct.
mode_t ModeOf(const QString& path) {
    struct stat st {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
    return st.st_mode & 0777;
}

TEST(DataProtector, TextsRoundTripAndNeverShowInClear) {
    UserKeyScope scope;
    for (const QString& text : {QStringLiteral("secret"), QStringLiteral("密码 pass"), QString()}) {
        SCOPED_TRACE(text.toStdString());
        const std::optional<QString> sealed = DataProtector::ProtectText(text);
        ASSERT_TRUE(sealed);
        // Empty text is exempt, because every string contains the empty string.
        EXPECT_TRUE(text.isEmpty() || !sealed->contains(text));
        // Sealed output must be strict base64: AbortOnBase64DecodingErrors turns any stray
        // character into an empty, false result.
        EXPECT_TRUE(
            QByteArray::fromBase64Encoding(sealed->toLatin1(), QByteArray::AbortOnBase64DecodingErrors));
        EXPECT_EQ(DataProtector::UnprotectText(*sealed), text);
        // A fresh nonce each time: the same text never seals to the same value.
        EXPECT_NE(DataProtector::ProtectText(text), sealed);
    }
}

TEST(DataProtector, KeyFileIsPrivateAndKept) {
    UserKeyScope scope;
    const QString keyPath = scope.Path() + QStringLiteral("/velmora/user.key");
    EXPECT_EQ(DataProtector::KeyFilePath(), keyPath);
    const std::optional<QString> sealed = DataProtector::ProtectText(QStringLiteral("a"));
    ASSERT_TRUE(sealed);
    EXPECT_EQ(ModeOf(keyPath), 0600u);
    EXPECT_EQ(ModeOf(scope.Path() + QStringLiteral("/velmora")), 0700u);
    const QByteArray key = ReadAll(keyPath);
    // The raw key must be 32 bytes. The second ProtectText must reuse it rather than write a new
    // one, and the directory must hold exactly one file, hidden files included.
    EXPECT_EQ(key.size(), 32);
    ASSERT_TRUE(DataProtector::ProtectText(QStringLiteral("b")));
    EXPECT_EQ(ReadAll(keyPath), key);
    EXPECT_EQ(QDir(scope.Path() + QStringLiteral("/velmora")).entryList(QDir::Files | QDir::Hidden).size(),
              1);
}

TEST(DataProtector, ForeignOrDamagedValuesDoNotUnprotect) {
    // This value is sealed under a different scope's key, and that scope ends before the checks
    // run.
    std::optional<QString> sealed;
    {
        UserKeyScope other;
        sealed = DataProtector::ProtectText(QStringLiteral("pw"));
        ASSERT_TRUE(sealed);
    }
    UserKeyScope scope;
    QString altered = *DataProtector::ProtectText(QStringLiteral("pw"));
    // Changing the single character at index 10 of the sealed base64 must be enough to make
    // unsealing fail.
    altered[10] = altered[10] == u'A' ? u'B' : u'A';
    for (const QString& value : {*sealed, altered, QStringLiteral("plain text"), QStringLiteral("QUJD"),
                                 QString(), QStringLiteral("密码")}) {
        SCOPED_TRACE(value.toStdString());
        EXPECT_FALSE(DataProtector::UnprotectText(value));
    }
}

TEST(DataProtector, DamagedKeyFileProtectsNothing) {
    UserKeyScope scope;
    QDir().mkpath(scope.Path() + QStringLiteral("/velmora"));
    // A 5-byte key file has the wrong length, so ProtectText must fail and leave the file as it
    // was, not replace it.
    WriteAll(DataProtector::KeyFilePath(), "short");
    EXPECT_FALSE(DataProtector::ProtectText(QStringLiteral("pw")));
    EXPECT_EQ(ReadAll(DataProtector::KeyFilePath()), QByteArray("short"));
}

TEST(DataProtector, ConcurrentFirstUsesShareOneKey) {
    UserKeyScope scope;
    // Eight threads race on the first ProtectText in a fresh scope. Every result must later unseal
    // with the one key that ends up on disk.
    std::vector<std::optional<QString>> sealed(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < sealed.size(); ++i)
        threads.emplace_back([&sealed, i] { sealed[i] = DataProtector::ProtectText(QString::number(i)); });
    for (std::thread& t : threads)
        t.join();
    for (size_t i = 0; i < sealed.size(); ++i) {
        ASSERT_TRUE(sealed[i]);
        EXPECT_EQ(DataProtector::UnprotectText(*sealed[i]), QString::number(i));
    }
}

} // namespace
