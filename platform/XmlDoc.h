#pragma once

#include <QByteArray>
#include <QString>
#include <memory>

namespace velmora {

// How a document's file is encoded; the save writes the same form back.
struct XmlEncoding {
    enum Kind {
        Utf8,    // UTF-8 (with or without byte-order mark)
        Utf16LE, // always with its byte-order mark FF FE
        Utf16BE, // always with its byte-order mark FE FF
        Codeset, // the iconv code set named by the XML declaration (codeset)
        Ansi     // no mark, no usable declaration, not valid UTF-8: read in the platform's ANSI code
                 // set, written back as UTF-8 without byte-order mark
    };
    Kind kind = Utf8;
    bool bom = false;
    QByteArray codeset;
};

// The verdict of the last load.
enum class XmlLoadResult {
    Ok,          // exactly one root element, no syntax error
    Missing,     // no such file: the document is empty
    Unreadable,  // the file exists but could not be read: the document is empty
    SyntaxError, // the text does not parse to its end: the elements read so far stay walkable
    NotOneRoot   // parsed completely, but with no or several top-level elements (all walkable)
};

// The XML document kit: the whole text of one file together with a position. The position is the
// level (the element whose children are walked; the document at the top), the current element at
// that level and the current child of the current element. Element and attribute names compare
// case-sensitively. Whitespace, comments and the declaration are kept, so that a document loaded
// and saved unchanged gives its file back byte for byte (in the kit's own escaping).
class XmlDoc {
public:
    XmlDoc();
    ~XmlDoc();
    XmlDoc(const XmlDoc&) = delete;
    XmlDoc& operator=(const XmlDoc&) = delete;

    // Empties the document: no elements, UTF-8 without byte-order mark, position at the top.
    void Create();

    // Reads and parses a file. The encoding comes from the byte-order mark (EF BB BF, FF FE, FE FF),
    // else from the XML declaration, else UTF-8 when the bytes are valid UTF-8 and the ANSI code set
    // otherwise; NUL characters are dropped. True only for LastLoadResult() == Ok.
    bool Load(const QString& path);
    XmlLoadResult LastLoadResult() const { return m_loadResult; }
    const XmlEncoding& Encoding() const { return m_encoding; }
    // The last load met bytes that are no text in the file's encoding and read them as U+FFFD. The
    // document reads as usual, but a save would write the replacements over the original bytes:
    // Save refuses it and the file stays as it is.
    bool Lossy() const { return m_lossy; }

    // Writes the document in the encoding of its load (through a temporary file and a rename); a
    // file without byte-order mark and usable declaration is written as UTF-8. Characters the file's
    // code set cannot hold are written as character references. False, with nothing written, for a
    // lossy document or when the file cannot be replaced.
    bool Save(const QString& path) const;

    // Back to the top level, before its first element.
    void ResetPosition();

    // The next element of that name at the current level (any name when empty) becomes the current
    // element; its current child is cleared. When there is none, the position is left unchanged.
    bool FindElement(const QString& name = QString());
    // The next child element of that name (any when empty) below the current element becomes the
    // current child; unchanged when there is none.
    bool FindChild(const QString& name = QString());
    // Enter: the current element becomes the level and its current child the current element.
    // Leave: back to the parent level, the left level becoming the current element again.
    bool Enter();
    bool Leave();

    // Attributes of the current element or child: empty when missing. Text of the current element:
    // empty when it has child elements.
    QString Attribute(const QString& name) const;
    QString ChildAttribute(const QString& name) const;
    QString Text() const;

    // Adds an element after the current one (at the end of the level when there is none), or a child
    // after the current child (at the end of the current element when there is none), on a line of
    // its own (ended as the file's first line is: CR LF, LF or CR). The new element becomes the current
    // element or child.
    bool AddElement(const QString& name);
    bool AddChild(const QString& name);

    // Sets (adds or replaces) an attribute; the value is escaped on writing. SetText replaces the
    // text of the current element and fails when it has child elements.
    bool SetAttribute(const QString& name, const QString& value);
    bool SetChildAttribute(const QString& name, const QString& value);
    bool SetText(const QString& text);

    // Removes the current element or child with its content; the element before it (or none)
    // becomes current, so that a following find continues after the removed one.
    bool RemoveElement();
    bool RemoveChild();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
    XmlEncoding m_encoding;
    XmlLoadResult m_loadResult = XmlLoadResult::Missing;
    bool m_lossy = false;
};

} // namespace velmora
