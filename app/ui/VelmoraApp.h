#pragma once

#include "app/ui/DlgMain.h"

class QApplication;

namespace velmora {

// The application object's settings: the organisation name under which settings are kept, and the
// program does not end when its last window closes (the main window hides to the tray).
void ConfigureApplication(QApplication& app);

// The program's intervals from ini/System.ini: [platform] key "intervaldivisor" (1 to 1000, default
// 1) divides every period and timeout of the services and the sign-in window, so that a test copy of
// the program folder runs its heartbeats, watchdogs and waits in a fraction of the real time.
MainWindowOptions OptionsFromSettings(const QString& iniPath);

// Runs the program: the code set, the fonts, the main window until it ends. Returns the exit code.
int RunVelmora(int argc, char** argv);

} // namespace velmora
