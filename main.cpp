#include "app/LogFile.h"
#include "platform/AnsiCodec.h"
#include "platform/Paths.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    using namespace velmora;
    LoadAnsiCodePageSetting(JoinPath(GetModuleDir(), QStringLiteral("ini/System.ini")));
    CLogFile* log = CLogFile::GetInstance();
    log->Init();
    log->SetTimeStampFlag(true);
    log->Write("%s", "Log Start Here..............\r\n");
    CLogFile::DeleteInstance();
    return 0;
}
