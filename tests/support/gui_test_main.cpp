/*
 * Runs the GUI tests on the offscreen Qt platform unless one is already set, installs the
 * program's fonts and texts, then runs Google Test with the failure-evidence listener.
 */
#include "controls/Fonts.h"
#include "controls/QtTexts.h"

#include "FailureEvidence.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    velmora::InstallFontSubstitutions(); // as the program's main() does
    velmora::InstallChineseQtTexts();
    ::testing::InitGoogleTest(&argc, argv);
    velmora::test::InstallFailureEvidenceListener();
    return RUN_ALL_TESTS();
}
