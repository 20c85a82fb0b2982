/*
 * Keeps a process-wide list of evidence sources created by tests, and on a test's first failure
 * writes each source's lines into a fresh failures folder and prints their tail. Each source joins
 * the list when constructed and leaves it when destroyed. The list and the report share one mutex,
 * so no source can come or go during a report. A gtest listener records the test's name when it
 * starts and triggers the report at most once per test.
 */
#include "FailureEvidence.h"

#include "platform/AnsiCodec.h"

#include <QFile>
#include <algorithm>
#include <iostream>
#include <memory>
#include <mutex>
#include <vector>

namespace velmora::test {

namespace {

constexpr qsizetype kTailLines = 40;

struct Registry {
    std::mutex mutex;
    std::vector<const FailureEvidence*> sources; // in the order they were registered
};

Registry& Sources() {
    static Registry registry;
    return registry;
}

// failures/<test> in the program folder the tests run against, emptied of an earlier run's files.
QDir KeepFolder(const QString& testName) {
    QString name = testName;
    // Parameterised test names contain '/', which would otherwise create nested folders.
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    // Falls back to the current directory when VELMORA_PROGRAM_DIR is unset.
    const QString base = qEnvironmentVariable("VELMORA_PROGRAM_DIR", QDir::currentPath());
    QDir folder(base + QStringLiteral("/failures/") + name);
    folder.removeRecursively();
    folder.mkpath(QStringLiteral("."));
    return folder;
}

} // namespace

FailureEvidence::FailureEvidence(QString title, QString fileName, Read read, QString heartbeats)
    : m_title(std::move(title)), m_fileName(std::move(fileName)), m_read(std::move(read)),
      m_heartbeats(heartbeats) {
    std::lock_guard lock(Sources().mutex);
    Sources().sources.push_back(this);
}

FailureEvidence::~FailureEvidence() {
    std::lock_guard lock(Sources().mutex);
    std::erase(Sources().sources, this);
}

void FailureEvidence::ReportAll(const QString& testName, std::ostream& out) {
    std::lock_guard lock(Sources().mutex);
    if (Sources().sources.empty())
        return;
    const QDir keep = KeepFolder(testName);
    out << "\n==== What the test saw at its failure (kept in " << keep.path().toStdString() << ")\n";
    for (const FailureEvidence* source : Sources().sources)
        source->Report(keep, out);
    out << "==== End of what the test saw\n" << std::flush;
}

void FailureEvidence::Report(const QDir& keep, std::ostream& out) const {
    const QStringList lines = m_read(keep);
    QFile whole(keep.filePath(m_fileName));
    // The file keeps every line, heartbeats included; only the printed part is filtered and cut.
    if (whole.open(QIODevice::WriteOnly))
        whole.write(lines.join(QLatin1Char('\n')).toUtf8() + '\n');
    QStringList shown = lines;
    // An empty pattern would match every line and remove them all, so it means no filtering.
    if (!m_heartbeats.pattern().isEmpty())
        shown.removeIf([this](const QString& line) { return m_heartbeats.match(line).hasMatch(); });
    // For example, 100 lines with 10 heartbeats leave 90 shown, first is 50, and the header reads
    // "40 last of 100 lines (heartbeats left out)".
    const qsizetype first = std::max<qsizetype>(0, shown.size() - kTailLines);
    out << "---- " << m_title.toStdString() << ": " << (shown.size() - first) << " last of " << lines.size()
        << " lines" << (lines.size() != shown.size() ? " (heartbeats left out)" : "") << ", whole in "
        << keep.filePath(m_fileName).toStdString() << "\n";
    for (qsizetype i = first; i < shown.size(); ++i)
        out << "  " << shown[i].toStdString() << "\n";
}

QStringList LinesOfFile(const QString& path, bool ansi) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    QString text = ansi ? AnsiToWide(bytes) : QString::fromUtf8(bytes);
    // Removing \r turns CRLF endings into LF before the split, and empty lines are dropped.
    text.remove(QLatin1Char('\r'));
    return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void FailureEvidenceListener::OnTestStart(const ::testing::TestInfo& test) {
    m_testName =
        QStringLiteral("%1.%2").arg(QLatin1String(test.test_suite_name()), QLatin1String(test.name()));
    // Reset for each test, so every test can report its own first failure.
    m_reported = false;
}

void FailureEvidenceListener::OnTestPartResult(const ::testing::TestPartResult& result) {
    // The first failure is where the test went wrong; what follows it is mostly its consequence.
    if (!result.failed() || m_reported.exchange(true))
        return;
    FailureEvidence::ReportAll(m_testName, std::cout);
}

void InstallFailureEvidenceListener() {
    // gtest owns its listeners.
    ::testing::UnitTest::GetInstance()->listeners().Append(
        std::make_unique<FailureEvidenceListener>().release());
}

} // namespace velmora::test
