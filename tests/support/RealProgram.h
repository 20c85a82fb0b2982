#pragma once

#include "TestSupport.h"
#include "X11Session.h"

#include <QFile>
#include <QProcess>
#include <QSize>
#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <vector>

namespace velmora::test {

// The real executable started from a program folder on a virtual display, as an agent starts it: the
// sign-in window (filled from the remembered sign-in), Enter in it, the main window. Killed when still
// running at the end.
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
