#pragma once

#include "app/Session.h"
#include "controls/MessageBox.h"
#include "windows/LoginWindowHost.h"

#include "ProgramStartRecorder.h"
#include "TestSupport.h"
#include "UserKeyScope.h"

#include <QFile>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

namespace velmora::test {

// Records what the sign-in and connecting windows tell the main window.
class RecordingLoginHost : public LoginWindowHost {
public:
    struct Command {
        LoginCommand command;
        QPointer<QWidget> sender;
    };
    void OnLoginCommand(LoginCommand command, QWidget* sender) override {
        commands.push_back({command, sender});
        if (onCommand)
            onCommand(command);
    }
    size_t Count(LoginCommand command) const {
        size_t n = 0;
        for (const Command& c : commands)
            n += c.command == command;
        return n;
    }

    std::vector<Command> commands;
    std::function<void(LoginCommand)> onCommand;
};

// A program folder of the test's own with the sign-in's background picture and a settings file,
// a protection key of its own, recorded message boxes and program starts, and a fresh session.
class SignInFixture : public ::testing::Test {
protected:
    SignInFixture() {
        const QString source = qEnvironmentVariable("VELMORA_SOURCE_DIR");
        QFile::copy(source + QStringLiteral("/res/Login_bk.png"),
                    folder.File(QStringLiteral("res/Login_bk.png")));
        WriteAll(IniPath(), kIni);
        Session().ResetForTesting();
    }
    ~SignInFixture() override { Session().ResetForTesting(); }

    QString IniPath() const { return folder.File(QStringLiteral("ini/System.ini")); }
    QString LoginXmlPath() const { return folder.File(QStringLiteral("xml/login.xml")); }

    static constexpr const char* kIni =
        "[ims]\r\nip=127.0.0.1\r\nport=9000\r\n[url]\r\nregister=http://reg.example/\r\n"
        "forget=http://intro.example/\r\ninformation=http://help.example/\r\n"
        "; note\r\n[platform]\r\ncodepage=CP936\r\n";

    UserKeyScope key;
    ProgramFolder folder;
    MessageBoxRecorder boxes;
    StartRecorder starts;
    RecordingLoginHost host;
};

} // namespace velmora::test
