#pragma once

class QApplication;

namespace velmora {

// The application object's settings: the organisation name under which settings are kept, and the
// program does not end when its last window closes (the main window hides to the tray).
void ConfigureApplication(QApplication& app);

// Runs the program: the code set, the fonts, the main window until it ends. Returns the exit code.
int RunVelmora(int argc, char** argv);

} // namespace velmora
