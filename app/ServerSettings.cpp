/*
 * Reads and writes ini/System.ini. Reads go through IniFile and are cut to 259 characters. SaveIms
 * instead splits the raw bytes into lines that keep their own line ends, edits the [ims] section
 * with setValue, and writes the joined bytes back in one replace, so untouched lines keep their
 * bytes. Section and key names are trimmed, decoded through the ANSI codec and matched
 * case-insensitively.
 */
#include "app/ServerSettings.h"

#include "app/UdpEndpoint.h"
#include "platform/AnsiCodec.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "platform/SafeFile.h"

#include <QFile>
#include <QFileInfo>
#include <arpa/inet.h>
#include <unistd.h>
#include <vector>

namespace velmora {
namespace {

// The profile functions read into buffers of 260 characters, terminator included.
constexpr qsizetype kMaxValue = 259;

QString readValue(const QString& section, const QString& key) {
    return IniFile(ServerSettings::Path()).value(section, key).left(kMaxValue);
}

// One line of the file as bytes: its content and its line end ("\r\n", "\n" or none).
struct Line {
    QByteArray content;
    QByteArray end;
};

// Splits at each LF and takes a CR before it into the line end. A last line without an LF gets an
// empty end, and empty input yields no lines. Example: "a\r\nb" gives ("a", "\r\n") and ("b", "").
std::vector<Line> splitLines(const QByteArray& bytes) {
    std::vector<Line> lines;
    qsizetype start = 0;
    while (start < bytes.size()) {
        const qsizetype nl = bytes.indexOf('\n', start);
        if (nl < 0) {
            lines.push_back({bytes.mid(start), {}});
            break;
        }
        // The nl > start test keeps an empty line from reading the byte before its start, which
        // belongs to the previous line or lies before the buffer.
        const bool cr = nl > start && bytes[nl - 1] == '\r';
        lines.push_back({bytes.mid(start, nl - start - (cr ? 1 : 0)), cr ? "\r\n" : "\n"});
        start = nl + 1;
    }
    return lines;
}

QString trimmedText(const Line& line) {
    return AnsiToWide(line.content).trimmed();
}

bool isSection(const QString& t) {
    return t.startsWith(u'[') && t.contains(u']');
}

bool isSectionNamed(const QString& t, const QString& name) {
    // The name is the text between the leading '[' and the first ']', trimmed.
    return isSection(t) && t.mid(1, t.indexOf(u']') - 1).trimmed().compare(name, Qt::CaseInsensitive) == 0;
}

bool isKeyNamed(const QString& t, const QString& key) {
    const qsizetype eq = t.indexOf(u'=');
    // Lines starting with ';' are comments, and a key needs at least one character before '='.
    return !t.startsWith(u';') && eq > 0 && t.left(eq).trimmed().compare(key, Qt::CaseInsensitive) == 0;
}

// Sets key=value in the section of `lines`, adding the key (after the section's last non-blank line)
// or the section (at the end) when missing. New lines take the file's own line end.
void setValue(std::vector<Line>& lines, const QString& section, const QString& key, const QString& value) {
    // CRLF is used only when no line has an end, as in an empty file or a single unterminated
    // line.
    QByteArray newline = "\r\n";
    for (const Line& l : lines) {
        if (!l.end.isEmpty()) {
            newline = l.end;
            break;
        }
    }
    const Line entry{WideToAnsi(key + u'=' + value), newline};
    size_t s = 0;
    while (s < lines.size() && !isSectionNamed(trimmedText(lines[s]), section))
        ++s;
    if (s == lines.size()) {
        // The old last line gets an end first, so the new section header does not run onto it.
        if (!lines.empty() && lines.back().end.isEmpty())
            lines.back().end = newline;
        lines.push_back({WideToAnsi(u'[' + section + u']'), newline});
        lines.push_back(entry);
        return;
    }
    // insertAt stays just past the section's last non-blank line, so a new key goes before
    // trailing blank lines, or right after the header when the section is empty.
    size_t insertAt = s + 1;
    for (size_t i = s + 1; i < lines.size(); ++i) {
        const QString t = trimmedText(lines[i]);
        if (isSection(t))
            break;
        if (isKeyNamed(t, key)) {
            // Only the first matching key is rewritten, keeping its line end; later duplicates
            // stay as they are.
            lines[i].content = entry.content;
            return;
        }
        if (!t.isEmpty())
            insertAt = i + 1;
    }
    // The line before insertAt is the header or a non-blank line, and may be the file's last line
    // with no end.
    if (lines[insertAt - 1].end.isEmpty())
        lines[insertAt - 1].end = newline;
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(insertAt), entry);
}

} // namespace

QString ServerSettings::Path() {
    return JoinPath(GetModuleDir(), QStringLiteral("ini/System.ini"));
}

QString ServerSettings::ImsIp() {
    return readValue(QStringLiteral("ims"), QStringLiteral("ip"));
}

QString ServerSettings::ImsPort() {
    return readValue(QStringLiteral("ims"), QStringLiteral("port"));
}

QString ServerSettings::Url(const QString& key) {
    return readValue(QStringLiteral("url"), key);
}

bool ServerSettings::SaveIms(const QString& ip, const QString& port) {
    const QString path = Path();
    const QFileInfo info(path);
    if (!QFileInfo(info.path()).isDir())
        return false;
    QByteArray bytes;
    if (info.exists()) {
        // A rename would replace even a file we may not write: check first, as writing in place would.
        QFile file(path);
        if (!info.isFile() || ::access(QFile::encodeName(path).constData(), W_OK) != 0 ||
            !file.open(QIODevice::ReadOnly))
            return false;
        bytes = file.readAll();
    }
    // A missing file gives empty bytes, so setValue adds the [ims] section with both keys.
    std::vector<Line> lines = splitLines(bytes);
    setValue(lines, QStringLiteral("ims"), QStringLiteral("ip"), ip);
    setValue(lines, QStringLiteral("ims"), QStringLiteral("port"), port);
    QByteArray out;
    for (const Line& l : lines)
        out += l.content + l.end;
    return WriteFileAtomically(path, out);
}

QString ResolveHostIp(const QString& name) {
    if (name.isEmpty())
        return QString();
    const uint32_t address = ResolveHost(WideToAnsi(name));
    return address == htonl(INADDR_ANY) ? QString() : FormatIpv4(address);
}

} // namespace velmora
