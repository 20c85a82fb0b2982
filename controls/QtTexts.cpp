/*
 * Loads Qt's zh_CN catalogue into a translator parented to the application, so it lasts as long as
 * the application. If loading or installing fails, the translator is deleted and false is
 * returned.
 */
#include "controls/QtTexts.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace velmora {

bool InstallChineseQtTexts() {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr)
        return false;
    auto* translator = new QTranslator(app); // owned by the application object
    if (!translator->load(QStringLiteral("qtbase_zh_CN"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
        !QCoreApplication::installTranslator(translator)) {
        delete translator;
        return false;
    }
    return true;
}

} // namespace velmora
