#include "platform/XmlDoc.h"

#include "platform/AnsiCodec.h"
#include "platform/SafeFile.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>
#include <algorithm>
#include <cerrno>
#include <iconv.h>
#include <optional>
#include <pugixml.hpp>
#include <string>

namespace velmora {
namespace {

// Whitespace, comments, processing instructions, the declaration and the document type are kept so
// that a save writes back what was read. Line ends are not normalised (a CR LF file stays CR LF), and
// text at the top level is kept too (several top-level elements are a normal form for some files).
constexpr unsigned kParseOptions =
    (pugi::parse_full & ~pugi::parse_eol) | pugi::parse_ws_pcdata | pugi::parse_fragment;
constexpr unsigned kSaveOptions = pugi::format_raw | pugi::format_no_declaration;

const QByteArray kBomUtf8("\xEF\xBB\xBF");
const QByteArray kBomUtf16LE("\xFF\xFE");
const QByteArray kBomUtf16BE("\xFE\xFF");

// Runs iconv over the whole input. On a sequence it cannot convert, `onBad(in, left, out)` appends a
// replacement and returns how many input bytes to step over. False when the code sets are unknown.
template <typename OnBad>
bool Iconv(const char* to, const char* from, const QByteArray& input, QByteArray& out, OnBad onBad) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return false;
    char* in = const_cast<char*>(input.constData());
    size_t inLeft = static_cast<size_t>(input.size());
    char buffer[4096];
    while (inLeft > 0) {
        char* dst = buffer;
        size_t outLeft = sizeof buffer;
        const size_t r = iconv(cd, &in, &inLeft, &dst, &outLeft);
        out.append(buffer, dst - buffer);
        if (r != static_cast<size_t>(-1))
            break;
        if (errno == E2BIG)
            continue;
        const size_t skip = std::clamp<size_t>(onBad(in, inLeft, out), 1, inLeft);
        in += skip;
        inLeft -= skip;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    char* dst = buffer;
    size_t outLeft = sizeof buffer;
    iconv(cd, nullptr, nullptr, &dst, &outLeft);
    out.append(buffer, dst - buffer);
    iconv_close(cd);
    return true;
}

bool IsKnownCodeset(const QByteArray& name) {
    iconv_t cd = iconv_open("UTF-16LE", name.constData());
    if (cd == reinterpret_cast<iconv_t>(-1))
        return false;
    iconv_close(cd);
    return true;
}

QString FromUtf16(const QByteArray& bytes, bool bigEndian) {
    QString text(bytes.size() / 2, Qt::Uninitialized);
    auto* units = reinterpret_cast<char16_t*>(text.data());
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.constData());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const unsigned first = b[2 * i], second = b[2 * i + 1];
        units[i] = static_cast<char16_t>(bigEndian ? (first << 8 | second) : (second << 8 | first));
    }
    return text;
}

QByteArray ToUtf16(const QString& text, bool bigEndian) {
    QByteArray bytes(text.size() * 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text.at(i).unicode();
        bytes[2 * i + (bigEndian ? 1 : 0)] = static_cast<char>(u & 0xFF);
        bytes[2 * i + (bigEndian ? 0 : 1)] = static_cast<char>(u >> 8);
    }
    return bytes;
}

// Bytes that are no text in the code set become U+FFFD and mark the text lossy; nothing aborts the read.
QString DecodeCodeset(const QByteArray& codeset, const QByteArray& bytes, bool& lossy) {
    QByteArray utf16;
    Iconv("UTF-16LE", codeset.constData(), bytes, utf16, [&lossy](const char*, size_t, QByteArray& out) {
        lossy = true;
        out.append("\xFD\xFF", 2);
        return size_t{1};
    });
    return FromUtf16(utf16, false);
}

