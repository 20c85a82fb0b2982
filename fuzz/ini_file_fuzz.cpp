// IniFile: reading any file gives values without line breaks; setting one key writes that value so it
// reads back (without the pair of quotes it may be written in), and leaves every other line of the file
// byte for byte as it was.
#include "FuzzSupport.h"
#include "platform/AnsiCodec.h"
#include "platform/IniFile.h"

using namespace velmora;

namespace {

// Lines with their terminators, so that a changed line end is a changed line.
QList<QByteArray> Lines(const QByteArray& bytes) {
    QList<QByteArray> lines;
    qsizetype start = 0;
    while (start < bytes.size()) {
        qsizetype end = bytes.indexOf('\n', start);
        end = end < 0 ? bytes.size() : end + 1;
        lines.append(bytes.mid(start, end - start));
        start = end;
    }
    return lines;
}

// Strips a final line end, so that the last line of a file without one compares with its copy.
QByteArray Body(const QByteArray& line) {
    QByteArray body = line;
    while (body.endsWith('\n') || body.endsWith('\r'))
        body.chop(1);
    return body;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fuzz::Input input(data, size);
    const QString path = fuzz::ScratchFile(QStringLiteral("System.ini"));
    fuzz::WriteFile(path, input.rest);

    IniFile ini(path);
    // Section and key names the program uses, picked by the selector; a value with CJK text.
    static const char* const kSections[] = {"ims", "url", "platform", "IMS", "new"};
    static const char* const kKeys[] = {"ip", "port", "register", "IP", "codepage"};
    const QString section = QString::fromLatin1(kSections[input.selector % 5]);
    const QString key = QString::fromLatin1(kKeys[(input.selector / 5) % 5]);
    FUZZ_CHECK(!ini.value(section, key).contains(u'\n'));
    const QString value = QStringLiteral("值-%1").arg(input.selector);
    static const char16_t* const kQuotes[] = {u"", u"\"", u"'"};
    const QString quote = QString::fromUtf16(kQuotes[(input.selector / 25) % 3]);
    FUZZ_CHECK(ini.setValue(section, key, quote + value + quote));

    IniFile reread(path);
    FUZZ_CHECK(reread.value(section, key) == value);

    // Every line before and after the changed region is byte-identical.
    const QList<QByteArray> before = Lines(input.rest);
    const QList<QByteArray> after = Lines(fuzz::ReadFile(path));
    qsizetype prefix = 0;
    while (prefix < before.size() && prefix < after.size() && before[prefix] == after[prefix])
        ++prefix;
    qsizetype suffix = 0;
    while (suffix < before.size() - prefix && suffix < after.size() - prefix &&
           before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix])
        ++suffix;
    // The last original line may have gained a line end when lines were appended after it.
    if (prefix + suffix < before.size() && prefix == before.size() - 1 && prefix < after.size() &&
        Body(before[prefix]) == Body(after[prefix]))
        ++prefix;
    const qsizetype removed = before.size() - prefix - suffix;
    const qsizetype added = after.size() - prefix - suffix;
    FUZZ_CHECK(removed <= 1); // at most the key's own line is replaced
    FUZZ_CHECK(added <= 3);   // the key's line, or a section header (after a blank line) and the key
    return 0;
}
