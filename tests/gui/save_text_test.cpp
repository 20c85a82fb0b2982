/*
 * Drives SaveUnicodeTextAs through a recorded file chooser and a recorded message box. Each test
 * queues the path the chooser will hand back and, where a replace prompt is expected, the answer
 * the box will give. It then checks the return value (1 when the text was written, 0 otherwise),
 * the bytes on disk and what the chooser and box were asked. Every file lives in the fixture's
 * temporary folder, which gtest builds anew for each test, so no test sees another's output.
 */
#include "controls/FileChooser.h"
#include "controls/MessageBox.h"
#include "controls/SaveTextDialog.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace velmora;

namespace {

// Yields an empty array when the file can't be opened, so a file that was never written compares
// like an empty one instead of stopping the test.
QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class SaveText : public ::testing::Test {
protected:
    QString File(const QString& name) const { return dir.filePath(name); }

    QTemporaryDir dir;
    FileChooserRecorder chooser;
    MessageBoxRecorder boxes;
};

} // namespace

TEST_F(SaveText, WritesUtf16WithByteOrderMark) {
    const struct {
        QString text;
        QByteArray bytes;
    } cases[] = {
        {"", QByteArray::fromHex("FFFE")},
        {"abc", QByteArray::fromHex("FFFE610062006300")},
        {"访客\r\n", QByteArray::fromHex("FFFEBF8BA25B0D000A00")},
    };
    // Gives each case its own new name (out0.txt, out1.txt, ...), so no case overwrites an earlier
    // file and no replace prompt is raised, which the empty box list at the end relies on.
    int n = 0;
    for (const auto& c : cases) {
        const QString path = File(QStringLiteral("out%1.txt").arg(n++));
        chooser.QueueChoice(path);
        EXPECT_EQ(SaveUnicodeTextAs(c.text), 1);
        EXPECT_EQ(ReadAll(path), c.bytes) << c.text.toStdString();
    }
    // Only the first request is inspected; the trailing space and missing space in the second
    // description are part of the expected text.
    ASSERT_FALSE(chooser.Requests().empty());
    const SaveFileRequest& request = chooser.Requests()[0];
    ASSERT_EQ(request.filters.size(), 2u);
    EXPECT_EQ(request.filters[0].description, QStringLiteral("Map Files (*.txt)"));
    EXPECT_EQ(request.filters[1].description, QStringLiteral("MapCfg Files(*.txty) "));
    EXPECT_EQ(request.selectedFilter, 0);
    EXPECT_TRUE(request.initialName.isEmpty());
    EXPECT_TRUE(boxes.Shown().empty());
}

TEST_F(SaveText, NameWithoutExtensionGetsTxt) {
    chooser.QueueChoice(File(QStringLiteral("record")));
    EXPECT_EQ(SaveUnicodeTextAs(QStringLiteral("x")), 1);
    EXPECT_TRUE(QFile::exists(File(QStringLiteral("record.txt"))));
    // A name that already ends in the second filter's extension keeps it and gets no .txt added.
    chooser.QueueChoice(File(QStringLiteral("record.txty")));
    EXPECT_EQ(SaveUnicodeTextAs(QStringLiteral("x")), 1);
    EXPECT_TRUE(QFile::exists(File(QStringLiteral("record.txty"))));
}

TEST_F(SaveText, ExistingFileIsReplacedOnlyAfterTheAgentAgrees) {
    const QString path = File(QStringLiteral("old.txt"));
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("a much longer earlier content");
    old.close();

    // "No" brings the dialog back; cancelling it then keeps the file.
    chooser.QueueChoice(path);
    // IdNo does not end the save: the chooser is asked again, and with nothing more queued that
    // second request counts as a cancel, so the call returns 0 after two requests and the file
    // stays as it was.
    boxes.QueueAnswer(IdNo);
    EXPECT_EQ(SaveUnicodeTextAs(QStringLiteral("new")), 0);
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_TRUE(boxes.Shown()[0].text.contains(QStringLiteral("old.txt")));
    EXPECT_EQ(chooser.Requests().size(), 2u);
    EXPECT_EQ(ReadAll(path), QByteArray("a much longer earlier content"));

    chooser.QueueChoice(path);
    boxes.QueueAnswer(IdYes);
    EXPECT_EQ(SaveUnicodeTextAs(QStringLiteral("ab")), 1);
    EXPECT_EQ(ReadAll(path), QByteArray::fromHex("FFFE61006200"));
}

TEST_F(SaveText, CancelOrUnwritableFileGivesZeroAndShowsNothing) {
    // An empty chooser queue answers like a cancelled dialog.
    EXPECT_EQ(SaveUnicodeTextAs(QStringLiteral("text")), 0); // nothing chosen: cancelled
    // The parent folders don't exist, so the file can't be opened; the call returns 0 without a
    // box and creates no folders.
    chooser.QueueChoice(File(QStringLiteral("missing/folder/out.txt")));
    EXPECT_EQ(SaveUnicodeTextAs(QStringLiteral("text")), 0);
    EXPECT_TRUE(boxes.Shown().empty());
    EXPECT_FALSE(QFile::exists(File(QStringLiteral("missing/folder/out.txt"))));
}