// Characters the code set cannot hold are written as character references, so nothing is lost.
// None when the code set is unknown to iconv.
std::optional<QByteArray> EncodeCodeset(const QByteArray& codeset, const QString& text) {
    const QByteArray utf16 = ToUtf16(text, false);
    QByteArray out;
    const bool known =
        Iconv(codeset.constData(), "UTF-16LE", utf16, out, [](const char* in, size_t left, QByteArray& o) {
            const auto unit = [&](size_t at) {
                return static_cast<char32_t>(static_cast<unsigned char>(in[at]) |
                                             static_cast<unsigned char>(in[at + 1]) << 8);
            };
            char32_t cp = left >= 2 ? unit(0) : 0xFFFD;
            size_t step = 2;
            if (QChar::isHighSurrogate(cp) && left >= 4 && QChar::isLowSurrogate(unit(2))) {
                cp = QChar::surrogateToUcs4(static_cast<char16_t>(cp), static_cast<char16_t>(unit(2)));
                step = 4;
            }
            o.append("&#" + QByteArray::number(static_cast<uint>(cp)) + ';');
            return step;
        });
    return known ? std::optional<QByteArray>(out) : std::nullopt;
}

bool IsValidUtf8(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString ignored = decoder(bytes);
    return !decoder.hasError();
}

QString DecodeUtf8(const QByteArray& bytes, bool& lossy) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(bytes);
    lossy |= decoder.hasError();
    return text;
}

// UTF-16 units as they stand; an odd last byte or a lone surrogate cannot be written back.
QString DecodeUtf16(const QByteArray& bytes, bool bigEndian, bool& lossy) {
    const QString text = FromUtf16(bytes, bigEndian);
    lossy |= bytes.size() % 2 != 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        else if (c.isSurrogate())
            lossy = true;
    }
    return text;
}

// The encoding named by an XML declaration at the start of the bytes, empty when there is none.
QByteArray DeclaredEncoding(const QByteArray& bytes) {
    const QByteArray head = bytes.left(1024);
    static const QRegularExpression declaration(
        QStringLiteral("^\\s*<\\?xml\\s[^?]*?encoding\\s*=\\s*([\"'])([A-Za-z0-9._:\\-]+)\\1"));
    const auto match = declaration.match(QString::fromLatin1(head));
    return match.hasMatch() ? match.captured(2).toLatin1() : QByteArray();
}

// The iconv code set for a declared name. The GB labels are read as the platform's code page 936 (GBK),
// as on Windows: files so labelled commonly hold characters that only GBK has, which iconv's strict
// GB2312 would turn into U+FFFD; and iconv takes the bare label "GB" for the British 7-bit set.
QByteArray IconvCodeset(const QByteArray& declared) {
    static const QByteArrayList gbLabels = {"GB",        "GB2312",   "GB_2312-80", "GB2312-80",
                                            "GB231280",  "CSGB2312", "CSGB231280", "CSISO58GB231280",
                                            "ISO-IR-58", "EUC-CN",   "EUCCN",      "CN-GB",
                                            "CHINESE"};
    return gbLabels.contains(declared.toUpper()) ? QByteArrayLiteral("CP936") : declared;
}

// True when the code set writes the characters of XML markup as their ASCII bytes. One that does not
// (UTF-7 writes "<" as "+ADw-") would save a file that no longer shows its declaration, so that it
// reads back as another encoding and no longer parses.
bool KeepsMarkupAscii(const QByteArray& codeset) {
    static const QString markup = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"\"?></>=&#x;'\r\n\t -_.:"
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
    const auto encoded = EncodeCodeset(codeset, markup);
    return encoded && *encoded == markup.toLatin1();
}

