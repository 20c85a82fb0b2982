/*
 * Checks the build's LayOutSettings.cmake script by running it through cmake in script mode on
 * temporary source and program folders. The test seeds the source folder with shipped settings
 * files and the program folder with files saved earlier. Existing files must keep their contents
 * across two builds, while missing ones are copied in.
 */
#include "QtPrinters.h"
#include "TestSupport.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using velmora::test::ReadAll;
using velmora::test::WriteAll;

namespace {

// The build's settings step: lays out the shipped files of one folder where the program folder has none.
bool LayOut(const QString& sourceDir, const QString& programDir, const QString& dir) {
    // LayOut gives false when cmake is not on the PATH.
    const QString cmake = QStandardPaths::findExecutable(QStringLiteral("cmake"));
    if (cmake.isEmpty())
        return false;
    QProcess process;
    process.start(
        cmake, {QStringLiteral("-DSOURCE_DIR=") + sourceDir, QStringLiteral("-DPROGRAM_DIR=") + programDir,
                QStringLiteral("-DDIR=") + dir, QStringLiteral("-P"),
                qEnvironmentVariable("VELMORA_SOURCE_DIR") + QStringLiteral("/cmake/LayOutSettings.cmake")});
    // Success needs a normal exit with code 0 within 30 s; a timeout or a crash counts as failure.
    return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

TEST(ProgramFolder, ABuildLaysOutOnlyTheSettingsFilesThatAreMissing) {
    if (QStandardPaths::findExecutable(QStringLiteral("cmake")).isEmpty())
        GTEST_SKIP() << "cmake is not on the PATH";
    QTemporaryDir source, program;
    for (const QTemporaryDir* dir : {&source, &program})
        for (const char* sub : {"ini", "xml"})
            QDir(dir->path()).mkpath(QString::fromLatin1(sub));
    WriteAll(source.filePath("ini/System.ini"), "[ims]\r\nip=\r\n");
    WriteAll(source.filePath("xml/login.xml"), "<default/>");
    WriteAll(source.filePath("xml/Version.xml"), "<root/>");
    // What the agent saved in an earlier run.
    WriteAll(program.filePath("ini/System.ini"), "[ims]\r\nip=10.1.2.3\r\n");
    WriteAll(program.filePath("xml/login.xml"), "<default><orgid>7</orgid></default>");

    // One build lays out "ini" and then "xml", stopping at the first failure because of &&.
    const auto build = [&] {
        return LayOut(source.path(), program.path(), QStringLiteral("ini")) &&
               LayOut(source.path(), program.path(), QStringLiteral("xml"));
    };
    ASSERT_TRUE(build());
    EXPECT_EQ(ReadAll(program.filePath("ini/System.ini")), QByteArray("[ims]\r\nip=10.1.2.3\r\n"));
    EXPECT_EQ(ReadAll(program.filePath("xml/login.xml")), QByteArray("<default><orgid>7</orgid></default>"));
    EXPECT_EQ(ReadAll(program.filePath("xml/Version.xml")), QByteArray("<root/>"));

    // A file laid out by one build and changed by the program stays changed at the next.
    WriteAll(program.filePath("xml/Version.xml"), "<root><VERSION>2</VERSION></root>");
    ASSERT_TRUE(build());
    EXPECT_EQ(ReadAll(program.filePath("xml/Version.xml")), QByteArray("<root><VERSION>2</VERSION></root>"));
    // Sorted ignoring case, so "login.xml" comes before "Version.xml"; the list shows that no
    // other file was added to the folder.
    EXPECT_EQ(QDir(program.filePath("xml")).entryList(QDir::Files, QDir::Name | QDir::IgnoreCase),
              QStringList({"login.xml", "Version.xml"}));
}

} // namespace
