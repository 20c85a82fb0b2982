// XmlDoc: a document loads without crashing whatever the bytes; saving is stable (what was saved
// loads to the same walk and saves to the same bytes again); a document that cannot be saved leaves
// the file byte-identical; a value set with CJK text reads back exactly, whatever the file's encoding.
#include "FuzzSupport.h"
#include "platform/XmlDoc.h"

#include <QStringList>

using namespace velmora;

namespace {

// Every element with its attributes we know of and its text, depth first, as one list.
QStringList Walk(XmlDoc& doc, int depth = 0) {
    QStringList out;
    if (depth > 8)
        return out;
    while (doc.FindElement()) {
        out << QStringLiteral("<%1>").arg(depth) << doc.Attribute(QStringLiteral("msgType"))
            << doc.Attribute(QStringLiteral("msgContext")) << doc.Attribute(QStringLiteral("name"))
            << doc.Text();
        if (doc.Enter()) {
            out += Walk(doc, depth + 1);
            doc.Leave();
        }
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fuzz::Input input(data, size);
    const QString path = fuzz::ScratchFile(QStringLiteral("doc.xml"));
    fuzz::WriteFile(path, input.rest);

    XmlDoc doc;
    doc.Load(path);
    const XmlLoadResult verdict = doc.LastLoadResult();
    if (verdict != XmlLoadResult::Ok && verdict != XmlLoadResult::NotOneRoot)
        return 0;

    // One change: a new top-level element with a CJK attribute, or an attribute on the first element.
    const QString value = QStringLiteral("常用语 & <%1> \"'").arg(input.selector);
    doc.ResetPosition();
    bool changed = false;
    if (input.selector & 1) {
        while (doc.FindElement()) {
        }
        changed = doc.AddElement(QStringLiteral("MSG")) && doc.SetAttribute(QStringLiteral("msgType"), value);
    } else if (doc.FindElement()) {
        changed = doc.SetAttribute(QStringLiteral("msgType"), value);
    }
    if (!changed)
        return 0;

    if (!doc.Save(path)) {
        FUZZ_CHECK(fuzz::ReadFile(path) == input.rest);
        return 0;
    }
    const QByteArray saved = fuzz::ReadFile(path);
    XmlDoc again;
    again.Load(path);
    // The verdict follows the number of top-level elements.
    int roots = 0;
    again.ResetPosition();
    while (again.FindElement())
        ++roots;
    FUZZ_CHECK(again.LastLoadResult() == (roots == 1 ? XmlLoadResult::Ok : XmlLoadResult::NotOneRoot));
    // A file without mark and declaration read as ANSI is written back as UTF-8.
    const auto expectedKind =
        doc.Encoding().kind == XmlEncoding::Ansi ? XmlEncoding::Utf8 : doc.Encoding().kind;
    FUZZ_CHECK(again.Encoding().kind == expectedKind);

    // The changed value reads back exactly (characters outside the code set go out as references).
    again.ResetPosition();
    bool found = false;
    while (!found && again.FindElement())
        found = again.Attribute(QStringLiteral("msgType")) == value;
    FUZZ_CHECK(found);

    // Saving what was read gives the same bytes, and the same walk.
    again.ResetPosition();
    const QStringList walk = Walk(again);
    const QString copy = fuzz::ScratchFile(QStringLiteral("copy.xml"));
    FUZZ_CHECK(again.Save(copy));
    FUZZ_CHECK(fuzz::ReadFile(copy) == saved);
    XmlDoc third;
    third.Load(copy);
    third.ResetPosition();
    FUZZ_CHECK(Walk(third) == walk);
    return 0;
}
