#pragma once

#include "app/ServiceSlot.h"
#include "app/Session.h"
#include "app/VisitorEvent.h"
#include "app/ui/DlgMain.h"
#include "controls/TrayIcon.h"

namespace velmora::test {

// A fixture member placed before a main window: the session starts empty, and once the window (and
// with it the connection host, which closes the process-wide services) is gone, the services may be
// created again for the next test.
class FreshServices {
public:
    FreshServices() {
        ServiceLife::ReopenForTesting();
        Session().ResetForTesting();
    }
    ~FreshServices() {
        ServiceLife::ReopenForTesting();
        Session().ResetForTesting();
    }
    FreshServices(const FreshServices&) = delete;
    FreshServices& operator=(const FreshServices&) = delete;
};

// Whether the desktop shows a notification area, as the test sets it, for the scope's lifetime.
class TrayAvailability {
public:
    explicit TrayAvailability(bool available) { SetTrayAvailableForTesting(available); }
    ~TrayAvailability() { SetTrayAvailableForTesting(std::nullopt); }
    TrayAvailability(const TrayAvailability&) = delete;
    TrayAvailability& operator=(const TrayAvailability&) = delete;
};

// A visitor event as the decoder hands it to the main window, on 2026-12-17 at 09:00:00; served by
// `servingUid` ("客服一") unless 0.
inline VisitorEvent MakeVisitorEvent(const QString& vid, const char* code, int state, int servingUid = 0) {
    VisitorEvent e;
    e.code = QString::fromLatin1(code);
    e.vid = vid;
    e.state = state;
    e.servingUid = servingUid;
    e.servingName = servingUid ? QStringLiteral("客服一") : QString();
    e.date = QStringLiteral("2026-12-17");
    e.time = QStringLiteral("09:00:00");
    return e;
}

// Options of a main window under test: the sign-in window does not wait for "encrypt" and the
// services' intervals are short.
inline MainWindowOptions FastMainWindowOptions() {
    MainWindowOptions options;
    options.loginIntervals.encryptWait = std::chrono::milliseconds(0);
    options.loginIntervals.autoLoginDelay = std::chrono::milliseconds(1);
    return options;
}

} // namespace velmora::test
