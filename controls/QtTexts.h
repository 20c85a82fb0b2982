#pragma once

namespace velmora {

// Every text of the program is Chinese, so the toolkit's own texts (the buttons of message boxes, the
// save dialog) are shown in Chinese too, whatever the user's locale: Qt's zh_CN catalogue is loaded
// from Qt's translations folder. Without the catalogue the toolkit keeps its English texts and the
// program starts all the same. Returns whether the catalogue was loaded; call once the application
// object exists.
bool InstallChineseQtTexts();

} // namespace velmora