// Decodes a file's bytes, tells which encoding the save must use and whether bytes had to be
// replaced. Apart from a UTF-16 file, NUL bytes go before anything is looked at: the save writes the
// text without them, so the encoding is found from the bytes a save gives back.
QString DecodeFile(QByteArray bytes, XmlEncoding& encoding, bool& lossy) {
    encoding = XmlEncoding();
    if (bytes.startsWith(kBomUtf16LE) || bytes.startsWith(kBomUtf16BE)) {
        const bool bigEndian = bytes.startsWith(kBomUtf16BE);
        encoding.kind = bigEndian ? XmlEncoding::Utf16BE : XmlEncoding::Utf16LE;
        encoding.bom = true;
        return DecodeUtf16(bytes.mid(2), bigEndian, lossy);
    }
    bytes.replace(QByteArray(1, '\0'), QByteArray());
    if (bytes.startsWith(kBomUtf8)) {
        encoding.bom = true;
        return DecodeUtf8(bytes.mid(kBomUtf8.size()), lossy);
    }
    const QByteArray declared = DeclaredEncoding(bytes);
    const QByteArray upper = declared.toUpper();
    if (upper == "UTF-8" || upper == "UTF8")
        return DecodeUtf8(bytes, lossy);
    // A UTF-16 declaration is only readable here when the bytes are not UTF-16: fall through.
    const QByteArray codeset = IconvCodeset(declared);
    if (!declared.isEmpty() && !upper.startsWith("UTF-16") && IsKnownCodeset(codeset)) {
        encoding.kind = XmlEncoding::Codeset;
        encoding.codeset = codeset;
        lossy |= !KeepsMarkupAscii(codeset);
        return DecodeCodeset(codeset, bytes, lossy);
    }
    if (IsValidUtf8(bytes))
        return QString::fromUtf8(bytes);
    encoding.kind = XmlEncoding::Ansi;
    return DecodeCodeset(AnsiCodePage(), bytes, lossy);
}

std::optional<QByteArray> EncodeFile(const QByteArray& utf8, const XmlEncoding& encoding) {
    switch (encoding.kind) {
    case XmlEncoding::Utf8:
        return encoding.bom ? kBomUtf8 + utf8 : utf8;
    case XmlEncoding::Utf16LE:
        return kBomUtf16LE + ToUtf16(QString::fromUtf8(utf8), false);
    case XmlEncoding::Utf16BE:
        return kBomUtf16BE + ToUtf16(QString::fromUtf8(utf8), true);
    case XmlEncoding::Codeset:
        return EncodeCodeset(encoding.codeset, QString::fromUtf8(utf8));
    case XmlEncoding::Ansi:
        // Neither mark nor declaration: written back as UTF-8, which holds every character.
        return utf8;
    }
    return utf8;
}

struct StringWriter : pugi::xml_writer {
    std::string bytes;
    void write(const void* data, size_t size) override { bytes.append(static_cast<const char*>(data), size); }
};

bool IsTextNode(const pugi::xml_node& node) {
    return node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata;
}

bool IsBlankText(const pugi::xml_node& node) {
    if (node.type() != pugi::node_pcdata)
        return false;
    const std::string value = node.value();
    return value.find_first_not_of(" \t\r\n") == std::string::npos;
}

bool MatchesName(const pugi::xml_node& node, const QByteArray& name) {
    return node.type() == pugi::node_element && (name.isEmpty() || name == node.name());
}

pugi::xml_node NextElement(pugi::xml_node from, const QByteArray& name) {
    for (; from; from = from.next_sibling())
        if (MatchesName(from, name))
            return from;
    return {};
}

pugi::xml_node PreviousElement(pugi::xml_node node) {
    for (node = node.previous_sibling(); node; node = node.previous_sibling())
        if (node.type() == pugi::node_element)
            return node;
    return {};
}

bool EndsWithLineBreak(const pugi::xml_node& node) {
    if (!IsTextNode(node))
        return false;
    const std::string value = node.value();
    return value.ends_with('\n') || value.ends_with('\r');
}

