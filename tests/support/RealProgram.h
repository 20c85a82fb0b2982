#pragma once

#include "FailureEvidence.h"
#include "TestSupport.h"
#include "X11Session.h"

#include <QFile>
#include <QProcess>
#include <QSize>
#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <optional>
#include <vector>

namespace velmora::test {

// The real executable started from a program folder on a virtual display, as an agent starts it: the
// sign-in window (filled from the remembered sign-in), Enter in it, the main window. Killed when still
// running at the end. A test that fails while it runs shows the screen and the program's log.
class RealProgram {
public:
    explicit RealProgram(const VirtualDisplay& display) : m_display(display) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display.Name());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.setStandardOutputFile(QProcess::nullDevice());
    }
    ~RealProgram() {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
    RealProgram(const RealProgram&) = delete;
    RealProgram& operator=(const RealProgram&) = delete;

    // Starts `folder`/Velmora in that folder.
    bool Launch(const QString& folder) {
        m_screenEvidence.emplace(QStringLiteral("Screen"), QStringLiteral("windows.txt"),
                                 [this](const QDir& keep) { return DescribeScreen(keep); });
        m_logEvidence.emplace(QStringLiteral("Program log"), QStringLiteral("Log.txt"),
                              [this, folder](const QDir&) {
                                  return QStringList{ProcessState()} +
                                         LinesOfFile(folder + QStringLiteral("/Log/Log.txt"), true);
                              });
        process.setWorkingDirectory(folder);
        process.start(folder + QStringLiteral("/Velmora"), {});
        return process.waitForStarted(10000);
    }
    // Starts it and waits for its sign-in window.
    bool Start(const QString& folder) {
        if (!Launch(folder))
            return false;
        return WaitUntil(
            [&] { return !(signInWindow = m_display.Windows(QStringLiteral("^Velmora-登录$"))).empty(); },
            std::chrono::seconds(60));
    }
    // Enter in the sign-in window, then the main window (980 by 600, titled "Velmora").
    bool SignIn() {
        PressEnter();
        return WaitForMainWindow();
    }
    void PressEnter() {
        m_display.Focus(signInWindow.front().id);
        m_display.Key(QStringLiteral("Return"));
    }
    bool WaitForMainWindow() {
        return WaitUntil(
            [&] {
                for (const auto& w : m_display.Windows(QStringLiteral("^Velmora$")))
                    if (w.geometry.size() == QSize(980, 600)) {
                        mainWindow = w;
                        return true;
                    }
                return false;
            },
            std::chrono::seconds(60));
    }
    void Signal(int signal) { ::kill(static_cast<pid_t>(process.processId()), signal); }
    // Whether the program has a handler for `signal` (its /proc status, "SigCgt").
    bool Catches(int signal) const {
        QFile status(QStringLiteral("/proc/%1/status").arg(process.processId()));
        if (!status.open(QIODevice::ReadOnly))
            return false;
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("SigCgt:"))
                return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (signal - 1)) & 1;
        return false;
    }
    // Whether the program ends on its own with exit code 0, after a close that asks nothing: its own work
    // takes a fraction of a second, but a sanitizer's leak check at the exit takes seconds on a busy
    // machine, and a question that waits for an answer never ends, so the wait is long.
    bool EndsOnItsOwn() { return EndsCleanlyWithin(std::chrono::seconds(60)); }
    // Whether the program ended on its own with exit code 0 within `timeout`.
    bool EndsCleanlyWithin(std::chrono::milliseconds timeout) {
        return process.waitForFinished(static_cast<int>(timeout.count())) &&
               process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    }

    QProcess process;
    std::vector<VirtualDisplay::Window> signInWindow;
    VirtualDisplay::Window mainWindow;

protected:
    const VirtualDisplay& m_display;

private:
    // The screen kept as screen.png, and each window on it, with its own picture (a box or a popup
    // menu reads black on the screen's) and whether it has the focus.
    QStringList DescribeScreen(const QDir& keep) const {
        const auto saved = [&](const QImage& shot, const QString& name) {
            const QString path = keep.filePath(name + QStringLiteral(".png"));
            return shot.save(path) ? path : QStringLiteral("(no picture)");
        };
        QStringList lines{QStringLiteral("screen ") +
                          saved(m_display.Screenshot(), QStringLiteral("screen"))};
        const QString focus =
            m_display.Run(QStringLiteral("xdotool"), {QStringLiteral("getwindowfocus")}).trimmed();
        for (const auto& w : m_display.Windows(QStringLiteral(".+")))
            lines << QStringLiteral("window \"%1\" %2x%3 at %4,%5%6: %7")
                         .arg(w.name)
                         .arg(w.geometry.width())
                         .arg(w.geometry.height())
                         .arg(w.geometry.x())
                         .arg(w.geometry.y())
                         .arg(w.id == focus ? QStringLiteral(", has the focus") : QString())
                         .arg(saved(m_display.Screenshot(w.id), QStringLiteral("window-") + w.id));
        return lines;
    }
    QString ProcessState() const {
        if (process.state() != QProcess::NotRunning)
            return QStringLiteral("(the program runs, process %1)").arg(process.processId());
        return QStringLiteral("(the program ended: %1, exit code %2)")
            .arg(process.exitStatus() == QProcess::NormalExit ? QStringLiteral("normal exit")
                                                              : QStringLiteral("crashed or killed"))
            .arg(process.exitCode());
    }

    std::optional<FailureEvidence> m_screenEvidence;
    std::optional<FailureEvidence> m_logEvidence;
};

// A test with a virtual display of its own (skipped where the X tools are missing).
class VirtualDisplayTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!VirtualDisplay::ToolsAvailable())
            GTEST_SKIP() << "Xvfb, xdotool or xwd is not installed (scripts/setup.sh installs them)";
        ASSERT_TRUE(display.Started());
    }

    VirtualDisplay display;
};

} // namespace velmora::test
