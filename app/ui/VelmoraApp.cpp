#include "app/ui/VelmoraApp.h"

#include "app/LogFile.h"
#include "controls/Fonts.h"
#include "controls/QtTexts.h"
#include "platform/AnsiCodec.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"

#include <QApplication>
#include <QSocketNotifier>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace velmora {

namespace {

int g_signalPipe[2] = {-1, -1};

void OnTerminationSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[1], &byte, 1);
}

// Ctrl+C in the terminal (SIGINT), the session's end (SIGHUP) and a service stop or logout (SIGTERM):
// the user or the session has decided, so the program signs out and ends without asking. The
// handler only wakes the UI thread, which does the close; later signals find the close done.
void RouteTerminationToClose(CDlgMain& dlg) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_signalPipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &dlg);
    QObject::connect(notifier, &QSocketNotifier::activated, &dlg, [&dlg] {
        char bytes[16];
        while (::read(g_signalPipe[0], bytes, sizeof bytes) > 0) {
        }
        dlg.CloseDecided();
    });
    struct sigaction action {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signal, &action, nullptr);
}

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
        CDlgMain dlg(nullptr, OptionsFromSettings(ini));
        // The loop ends at once (every nested one with it): no window work runs after the close.
        QObject::connect(
            &dlg, &CDlgMain::DialogEnded, &app, [] { QCoreApplication::exit(0); }, Qt::DirectConnection);
        RouteTerminationToClose(dlg);
        dlg.OnInitDialog();
        code = app.exec();
    }
    CLogFile::DeleteInstance();
    return code;
}

} // namespace velmora
