#include "app/ui/VelmoraApp.h"

#include "app/LogFile.h"
#include "app/ui/DlgMain.h"
#include "controls/Fonts.h"
#include "platform/AnsiCodec.h"
#include "platform/Paths.h"

#include <QApplication>

namespace velmora {

void ConfigureApplication(QApplication& app) {
    app.setOrganizationName(QStringLiteral("VLX_IM"));
    app.setQuitOnLastWindowClosed(false);
    InstallFontSubstitutions();
}

int RunVelmora(int argc, char** argv) {
    QApplication app(argc, argv);
    ConfigureApplication(app);
    LoadAnsiCodePageSetting(JoinPath(GetModuleDir(), QStringLiteral("ini/System.ini")));
    int code = 0;
    {
        CDlgMain dlg;
        QObject::connect(&dlg, &CDlgMain::DialogEnded, &app, [] { QApplication::quit(); });
        dlg.OnInitDialog();
        code = app.exec();
    }
    CLogFile::DeleteInstance();
    return code;
}

} // namespace velmora
