#include "app/LogFile.h"
#include "controls/Fonts.h"
#include "platform/AnsiCodec.h"
#include "platform/Paths.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    using namespace velmora;
    // Before any window makes a font: every "宋体" of the program then finds a CJK family.
    InstallFontSubstitutions();
    LoadAnsiCodePageSetting(JoinPath(GetModuleDir(), QStringLiteral("ini/System.ini")));
    CLogFile* log = CLogFile::GetInstance();
    log->Init();
    log->SetTimeStampFlag(true);
    log->Write("%s", "Log Start Here..............\r\n");
    CLogFile::DeleteInstance();
    return 0;
}
