#include "app/ui/VelmoraApp.h"

#include "app/DatabaseCall.h"
#include "app/LogFile.h"
#include "controls/Fonts.h"
#include "controls/QtTexts.h"
#include "data/DbOperator.h"
#include "platform/AnsiCodec.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "platform/TerminationSignals.h"

#include <QApplication>
#include <cstdio>
#include <cstdlib>

namespace velmora {

namespace {

std::chrono::milliseconds Divided(std::chrono::milliseconds interval, int divisor) {
    return std::max(std::chrono::milliseconds(1), interval / divisor);
}

} // namespace

void ConfigureApplication(QApplication& app) {
    app.setOrganizationName(QStringLiteral("VLX_IM"));
    app.setQuitOnLastWindowClosed(false);
    InstallFontSubstitutions();
    InstallChineseQtTexts();
}

MainWindowOptions OptionsFromSettings(const QString& iniPath) {
    MainWindowOptions options;
    const int divisor =
        IniFile(iniPath).intValue(QStringLiteral("platform"), QStringLiteral("intervaldivisor"), 1);
    if (divisor <= 1 || divisor > 1000)
        return options;
    HostTiming& t = options.hostTiming;
    t.reconnectPause = Divided(t.reconnectPause, divisor);
    t.encryptWait = Divided(t.encryptWait, divisor);
    t.logoutGap = Divided(t.logoutGap, divisor);
    for (RegistrationTiming* stage : {&t.signIn, &t.watchdog.stage}) {
        stage->answerWait = Divided(stage->answerWait, divisor);
        stage->retryPause = Divided(stage->retryPause, divisor);
    }
    t.watchdog.heartbeatPeriod = Divided(t.watchdog.heartbeatPeriod, divisor);
    t.watchdog.maxAnswerAgeMs =
        std::max<uint32_t>(1, t.watchdog.maxAnswerAgeMs / static_cast<uint32_t>(divisor));
    t.resend.passInterval = Divided(t.resend.passInterval, divisor);
    t.resend.resendAfter = Divided(t.resend.resendAfter, divisor);
    t.visitorTable.watchdogPeriod = Divided(t.visitorTable.watchdogPeriod, divisor);
    t.visitorTable.idleLimit = Divided(t.visitorTable.idleLimit, divisor);
    t.storeBacklog.retryInterval = Divided(t.storeBacklog.retryInterval, divisor);
    options.loginIntervals.encryptWait = Divided(options.loginIntervals.encryptWait, divisor);
    options.loginIntervals.autoLoginDelay = Divided(options.loginIntervals.autoLoginDelay, divisor);
    return options;
}

int RunVelmora(int argc, char** argv) {
    QApplication app(argc, argv);
    ConfigureApplication(app);
    const QString ini = JoinPath(GetModuleDir(), QStringLiteral("ini/System.ini"));
    LoadAnsiCodePageSetting(ini);
    int code = 0;
    {
        // The windows call the organisation database on the UI thread: a signal asks the driver to
        // cancel such a call, which then fails at once and lets the UI thread run the close.
        const TerminationWatcher cancelOnSignal([] {
            if (const std::shared_ptr<CDbOperator> db = CDbOperator::SharedInstance())
                db->CancelRunningStatement();
        });
        CDlgMain dlg(nullptr, OptionsFromSettings(ini));
        // The loop ends at once (every nested one with it): no window work runs after the close.
        QObject::connect(
            &dlg, &CDlgMain::DialogEnded, &app, [] { QCoreApplication::exit(0); }, Qt::DirectConnection);
        // The user or the session has decided: the program signs out and ends without asking.
        RouteTerminationSignals(&dlg, [&dlg] { dlg.CloseDecided(); });
        dlg.OnInitDialog();
        code = app.exec();
    }
    CLogFile::DeleteInstance();
    // A database call the close left to its driver (the services, the local store and the log are
    // closed): its thread is not waited for, and nothing of the process may be torn down under it.
    if (RunningDatabaseCalls() > 0) {
        std::fflush(nullptr);
        std::_Exit(code);
    }
    return code;
}

} // namespace velmora
