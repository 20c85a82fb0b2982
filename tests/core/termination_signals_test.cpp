// The termination signals from the program's first moment: before a close is routed they end the
// process at once with exit code 0; once routed they only wake the UI thread, and the handler leaves
// errno as it found it. Each case runs in a child process of its own (its signal dispositions).
#include "platform/TerminationSignals.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QObject>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>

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