// Inserts an element after `after` (at the end of `parent` when null) on a line of its own, with the
// document's line end.
pugi::xml_node InsertOnNewLine(pugi::xml_node parent, pugi::xml_node after, const QByteArray& name,
                               const char* lineEnd) {
    pugi::xml_node node = after ? parent.insert_child_after(pugi::node_element, after)
                                : parent.append_child(pugi::node_element);
    node.set_name(name.constData());
    const pugi::xml_node before = node.previous_sibling();
    const bool lineStarts = before ? EndsWithLineBreak(before) : parent.type() == pugi::node_document;
    if (!lineStarts)
        parent.insert_child_before(pugi::node_pcdata, node).set_value(lineEnd);
    // Inside an element, the closing tag goes on a line of its own as well.
    if (parent.type() == pugi::node_element && !node.next_sibling())
        parent.append_child(pugi::node_pcdata).set_value(lineEnd);
    return node;
}

// The line end a text uses first (CR LF, LF or CR); LF when it has none.
const char* LineEndOf(const QString& text) {
    const qsizetype at = text.indexOf(QRegularExpression(QStringLiteral("[\r\n]")));
    if (at < 0 || text.at(at) == u'\n')
        return "\n";
    return at + 1 < text.size() && text.at(at + 1) == u'\n' ? "\r\n" : "\r";
}

// Removes an element together with the line break that put it on a line of its own.
void RemoveWithLine(pugi::xml_node node) {
    pugi::xml_node parent = node.parent();
    if (IsBlankText(node.previous_sibling()))
        parent.remove_child(node.previous_sibling());
    else if (IsBlankText(node.next_sibling()))
        parent.remove_child(node.next_sibling());
    parent.remove_child(node);
}

bool SetAttributeOf(pugi::xml_node node, const QString& name, const QString& value) {
    if (!node || name.isEmpty())
        return false;
    const QByteArray key = name.toUtf8();
    pugi::xml_attribute attribute = node.attribute(key.constData());
    if (!attribute)
        attribute = node.append_attribute(key.constData());
    return attribute.set_value(value.toUtf8().constData());
}

QString AttributeOf(const pugi::xml_node& node, const QString& name) {
    if (!node)
        return QString();
    return QString::fromUtf8(node.attribute(name.toUtf8().constData()).value());
}

} // namespace

struct XmlDoc::Impl {
    pugi::xml_document doc;
    const char* lineEnd = "\n";
    pugi::xml_node level;
    pugi::xml_node element;
    pugi::xml_node child;
};

XmlDoc::XmlDoc() : d(std::make_unique<Impl>()) {
    Create();
}
XmlDoc::~XmlDoc() = default;

void XmlDoc::Create() {
    d->doc.reset();
    d->lineEnd = "\n";
    m_encoding = XmlEncoding();
    m_lossy = false;
    m_loadResult = XmlLoadResult::Missing;
    ResetPosition();
}

bool XmlDoc::Load(const QString& path) {
    Create();
    QFile file(path);
    if (!QFileInfo::exists(path)) {
        m_loadResult = XmlLoadResult::Missing;
        return false;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        m_loadResult = XmlLoadResult::Unreadable;
        return false;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        m_loadResult = XmlLoadResult::Unreadable;
        return false;
    }
    QString text = DecodeFile(bytes, m_encoding, m_lossy);
    text.remove(QChar(u'\0'));
    d->lineEnd = LineEndOf(text);
    const QByteArray utf8 = text.toUtf8();
    const pugi::xml_parse_result parsed = d->doc.load_buffer(
        utf8.constData(), static_cast<size_t>(utf8.size()), kParseOptions, pugi::encoding_utf8);
    ResetPosition();

    int roots = 0;
    bool strayText = false;
    for (const pugi::xml_node& node : d->doc.children()) {
        roots += node.type() == pugi::node_element;
        strayText |= IsTextNode(node) && !IsBlankText(node);
    }
    if (!parsed || strayText)
        m_loadResult = XmlLoadResult::SyntaxError;
    else
        m_loadResult = roots == 1 ? XmlLoadResult::Ok : XmlLoadResult::NotOneRoot;
    return m_loadResult == XmlLoadResult::Ok;
}

