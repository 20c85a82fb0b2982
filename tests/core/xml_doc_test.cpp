#include "platform/AnsiCodec.h"
#include "platform/XmlDoc.h"

#include "QtPrinters.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace velmora;
using velmora::test::ReadAll;
using velmora::test::WriteAll;

namespace {

QByteArray Utf16(const QString& text, bool bigEndian) {
    QByteArray out;
    for (const QChar c : text) {
        const char lo = static_cast<char>(c.unicode() & 0xFF), hi = static_cast<char>(c.unicode() >> 8);
        out.append(bigEndian ? hi : lo).append(bigEndian ? lo : hi);
    }
    return out;
}

class XmlDocTest : public ::testing::Test {
protected:
    QString File(const QString& name) const { return dir.filePath(name); }
    QTemporaryDir dir;
};

TEST_F(XmlDocTest, EveryEncodingRoundTripsByteForByte) {
    const QString text = QStringLiteral("<r a=\"你好 &amp; &lt;x>\">\r\n<c>文本</c>\r\n</r>\r\n");
    const QByteArray gbkBody = WideToAnsi(text);
    const struct {
        const char* label;
        QByteArray bytes;
        XmlEncoding::Kind kind;
        bool bom;
    } cases[] = {
        {"utf-8", text.toUtf8(), XmlEncoding::Utf8, false},
        {"utf-8 bom", "\xEF\xBB\xBF" + text.toUtf8(), XmlEncoding::Utf8, true},
        {"utf-16le bom", "\xFF\xFE" + Utf16(text, false), XmlEncoding::Utf16LE, true},
        {"utf-16be bom", "\xFE\xFF" + Utf16(text, true), XmlEncoding::Utf16BE, true},
        {"gbk declared", "<?xml version=\"1.0\" encoding=\"GBK\"?>\r\n" + gbkBody, XmlEncoding::Codeset,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        WriteAll(File("in.xml"), c.bytes);
        XmlDoc doc;
        ASSERT_TRUE(doc.Load(File("in.xml")));
        EXPECT_EQ(doc.Encoding().kind, c.kind);
        EXPECT_EQ(doc.Encoding().bom, c.bom);
        ASSERT_TRUE(doc.FindElement(QStringLiteral("r")));
        EXPECT_EQ(doc.Attribute(QStringLiteral("a")), QStringLiteral("你好 & <x>"));
        ASSERT_TRUE(doc.FindChild(QStringLiteral("c")));
        ASSERT_TRUE(doc.Enter());
        EXPECT_EQ(doc.Text(), QStringLiteral("文本"));
        ASSERT_TRUE(doc.Save(File("out.xml")));
        EXPECT_EQ(ReadAll(File("out.xml")), c.bytes);
    }
}

TEST_F(XmlDocTest, ChangesAreWrittenInTheLoadedEncodingWithoutLoss) {
    // Declared GBK: a character GBK cannot hold goes out as a character reference.
    WriteAll(File("gbk.xml"), "<?xml version=\"1.0\" encoding=\"GBK\"?>\n<r/>");
    XmlDoc doc;
    ASSERT_TRUE(doc.Load(File("gbk.xml")));
    ASSERT_TRUE(doc.FindElement(QStringLiteral("r")));
    doc.SetAttribute(QStringLiteral("v"), QString::fromUcs4(U"好\U0001F600\"<&"));
    ASSERT_TRUE(doc.Save(File("gbk.xml")));
    EXPECT_EQ(
        ReadAll(File("gbk.xml")),
        QByteArray("<?xml version=\"1.0\" encoding=\"GBK\"?>\n<r v=\"\xBA\xC3&#128512;&quot;&lt;&amp;\"/>"));
    ASSERT_TRUE(doc.Load(File("gbk.xml")));
    ASSERT_TRUE(doc.FindElement(QStringLiteral("r")));
    EXPECT_EQ(doc.Attribute(QStringLiteral("v")), QString::fromUcs4(U"好\U0001F600\"<&"));

    // Files labelled gb2312 commonly hold characters only GBK has (喆 is 86 B4): they are read as the
    // platform reads that label, and a change keeps them.
    const QByteArray gb2312 = "<?xml version=\"1.0\" encoding=\"gb2312\"?>\n<r a=\"\x86\xB4\"/>";
    WriteAll(File("gb2312.xml"), gb2312);
    ASSERT_TRUE(doc.Load(File("gb2312.xml")));
    ASSERT_TRUE(doc.FindElement(QStringLiteral("r")));
    EXPECT_EQ(doc.Attribute(QStringLiteral("a")), QStringLiteral("喆"));
    doc.SetAttribute(QStringLiteral("b"), QStringLiteral("堃"));
    ASSERT_TRUE(doc.Save(File("gb2312.xml")));
    EXPECT_EQ(ReadAll(File("gb2312.xml")),
              QByteArray("<?xml version=\"1.0\" encoding=\"gb2312\"?>\n<r a=\"\x86\xB4\" b=\"\x88\xD2\"/>"));

    // A new document is UTF-8 without byte-order mark; NUL characters of a file are dropped.
    XmlDoc fresh;
    fresh.AddElement(QStringLiteral("n"));
    fresh.SetText(QStringLiteral("é"));
    ASSERT_TRUE(fresh.Save(File("new.xml")));
    EXPECT_EQ(ReadAll(File("new.xml")), QByteArray("<n>\xC3\xA9</n>"));
    static const char withNul[] = "<n a=\"x\0y\">t\0</n>";
    WriteAll(File("nul.xml"), QByteArray(withNul, sizeof withNul - 1));
    ASSERT_TRUE(doc.Load(File("nul.xml")));
    ASSERT_TRUE(doc.FindElement());
    EXPECT_EQ(doc.Attribute(QStringLiteral("a")), QStringLiteral("xy"));
    EXPECT_EQ(doc.Text(), QStringLiteral("t"));
}

TEST_F(XmlDocTest, WithoutMarkOrDeclarationTheFileComesBackAsUtf8) {
    const QString text = QStringLiteral("<r a=\"你好\"/>\n");
    WriteAll(File("ansi.xml"), WideToAnsi(text));
    XmlDoc doc;
    ASSERT_TRUE(doc.Load(File("ansi.xml")));
    EXPECT_EQ(doc.Encoding().kind, XmlEncoding::Ansi);
    EXPECT_FALSE(doc.Lossy());
    ASSERT_TRUE(doc.FindElement(QStringLiteral("r")));
    EXPECT_EQ(doc.Attribute(QStringLiteral("a")), QStringLiteral("你好"));
    ASSERT_TRUE(doc.Save(File("ansi.xml")));
    EXPECT_EQ(ReadAll(File("ansi.xml")), text.toUtf8());
}

// Bytes that are no text in the encoding the file was read in: the document reads with U+FFFD in
// their place, but is never written back, whichever way its encoding was chosen.
TEST_F(XmlDocTest, ReplacedBytesMakeTheDocumentLossyAndUnsaved) {
    const QByteArray gbk = WideToAnsi(QStringLiteral("常用语"));
    const struct {
        const char* label;
        QByteArray bytes;
        XmlEncoding::Kind kind;
    } cases[] = {
        {"utf-8 mark", "\xEF\xBB\xBF<MSG msgType=\"" + gbk + "\"/>", XmlEncoding::Utf8},
        {"utf-8 declared", "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<MSG msgType=\"" + gbk + "\"/>",
         XmlEncoding::Utf8},
        {"utf-16le odd length", QByteArray("\xFF\xFE<\0M\0/\0>\0x", 11), XmlEncoding::Utf16LE},
        {"utf-16be lone surrogate",
         "\xFE\xFF" + Utf16(QStringLiteral("<M a=\"") + QChar(0xD801) + QStringLiteral("\"/>"), true),
         XmlEncoding::Utf16BE},
        {"gbk declared", "<?xml version=\"1.0\" encoding=\"GBK\"?>\n<MSG msgType=\"\xFF" + gbk + "\"/>",
         XmlEncoding::Codeset},
        {"ansi fallback", "<MSG msgType=\"" + gbk + "\xFF\"/>", XmlEncoding::Ansi},
        // In a name the replacement would be written as a character reference, which no parser takes.
        {"name", "<?xml version=\"1.0\" encoding=\"GBK\"?>\n<M\xFFG msgType=\"" + gbk + "\"/>",
         XmlEncoding::Codeset},
        // A declaration behind leading NUL bytes counts: the save would show it to the next load.
        {"declaration behind NUL bytes",
         QByteArray("\0\0", 2) + "<?xml version=\"1.0\" encoding=\"GBK\"?>\n<MSG msgType=\"" +
             QStringLiteral("常用语").toUtf8() + "\"/>",
         XmlEncoding::Codeset},
        // UTF-7 would write the markup itself in Base64 runs ("<" as "+ADw-"): the saved file could
        // not show its declaration to the next load.
        {"code set that changes the markup", "<?xml version=\"1.0\" encoding=\"utf-7\"?><MSG/>",
         XmlEncoding::Codeset},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        WriteAll(File("in.xml"), c.bytes);
        XmlDoc doc;
        EXPECT_TRUE(doc.Load(File("in.xml")));
        EXPECT_EQ(doc.Encoding().kind, c.kind);
        EXPECT_TRUE(doc.Lossy());
        ASSERT_TRUE(doc.FindElement());
        ASSERT_TRUE(doc.AddElement(QStringLiteral("MSG")));
        EXPECT_FALSE(doc.Save(File("in.xml")));
        EXPECT_EQ(ReadAll(File("in.xml")), c.bytes);
        EXPECT_FALSE(doc.Save(File("other.xml")));
        EXPECT_FALSE(QFile::exists(File("other.xml")));
    }
    // Loading another file starts afresh.
    XmlDoc doc;
    WriteAll(File("in.xml"), "\xEF\xBB\xBF<a/>");
    doc.Load(File("in.xml"));
    WriteAll(File("ok.xml"), "<a/>");
    ASSERT_TRUE(doc.Load(File("ok.xml")));
    EXPECT_FALSE(doc.Lossy());
    EXPECT_TRUE(doc.Save(File("ok.xml")));
}

TEST_F(XmlDocTest, TheEncodingIsFoundFromTheBytesASaveWrites) {
    const QString text = QStringLiteral("常用语");
    const QByteArray gbk = WideToAnsi(text);
    const struct {
        const char* label;
        QByteArray bytes;
        QByteArray saved; // after adding <n/>
    } cases[] = {
        // The GB labels are GBK, as "gb2312" is (iconv would read "GB" as a British 7-bit set).
        {"GB", "<?xml version=\"1.0\" encoding=\"GB\"?>\n<r a=\"" + gbk + "\"/>",
         "<?xml version=\"1.0\" encoding=\"GB\"?>\n<r a=\"" + gbk + "\"/>\n<n/>"},
        {"gb", "<?xml version=\"1.0\" encoding=\"gb\"?>\n<r a=\"" + gbk + "\"/>",
         "<?xml version=\"1.0\" encoding=\"gb\"?>\n<r a=\"" + gbk + "\"/>\n<n/>"},
        {"EUC-CN", "<?xml version=\"1.0\" encoding=\"EUC-CN\"?>\n<r a=\"" + gbk + "\"/>",
         "<?xml version=\"1.0\" encoding=\"EUC-CN\"?>\n<r a=\"" + gbk + "\"/>\n<n/>"},
        // NUL bytes are dropped before the declaration is looked for.
        {"declaration behind NUL bytes",
         QByteArray("\0", 1) + "<?xml version=\"1.0\" encoding=\"GBK\"?>\n<r a=\"" + gbk + "\"/>",
         "<?xml version=\"1.0\" encoding=\"GBK\"?>\n<r a=\"" + gbk + "\"/>\n<n/>"},
        {"declaration split by NUL bytes",
         "<?xml version=\"1.0\" enc" + QByteArray(1, '\0') + "oding=\"ISO-8859-1\"?>\n<r a=\"\xE9\"/>",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<r a=\"\xE9\"/>\n<n/>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        WriteAll(File("in.xml"), c.bytes);
        XmlDoc doc;
        ASSERT_TRUE(doc.Load(File("in.xml")));
        EXPECT_FALSE(doc.Lossy());
        ASSERT_TRUE(doc.FindElement(QStringLiteral("r")));
        const QString value = doc.Attribute(QStringLiteral("a"));
        EXPECT_TRUE(value == text || value == QStringLiteral("é")) << value.toStdString();
        ASSERT_TRUE(doc.AddElement(QStringLiteral("n")));
        ASSERT_TRUE(doc.Save(File("in.xml")));
        EXPECT_EQ(ReadAll(File("in.xml")), c.saved);
        ASSERT_TRUE(doc.Load(File("in.xml")) || doc.LastLoadResult() == XmlLoadResult::NotOneRoot);
        ASSERT_TRUE(doc.FindElement(QStringLiteral("r")));
        EXPECT_EQ(doc.Attribute(QStringLiteral("a")), value);
    }
}

TEST_F(XmlDocTest, NewLinesUseTheFilesLineEnd) {
    const struct {
        const char* label;
        QByteArray bytes;
        QByteArray saved;
    } cases[] = {
        {"CR LF", "<r>\r\n<c/>\r\n</r>\r\n", "<r>\r\n<c/>\r\n<d/>\r\n</r>\r\n<e/>\r\n"},
        {"LF", "<r>\n<c/>\n</r>\n", "<r>\n<c/>\n<d/>\n</r>\n<e/>\n"},
        {"CR", "<r>\r<c/>\r</r>\r", "<r>\r<c/>\r<d/>\r</r>\r<e/>\r"},
        {"one line", "<r><c/></r>", "<r><c/>\n<d/>\n</r>\n<e/>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        WriteAll(File("in.xml"), c.bytes);
        XmlDoc doc;
        ASSERT_TRUE(doc.Load(File("in.xml")));
        ASSERT_TRUE(doc.FindElement(QStringLiteral("r")));
        ASSERT_TRUE(doc.FindChild(QStringLiteral("c")));
        ASSERT_TRUE(doc.AddChild(QStringLiteral("d")));
        ASSERT_TRUE(doc.AddElement(QStringLiteral("e")));
        ASSERT_TRUE(doc.Save(File("in.xml")));
        EXPECT_EQ(ReadAll(File("in.xml")), c.saved);
    }
}

TEST_F(XmlDocTest, LoadVerdicts) {
    XmlDoc doc;
    EXPECT_FALSE(doc.Load(File("missing.xml")));
    EXPECT_EQ(doc.LastLoadResult(), XmlLoadResult::Missing);
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.xml")));
    EXPECT_FALSE(doc.Load(File("folder.xml")));
    EXPECT_EQ(doc.LastLoadResult(), XmlLoadResult::Unreadable);

    // Several roots parse completely and stay walkable, but are not a single-root document.
    WriteAll(File("roots.xml"), "<a n=\"1\"/>\n<b/>\n<a n=\"2\"/>\n");
    EXPECT_FALSE(doc.Load(File("roots.xml")));
    EXPECT_EQ(doc.LastLoadResult(), XmlLoadResult::NotOneRoot);
    QStringList seen;
    while (doc.FindElement(QStringLiteral("a")))
        seen << doc.Attribute(QStringLiteral("n"));
    EXPECT_EQ(seen, QStringList({"1", "2"}));
    ASSERT_TRUE(doc.Save(File("roots2.xml")));
    EXPECT_EQ(ReadAll(File("roots2.xml")), ReadAll(File("roots.xml")));

    WriteAll(File("empty.xml"), "");
    EXPECT_FALSE(doc.Load(File("empty.xml")));
    EXPECT_EQ(doc.LastLoadResult(), XmlLoadResult::NotOneRoot);

    // A syntax error keeps what was read before it walkable.
    for (const char* broken : {"<a n=\"1\"/>\n<b><c/>\n<d", "<a n=\"1\"/></b>", "<a n=\"1\"/>stray"}) {
        WriteAll(File("broken.xml"), broken);
        EXPECT_FALSE(doc.Load(File("broken.xml"))) << broken;
        EXPECT_EQ(doc.LastLoadResult(), XmlLoadResult::SyntaxError) << broken;
        ASSERT_TRUE(doc.FindElement(QStringLiteral("a"))) << broken;
        EXPECT_EQ(doc.Attribute(QStringLiteral("n")), QStringLiteral("1"));
    }
}

TEST_F(XmlDocTest, PositionOperations) {
    WriteAll(File("doc.xml"), "<root>\n"
                              "<INFO><VERSION>12</VERSION><URL>old</URL></INFO>\n"
                              "<item><COVER file=\"a\"/><OTHER/><COVER file=\"b\"/></item>\n"
                              "</root>\n");
    XmlDoc doc;
    ASSERT_TRUE(doc.Load(File("doc.xml")));
    EXPECT_FALSE(doc.Leave());                           // already at the top
    EXPECT_FALSE(doc.FindChild(QStringLiteral("INFO"))); // no current element yet
    ASSERT_TRUE(doc.FindElement(QStringLiteral("root")));
    EXPECT_FALSE(doc.FindElement(QStringLiteral("Root"))); // names are case-sensitive

    // Child and enter/leave: the current child becomes the current element.
    ASSERT_TRUE(doc.FindChild(QStringLiteral("INFO")));
    ASSERT_TRUE(doc.Enter());
    EXPECT_EQ(doc.Text(), QString()); // INFO has child elements
    ASSERT_TRUE(doc.FindChild(QStringLiteral("VERSION")));
    ASSERT_TRUE(doc.Enter());
    EXPECT_EQ(doc.Text(), QStringLiteral("12"));
    ASSERT_TRUE(doc.FindElement(QStringLiteral("URL")));
    EXPECT_TRUE(doc.SetText(QStringLiteral("http://x/?a=1&b=<2>")));
    EXPECT_EQ(doc.Attribute(QStringLiteral("missing")), QString());
    ASSERT_TRUE(doc.Leave()); // back at INFO's level, INFO current, URL its current child
    EXPECT_FALSE(doc.SetText(QStringLiteral("x"))); // INFO has child elements
    ASSERT_TRUE(doc.Leave());                       // top level, root current, INFO its child

    // Removing while searching: every COVER goes, the rest stays; then two new ones at the end.
    ASSERT_TRUE(doc.FindChild(QStringLiteral("item")));
    ASSERT_TRUE(doc.Enter());
    ASSERT_TRUE(doc.FindChild(QStringLiteral("NONE")) == false);
    while (doc.FindChild(QStringLiteral("COVER")))
        ASSERT_TRUE(doc.RemoveChild());
    for (const char* file : {"x", "y"}) {
        ASSERT_TRUE(doc.AddChild(QStringLiteral("COVER")));
        ASSERT_TRUE(doc.SetChildAttribute(QStringLiteral("file"), QString::fromLatin1(file)));
    }
    EXPECT_EQ(doc.ChildAttribute(QStringLiteral("file")), QStringLiteral("y"));

    // An element after the current one, on its own line, becomes current.
    ASSERT_TRUE(doc.AddElement(QStringLiteral("extra")));
    ASSERT_TRUE(doc.SetAttribute(QStringLiteral("q"), QStringLiteral("\"'")));
    ASSERT_TRUE(doc.Save(File("doc.xml")));
    EXPECT_EQ(ReadAll(File("doc.xml")),
              QByteArray("<root>\n"
                         "<INFO><VERSION>12</VERSION><URL>http://x/?a=1&amp;b=&lt;2&gt;"
                         "</URL></INFO>\n"
                         "<item><OTHER/>\n"
                         "<COVER file=\"x\"/>\n"
                         "<COVER file=\"y\"/>\n"
                         "</item>\n"
                         "<extra q=\"&quot;'\"/>\n"
                         "</root>\n"));

    // Removing an element makes the one before it current; a find then continues after it.
    ASSERT_TRUE(doc.Load(File("doc.xml")));
    ASSERT_TRUE(doc.FindElement());
    ASSERT_TRUE(doc.Enter());
    ASSERT_TRUE(doc.FindElement(QStringLiteral("item")));
    ASSERT_TRUE(doc.RemoveElement());
    ASSERT_TRUE(doc.FindElement());
    EXPECT_EQ(doc.Attribute(QStringLiteral("q")), QStringLiteral("\"'"));
    doc.ResetPosition();
    EXPECT_TRUE(doc.FindElement(QStringLiteral("root")));
}

TEST_F(XmlDocTest, SaveFailureLeavesTheFileAlone) {
    XmlDoc doc;
    doc.AddElement(QStringLiteral("a"));
    EXPECT_FALSE(doc.Save(File("no/such/folder/a.xml")));
    EXPECT_FALSE(QFile::exists(File("no/such/folder/a.xml")));
}

} // namespace
