/*
 * Reads and edits an INI file while keeping each untouched line byte for byte. It holds two
 * parallel lists, the raw bytes of each line with its line end and the same line decoded without
 * one; lookups read the decoded list, while edits change both lists at the same index and then
 * rewrite the whole file atomically from the raw list. Every setValue writes the file at once.
 */
#include "platform/IniFile.h"

#include "platform/AnsiCodec.h"
#include "platform/SafeFile.h"

#include <QFile>
#include <QFileInfo>

namespace velmora {
namespace {

bool isSectionLine(const QString& trimmed) {
    // Text after the closing bracket is ignored, so "[Net] x" still counts as a section line.
    return trimmed.startsWith(u'[') && trimmed.contains(u']');
}

QString sectionName(const QString& trimmed) {
    // The name lies between '[' and the first ']', trimmed, so "[ Net ]" gives "Net".
    return trimmed.mid(1, trimmed.indexOf(u']') - 1).trimmed();
}

// As the platform's profile reader: one pair of enclosing quotes, both double or both single, is not
// part of the value. A lone or unmatched quote is.
QString Unquoted(const QString& value) {
    // "'abc'" gives abc, while "\"abc'" stays as it is.
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') &&
        value.back() == value.front())
        return value.mid(1, value.size() - 2);
    return value;
}

} // namespace

IniFile::IniFile(QString path) : m_path(std::move(path)) {
    reload();
}

bool IniFile::exists() const {
    return QFileInfo::exists(m_path);
}

void IniFile::reload() {
    m_lines.clear();
    m_raw.clear();
    QFile f(m_path);
    // A missing or unreadable file leaves both lists empty, so every lookup reads "".
    if (!f.open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = f.readAll();
    // Lines split on LF only; each raw piece keeps its LF and any CR before it, and a last piece
    // without LF is kept as it stands.
    for (qsizetype start = 0; start < bytes.size();) {
        const qsizetype lf = bytes.indexOf('\n', start);
        const qsizetype end = lf < 0 ? bytes.size() : lf + 1;
        m_raw.append(bytes.mid(start, end - start));
        QString line = AnsiToWide(m_raw.last());
        while (line.endsWith(u'\n') || line.endsWith(u'\r'))
            line.chop(1);
        m_lines.append(line);
        start = end;
    }
}

// The first matching section wins; a later section of the same name is never seen.
int IniFile::findSection(const QString& section) const {
    for (int i = 0; i < m_lines.size(); ++i) {
        const QString t = m_lines[i].trimmed();
        if (isSectionLine(t) && sectionName(t).compare(section, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

// The search stops at the next section, skips ';' lines, and needs a non-empty name before '=';
// lines without '=' never match.
int IniFile::findKey(int sectionLine, const QString& key) const {
    for (int i = sectionLine + 1; i < m_lines.size(); ++i) {
        const QString t = m_lines[i].trimmed();
        if (isSectionLine(t))
            break;
        if (t.startsWith(u';'))
            continue;
        const int eq = t.indexOf(u'=');
        if (eq > 0 && t.left(eq).trimmed().compare(key, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

QString IniFile::value(const QString& section, const QString& key) const {
    const int s = findSection(section);
    if (s < 0)
        return QString();
    const int k = findKey(s, key);
    if (k < 0)
        return QString();
    const QString& line = m_lines[k];
    // The value is everything after the first '=', trimmed and then unquoted, so a = " x " gives "
    // x " with its inner spaces kept.
    return Unquoted(line.mid(line.indexOf(u'=') + 1).trimmed());
}

int IniFile::intValue(const QString& section, const QString& key, int fallback) const {
    bool ok = false;
    const int v = value(section, key).toInt(&ok);
    // An empty or non-numeric value gives the fallback.
    return ok ? v : fallback;
}

bool IniFile::setValue(const QString& section, const QString& key, const QString& value) {
    const QString entry = key + u'=' + value;
    int s = findSection(section);
    if (s < 0) {
        // A missing section is appended with its entry at the end of the file.
        insertLine(m_lines.size(), u'[' + section + u']');
        insertLine(m_lines.size(), entry);
        return save();
    }
    const int k = findKey(s, key);
    if (k >= 0) {
        replaceLine(k, entry);
        return save();
    }
    // Append after the section's last non-blank line.
    int insertAt = s + 1;
    for (int i = s + 1; i < m_lines.size() && !isSectionLine(m_lines[i].trimmed()); ++i) {
        if (!m_lines[i].trimmed().isEmpty())
            insertAt = i + 1;
    }
    insertLine(insertAt, entry);
    return save();
}

void IniFile::replaceLine(int index, const QString& line) {
    const QByteArray& old = m_raw[index];
    // The old line end is read before the raw line is replaced; a last line without one stays
    // without.
    const QByteArray lineEnd = old.endsWith("\r\n") ? QByteArray("\r\n")
                               : old.endsWith('\n') ? QByteArray("\n")
                                                    : QByteArray();
    m_lines[index] = line;
    m_raw[index] = WideToAnsi(line) + lineEnd;
}

void IniFile::insertLine(int index, const QString& line) {
    // A last line without a line end gets one, so the new line starts on a line of its own.
    if (index > 0 && index == m_raw.size() && !m_raw.last().endsWith('\n'))
        m_raw.last().append("\r\n");
    m_lines.insert(index, line);
    m_raw.insert(index, WideToAnsi(line) + "\r\n");
}

bool IniFile::save() const {
    // Each raw line already carries its own line end, so they are joined with no separator.
    return WriteFileAtomically(m_path, m_raw.join());
}

} // namespace velmora