bool XmlDoc::Save(const QString& path) const {
    if (m_lossy)
        return false;
    StringWriter writer;
    d->doc.save(writer, "", kSaveOptions, pugi::encoding_utf8);
    const QByteArray utf8(writer.bytes.data(), static_cast<qsizetype>(writer.bytes.size()));
    const auto bytes = EncodeFile(utf8, m_encoding);
    return bytes && WriteFileAtomically(path, *bytes);
}

void XmlDoc::ResetPosition() {
    d->level = d->doc;
    d->element = pugi::xml_node();
    d->child = pugi::xml_node();
}

bool XmlDoc::FindElement(const QString& name) {
    const pugi::xml_node start = d->element ? d->element.next_sibling() : d->level.first_child();
    const pugi::xml_node found = NextElement(start, name.toUtf8());
    if (!found)
        return false;
    d->element = found;
    d->child = pugi::xml_node();
    return true;
}

bool XmlDoc::FindChild(const QString& name) {
    if (!d->element)
        return false;
    const pugi::xml_node start = d->child ? d->child.next_sibling() : d->element.first_child();
    const pugi::xml_node found = NextElement(start, name.toUtf8());
    if (!found)
        return false;
    d->child = found;
    return true;
}

bool XmlDoc::Enter() {
    if (!d->element)
        return false;
    d->level = d->element;
    d->element = d->child;
    d->child = pugi::xml_node();
    return true;
}

bool XmlDoc::Leave() {
    if (d->level == d->doc)
        return false;
    d->child = d->element;
    d->element = d->level;
    d->level = d->level.parent();
    return true;
}

QString XmlDoc::Attribute(const QString& name) const {
    return AttributeOf(d->element, name);
}

QString XmlDoc::ChildAttribute(const QString& name) const {
    return AttributeOf(d->child, name);
}

QString XmlDoc::Text() const {
    if (!d->element)
        return QString();
    QString text;
    for (const pugi::xml_node& node : d->element.children()) {
        if (node.type() == pugi::node_element)
            return QString();
        if (IsTextNode(node))
            text += QString::fromUtf8(node.value());
    }
    return text;
}

bool XmlDoc::AddElement(const QString& name) {
    if (name.isEmpty())
        return false;
    d->element = InsertOnNewLine(d->level, d->element, name.toUtf8(), d->lineEnd);
    d->child = pugi::xml_node();
    return true;
}

bool XmlDoc::AddChild(const QString& name) {
    if (!d->element || name.isEmpty())
        return false;
    d->child = InsertOnNewLine(d->element, d->child, name.toUtf8(), d->lineEnd);
    return true;
}

bool XmlDoc::SetAttribute(const QString& name, const QString& value) {
    return SetAttributeOf(d->element, name, value);
}

bool XmlDoc::SetChildAttribute(const QString& name, const QString& value) {
    return SetAttributeOf(d->child, name, value);
}

bool XmlDoc::SetText(const QString& text) {
    if (!d->element)
        return false;
    for (const pugi::xml_node& node : d->element.children())
        if (node.type() == pugi::node_element)
            return false;
    while (d->element.first_child())
        d->element.remove_child(d->element.first_child());
    if (!text.isEmpty())
        d->element.append_child(pugi::node_pcdata).set_value(text.toUtf8().constData());
    return true;
}

bool XmlDoc::RemoveElement() {
    if (!d->element)
        return false;
    const pugi::xml_node previous = PreviousElement(d->element);
    RemoveWithLine(d->element);
    d->element = previous;
    d->child = pugi::xml_node();
    return true;
}

bool XmlDoc::RemoveChild() {
    if (!d->child)
        return false;
    const pugi::xml_node previous = PreviousElement(d->child);
    RemoveWithLine(d->child);
    d->child = previous;
    return true;
}

} // namespace velmora
