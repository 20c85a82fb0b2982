// The file writer and links: the file a chain of links leads to is replaced (relative targets count
// from where each link really sits), links that loop fail the write and leave everything as it was,
// and a file name at the file system's limit still saves.
#include "platform/SafeFile.h"

#include "QtPrinters.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::test;

namespace {

void Link(const QString& target, const QString& link) {
    ASSERT_TRUE(QFile::link(target, link)) << link.toStdString();
}

// Every entry under `folder`, hidden ones too, links not followed.
QStringList Entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

TEST(SafeFile, LinkedFoldersLeadToTheRealFile) {
    QTemporaryDir root;
    // app/ini -> ../real/conf, and in it System.ini -> ../shared/System.ini: through the folder link,
    // "../shared" names real/shared, not app/shared.
    ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("app/shared")));
    ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("real/conf")));
    ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("real/shared")));
    const QString real = root.filePath(QStringLiteral("real/shared/System.ini"));
    WriteAll(real, "old");
    Link(QStringLiteral("../real/conf"), root.filePath(QStringLiteral("app/ini")));
    Link(QStringLiteral("../shared/System.ini"), root.filePath(QStringLiteral("real/conf/System.ini")));

    EXPECT_TRUE(WriteFileAtomically(root.filePath(QStringLiteral("app/ini/System.ini")), "new"));
    EXPECT_EQ(ReadAll(real), "new");
    EXPECT_TRUE(QFileInfo(root.filePath(QStringLiteral("real/conf/System.ini"))).isSymLink());
    EXPECT_EQ(Entries(root.filePath(QStringLiteral("app/shared"))), QStringList());
    EXPECT_EQ(Entries(root.filePath(QStringLiteral("real/shared"))),
              QStringList{QStringLiteral("System.ini")});
}

TEST(SafeFile, LinksThatLoopFailTheWriteAndStayLinks) {
    struct Case {
        const char* name;
        std::vector<std::pair<QString, QString>> links; // target, link
        QString written;
    };
    const Case cases[] = {
        {"a link to itself", {{QStringLiteral("a.ini"), QStringLiteral("a.ini")}}, QStringLiteral("a.ini")},
        {"two links to each other",
         {{QStringLiteral("b.ini"), QStringLiteral("a.ini")},
          {QStringLiteral("a.ini"), QStringLiteral("b.ini")}},
         QStringLiteral("a.ini")},
        {"a folder link to itself", {{QStringLiteral("d"), QStringLiteral("d")}}, QStringLiteral("d/a.ini")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir root;
        QStringList names;
        for (const auto& [target, link] : c.links) {
            Link(target, root.filePath(link));
            names << link;
        }
        names.sort();
        EXPECT_FALSE(WriteFileAtomically(root.filePath(c.written), "new"));
        EXPECT_EQ(Entries(root.path()), names) << "nothing made or replaced";
        for (const auto& [target, link] : c.links)
            EXPECT_EQ(QFileInfo(root.filePath(link)).symLinkTarget(), root.filePath(target));
    }
}

TEST(SafeFile, AFileNameAtTheLimitSaves) {
    const QString names[] = {
        QString(255, QLatin1Char('n')),
        QString(85, QChar(0x4E2D)), // 255 bytes in UTF-8: the temporary name is cut on a character
    };
    for (const QString& name : names) {
        SCOPED_TRACE(name.size());
        QTemporaryDir root;
        const QString path = root.filePath(name);
        ASSERT_EQ(QFile::encodeName(name).size(), 255);
        EXPECT_TRUE(WriteFileAtomically(path, "first")) << "a new file";
        EXPECT_TRUE(WriteFileAtomically(path, "second")) << "an existing one";
        EXPECT_EQ(ReadAll(path), "second");
        EXPECT_EQ(Entries(root.path()), QStringList{name}) << "no temporary left";
    }
}

} // namespace
