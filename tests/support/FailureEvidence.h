#pragma once

#include <QDir>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <iosfwd>

namespace velmora::test {

// What a failing test shows of the processes it drives (the servers, the real program, its screen),
// taken at the test's first failure, while they still run: every source registered at that moment
// is read, its whole text kept in a folder of the test's own under the program (build) folder
// (failures/<suite>.<test>/) and its last lines printed. A source is registered for the lifetime of
// its FailureEvidence.
class FailureEvidence {
public:
    // The source's lines; `keep` is the test's folder, for a source that keeps a file of its own
    // there (a screenshot).
    using Read = std::function<QStringList(const QDir& keep)>;

    // The whole text goes to `fileName` in the test's folder; lines matching `heartbeats` are left out
    // of the printed tail (an empty pattern leaves out none).
    FailureEvidence(QString title, QString fileName, Read read, QString heartbeats = QString());
    ~FailureEvidence();
    FailureEvidence(const FailureEvidence&) = delete;
    FailureEvidence& operator=(const FailureEvidence&) = delete;

    // Reads, keeps and prints every registered source; nothing when none is registered.
    static void ReportAll(const QString& testName, std::ostream& out);

private:
    void Report(const QDir& keep, std::ostream& out) const;

    QString m_title;
    QString m_fileName;
    Read m_read;
    QRegularExpression m_heartbeats;
};

// The heartbeats (IMS type 108, WEB type 1) in a servers' log of lines "<time> <IMS|WEB> type=<n> ...":
// dozens a second at a test's short intervals, they would fill a tail.
inline const QString kHeartbeatLines = QStringLiteral("^\\S+ (IMS type=108|WEB type=1) ");

// The lines of a text file (none when it cannot be read); `ansi`: in the platform code set, as the
// program writes its log.
QStringList LinesOfFile(const QString& path, bool ansi = false);

// Reports the registered evidence at the first failure of each test.
class FailureEvidenceListener : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo& test) override;
    void OnTestPartResult(const ::testing::TestPartResult& result) override;

private:
    QString m_testName;
    std::atomic<bool> m_reported{false};
};

// Installs the listener after gtest's own printer, so the evidence follows the failure's message (the
// test mains call it after InitGoogleTest).
void InstallFailureEvidenceListener();

} // namespace velmora::test
