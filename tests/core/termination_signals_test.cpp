// The termination signals from the program's first moment: before a close is routed they end the
// process at once with exit code 0; once routed they only wake the UI thread, and the handler leaves
// errno as it found it, and the watcher cancels a database call that holds the UI thread. Each case
// runs in a child process of its own (its signal dispositions).
#include "platform/TerminationSignals.h"

#include "SilentDatabase.h"
#include "data/DbOperator.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QObject>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

using namespace velmora;

namespace {

class TerminationSignalsDeathTest : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

} // namespace

TEST_F(TerminationSignalsDeathTest, BeforeTheCloseIsRoutedASignalEndsTheProcessWithExitCodeZero) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        EXPECT_EXIT(
            {
                CatchTerminationSignals();
                ::raise(signal);
                std::_Exit(3); // not reached
            },
            ::testing::ExitedWithCode(0), "")
            << signal;
    }
}

TEST_F(TerminationSignalsDeathTest, RoutedSignalsReachTheCloseOnceAndKeepErrno) {
    EXPECT_EXIT(
        {
            CatchTerminationSignals();
            QObject context;
            int closes = 0;
            RouteTerminationSignals(&context, [&closes] { ++closes; });
            // Signals before the loop runs fill the wake-up pipe: the handler's write then fails.
            bool kept = true;
            for (int i = 0; i < 5000; ++i) {
                errno = EDOM;
                ::raise(i % 2 ? SIGTERM : SIGHUP);
                kept = kept && errno == EDOM;
            }
            const QDeadlineTimer deadline(5000);
            while (closes == 0 && !deadline.hasExpired())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            std::_Exit(kept ? (closes == 1 ? 0 : 2) : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// The UI thread is inside a statement that a busy database server has not finished (its timeout far
// off): a signal has the watcher cancel it, the statement fails within seconds, and the close runs
// after it. (A server that does not even acknowledge the cancel keeps the statement to its timeout.)
TEST_F(TerminationSignalsDeathTest, ASignalCancelsTheStatementThatHoldsTheUiThread) {
    EXPECT_EXIT(
        {
            CatchTerminationSignals();
            QObject context;
            bool closed = false;
            RouteTerminationSignals(&context, [&closed] { closed = true; });
            int failure = 0;
            {
                test::SilentDatabase server(test::SilentDatabase::Kind::SignsInThenBusy);
                DbSettings settings; // FreeTDS
                settings.loginTimeoutSeconds = 5;
                settings.statementTimeoutSeconds = 60;
                CDbOperator op(settings);
                const TerminationWatcher watcher([&op] { op.CancelRunningStatement(); });
                const bool connected =
                    server.Started() && op.Connect(QStringLiteral("sa"), QStringLiteral("pw"),
                                                   QStringLiteral("org"), server.Server()) == 1;
                std::thread session([&server, connected] {
                    if (connected && server.WaitUntilAClientWaits(std::chrono::seconds(20)))
                        ::kill(::getpid(), SIGTERM);
                });
                QElapsedTimer timer;
                timer.start();
                const int executed =
                    connected ? op.Execute(QStringLiteral("select * from leave_message"), {}) : -1;
                const qint64 elapsed = timer.elapsed();
                session.join();
                std::fprintf(stderr, "executed %d after %lld ms\n", executed,
                             static_cast<long long>(elapsed));
                failure = !connected ? 10 : executed != 0 ? 11 : elapsed > 5000 ? 12 : 0;
            } // the server ends here (it is a process of its own)
            const QDeadlineTimer deadline(5000);
            while (!closed && !deadline.hasExpired())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            std::_Exit(failure != 0 ? failure : closed ? 0 : 13);
        },
        ::testing::ExitedWithCode(0), "");
}
