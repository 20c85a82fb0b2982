#pragma once

#include "TestSupport.h"

#include "app/Clock.h"
#include "app/Records.h"
#include "data/AccessStore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <vector>

namespace velmora::test {

// The database template the build generated in the program folder.
inline QString TemplatePath() {
    return qEnvironmentVariable("VELMORA_PROGRAM_DIR") + QStringLiteral("/Bin/UserData.mdb");
}

// A fresh copy of the template in a folder of the test's own; empty when the copy failed.
inline QString CopyTemplate(const QTemporaryDir& dir, const QString& name = QStringLiteral("UserData.mdb")) {
    const QString target = dir.filePath(name);
    if (!QFile::copy(TemplatePath(), target))
        return QString();
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
    return target;
}

// Collects the rows a store delivers.
struct RowCollector {
    std::vector<VisitorRecord> rows;

    static void Proc(VisitorRecord* row, void* owner) {
        static_cast<RowCollector*>(owner)->rows.push_back(*row);
    }
    void Attach(HaccessCtr& store) { store.SetCallback(&RowCollector::Proc, this); }
    std::vector<VisitorRecord> Take() { return std::exchange(rows, {}); }
};

inline stChatLine MakeLine(const QString& vid, const QString& text, int type = CHAT_LINE_VISITOR) {
    stChatLine line;
    line.theDate = QStringLiteral("2013-5-7");
    line.theTime = QStringLiteral("09:05:00");
    line.vid = vid;
    line.name = QStringLiteral("访客") + vid;
    line.userName = QStringLiteral("客服甲");
    line.theText = text;
    line.theType = type;
    return line;
}

} // namespace velmora::test
