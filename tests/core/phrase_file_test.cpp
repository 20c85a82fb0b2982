/*
 * Tests of CPhraseXml, which keeps named groups of phrases in an XML file under the program
 * folder. Each test seeds or reads that file through the test helpers, calls AddGroup, AddPhrase,
 * DeletePhrase or DeleteGroup, and checks three things: the result code, the tree handed to a
 * PhraseTreeSink, and the exact bytes left on disk. The editing cases pin down file order,
 * escaping and the kept encoding. The failure cases cover a broken file, a wrongly decoded file
 * and a file that cannot be read: each must give PHRASE_FILE_FAILED and stay byte for byte as it
 * was.
 */
#include "data/PhraseFile.h"

#include "platform/AnsiCodec.h"

#include "QtPrinters.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace velmora;
using velmora::test::ProgramFolder;
using velmora::test::ReadAll;
using velmora::test::WriteAll;

namespace {

// The tree as a list: "G:name" for a group, "P:text" for a phrase, "E" when a group is expanded.
class RecordingTree : public PhraseTreeSink {
public:
    void Clear() override { items.clear(); }
    void AddGroup(const QString& name) override { items << QStringLiteral("G:") + name; }
    void AddPhrase(const QString& phrase) override { items << QStringLiteral("P:") + phrase; }
    void EndGroup() override { items << QStringLiteral("E"); }
    // The list starts with a leftover entry, so a FillTree that never calls Clear would leave
    // "stale" in the result; the empty-tree expectations below depend on that.
    QStringList items{QStringLiteral("stale")};
};

// A new recorder on each call, so the list shows only what this one FillTree produced.
QStringList Tree(const CPhraseXml& phrases) {
    RecordingTree tree;
    phrases.FillTree(tree);
    return tree.items;
}

class PhraseFileTest : public ::testing::Test {
protected:
    QString Path() const { return folder.File(QStringLiteral("xml/message.xml")); }
    ProgramFolder folder;
    // Declared after `folder`, so it is built once the program folder exists.
    CPhraseXml phrases{PhraseFilePath()};
};

TEST_F(PhraseFileTest, TheFileUnderTheCurrentDirectory) {
    EXPECT_EQ(phrases.FilePath(), Path());
}

TEST_F(PhraseFileTest, ResultCodesAndFileOrder) {
    EXPECT_EQ(Tree(phrases), QStringList());
    EXPECT_EQ(phrases.AddGroup(QStringLiteral("常用")), 0); // creates the file
    EXPECT_EQ(phrases.AddGroup(QStringLiteral("b")), 0);
    EXPECT_EQ(phrases.AddGroup(QStringLiteral("B")), 0); // letter case matters
    // AddGroup gives 0 for an added group and 1 for a name already present.
    EXPECT_EQ(phrases.AddGroup(QStringLiteral("b")), 1);
    // AddPhrase uses the opposite convention: 1 when added, 0 for a duplicate in the same group.
    EXPECT_EQ(phrases.AddPhrase(QStringLiteral("常用"), QStringLiteral("您好")), 1);
    EXPECT_EQ(phrases.AddPhrase(QStringLiteral("常用"), QStringLiteral("\"<&'>")), 1);
    EXPECT_EQ(phrases.AddPhrase(QStringLiteral("常用"), QStringLiteral("您好")), 0);
    EXPECT_EQ(phrases.AddPhrase(QStringLiteral("b"), QStringLiteral("您好")), 1); // other group: allowed
    // An empty group name or an empty phrase gives the same 0 as a duplicate, and nothing is
    // added.
    EXPECT_EQ(phrases.AddPhrase(QString(), QStringLiteral("x")), 0);
    EXPECT_EQ(phrases.AddPhrase(QStringLiteral("b"), QString()), 0);

    EXPECT_EQ(Tree(phrases),
              QStringList({"G:常用", "P:您好", "P:\"<&'>", "E", "G:b", "P:您好", "E", "G:B", "E"}));
    // Groups are written in the order added and each phrase gets its own line. Double quote, < and
    // & are escaped, while ' and > are not. A group without phrases is self-closing, and there is
    // no XML declaration and no final newline.
    EXPECT_EQ(ReadAll(Path()), QStringLiteral("<MSG msgType=\"常用\">\n"
                                              "<ITEM msgContext=\"您好\"/>\n"
                                              "<ITEM msgContext=\"&quot;&lt;&amp;'>\"/>\n"
                                              "</MSG>\n"
                                              "<MSG msgType=\"b\">\n"
                                              "<ITEM msgContext=\"您好\"/>\n"
                                              "</MSG>\n"
                                              "<MSG msgType=\"B\"/>")
                                   .toUtf8());

    // Deleting gives 1 when the phrase was removed and 0 when it is no longer there.
    EXPECT_EQ(phrases.DeletePhrase(QStringLiteral("b"), QStringLiteral("您好")), 1);
    EXPECT_EQ(phrases.DeletePhrase(QStringLiteral("b"), QStringLiteral("您好")), 0);
    const QByteArray before = ReadAll(Path());
    EXPECT_EQ(phrases.DeletePhrase(QStringLiteral("none"), QStringLiteral("您好")), 0);
    EXPECT_EQ(phrases.DeleteGroup(QStringLiteral("none")), 0);
    // Deleting from a missing group leaves the file's bytes untouched.
    EXPECT_EQ(ReadAll(Path()), before);
    EXPECT_EQ(phrases.DeleteGroup(QStringLiteral("常用")), 1); // with its phrases
    EXPECT_EQ(Tree(phrases), QStringList({"G:b", "E", "G:B", "E"}));
}

TEST_F(PhraseFileTest, TwoGroupsOfOneNameOnlyTheFirstIsEdited) {
    WriteAll(Path(), "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
                     "<MSG msgType=\"g\"><ITEM msgContext=\"p\"/></MSG>\r\n"
                     "<MSG msgType=\"g\"><ITEM msgContext=\"q\"/></MSG>\r\n");
    // Returns 1 because only the first "g" is searched, and it lacks "q"; the second group already
    // had "q".
    EXPECT_EQ(phrases.AddPhrase(QStringLiteral("g"), QStringLiteral("q")), 1);
    EXPECT_EQ(phrases.DeletePhrase(QStringLiteral("g"), QStringLiteral("p")), 1);
    EXPECT_EQ(Tree(phrases), QStringList({"G:g", "P:q", "E", "G:g", "P:q", "E"}));
}

// Each case writes the same one-group file with a different prefix and encoding. After one
// AddPhrase the prefix is kept, and the text is UTF-8 in every case.
TEST_F(PhraseFileTest, EncodingOfTheFileIsKept) {
    const struct {
        const char* label;
        QByteArray prefix;
        QByteArray group; // "常用" in the file's encoding
    } cases[] = {
        {"utf-8 with mark", "\xEF\xBB\xBF", QStringLiteral("常用").toUtf8()},
        {"no mark, no declaration", "", QStringLiteral("常用").toUtf8()},
        // Without mark or declaration, bytes that are no UTF-8 are read in the ANSI code set and the
        // file comes back as UTF-8.
        {"ansi", "", WideToAnsi(QStringLiteral("常用"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        WriteAll(Path(), c.prefix + "<MSG msgType=\"" + c.group + "\"/>");
        EXPECT_EQ(phrases.AddPhrase(QStringLiteral("常用"), QStringLiteral("好")), 1);
        EXPECT_EQ(ReadAll(Path()), c.prefix + "<MSG msgType=\"" + QStringLiteral("常用").toUtf8() +
                                       "\">\n<ITEM msgContext=\"" + QStringLiteral("好").toUtf8() +
                                       "\"/>\n</MSG>");
    }
}

TEST_F(PhraseFileTest, AFileReadWithReplacedBytesIsReadButNeverWritten) {
    // Declared UTF-8, but the group name is in GBK: one change must not destroy it.
    const QByteArray file = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<MSG msgType=\"" +
                            WideToAnsi(QStringLiteral("常用语")) + "\"><ITEM msgContext=\"hi\"/></MSG>\r\n";
    WriteAll(Path(), file);
    const QStringList tree = Tree(phrases);
    ASSERT_EQ(tree.size(), 3);
    // The undecodable group name shows up with U+FFFD replacement characters.
    EXPECT_TRUE(tree[0].contains(QChar(0xFFFD)));
    EXPECT_EQ(tree.mid(1), QStringList({"P:hi", "E"}));
    EXPECT_EQ(phrases.AddGroup(QStringLiteral("new")), PHRASE_FILE_FAILED);
    // Even the name exactly as shown in the tree cannot be edited, because writing it back would
    // replace the original bytes.
    EXPECT_EQ(phrases.AddPhrase(tree[0].mid(2), QStringLiteral("x")), PHRASE_FILE_FAILED);
    EXPECT_EQ(phrases.DeletePhrase(tree[0].mid(2), QStringLiteral("hi")), PHRASE_FILE_FAILED);
    EXPECT_EQ(phrases.DeleteGroup(tree[0].mid(2)), PHRASE_FILE_FAILED);
    EXPECT_EQ(ReadAll(Path()), file);
}

// Groups "a" and "b" parse; the ITEM in "c" is never closed, so "d" is reached only after the
// error.
TEST_F(PhraseFileTest, AFileThatCannotBeUsedIsNeverWrittenBack) {
    // The text breaks off in the third group: the groups after the error must not be lost.
    const QByteArray broken = "<MSG msgType=\"a\"><ITEM msgContext=\"1\"/></MSG>\n"
                              "<MSG msgType=\"b\"/>\n"
                              "<MSG msgType=\"c\"><ITEM msgContext=\"2\"></MSG>\n"
                              "<MSG msgType=\"d\"/>\n";
    WriteAll(Path(), broken);
    EXPECT_EQ(phrases.AddGroup(QStringLiteral("new")), PHRASE_FILE_FAILED);
    EXPECT_EQ(phrases.AddGroup(QStringLiteral("a")), PHRASE_FILE_FAILED);
    EXPECT_EQ(phrases.AddPhrase(QStringLiteral("a"), QStringLiteral("x")), PHRASE_FILE_FAILED);
    EXPECT_EQ(phrases.DeleteGroup(QStringLiteral("b")), PHRASE_FILE_FAILED);
    EXPECT_EQ(phrases.DeletePhrase(QStringLiteral("a"), QStringLiteral("1")), PHRASE_FILE_FAILED);
    EXPECT_EQ(ReadAll(Path()), broken);
    // Shown as far as it could be read.
    EXPECT_EQ(Tree(phrases).mid(0, 5), QStringList({"G:a", "P:1", "E", "G:b", "E"}));

    // A file that exists but cannot be read is not replaced either, and shows nothing.
    QFile::remove(Path());
    // A directory now sits at the file's path: the file exists but cannot be read as one.
    ASSERT_TRUE(QDir().mkpath(Path()));
    EXPECT_EQ(phrases.AddGroup(QStringLiteral("new")), PHRASE_FILE_FAILED);
    EXPECT_TRUE(QFileInfo(Path()).isDir());
    EXPECT_EQ(Tree(phrases), QStringList());
}

TEST_F(PhraseFileTest, RefusedWriteIsAFailure) {
    // With the "xml" folder gone, the first write fails, and no file is left behind.
    ASSERT_TRUE(QDir(folder.File(QStringLiteral("xml"))).removeRecursively());
    EXPECT_EQ(phrases.AddGroup(QStringLiteral("g")), PHRASE_FILE_FAILED);
    EXPECT_FALSE(QFile::exists(Path()));
}

TEST_F(PhraseFileTest, PhraseForAMissingGroupIsNotSuccess) {
    EXPECT_EQ(phrases.AddPhrase(QStringLiteral("g"), QStringLiteral("p")), PHRASE_NO_GROUP);
    EXPECT_FALSE(QFile::exists(Path())); // nothing written for a missing file
    WriteAll(Path(), "<MSG msgType=\"G\"/>");
    // Group names compare with letter case, so "g" does not find the existing "G", and the file is
    // left as it was.
    EXPECT_EQ(phrases.AddPhrase(QStringLiteral("g"), QStringLiteral("p")), PHRASE_NO_GROUP);
    EXPECT_EQ(ReadAll(Path()), QByteArray("<MSG msgType=\"G\"/>"));
}

} // namespace
