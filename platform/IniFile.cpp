#include "platform/IniFile.h"

#include "platform/AnsiCodec.h"
#include "platform/SafeFile.h"

#include <QFile>
#include <QFileInfo>

namespace velmora {
namespace {

bool isSectionLine(const QString& trimmed) {
    return trimmed.startsWith(u'[') && trimmed.contains(u']');
}

QString sectionName(const QString& trimmed) {
    return trimmed.mid(1, trimmed.indexOf(u']') - 1).trimmed();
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
    QFile f(m_path);
    if (!f.open(QIODevice::ReadOnly))
        return;
    const QString text = AnsiToWide(f.readAll());
    m_lines = text.split(u'\n');
    for (QString& line : m_lines) {
        if (line.endsWith(u'\r'))
            line.chop(1);
    }
    if (!m_lines.isEmpty() && m_lines.last().isEmpty())
        m_lines.removeLast();
}

int IniFile::findSection(const QString& section) const {
    for (int i = 0; i < m_lines.size(); ++i) {
        const QString t = m_lines[i].trimmed();
        if (isSectionLine(t) && sectionName(t).compare(section, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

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
    return line.mid(line.indexOf(u'=') + 1).trimmed();
}

int IniFile::intValue(const QString& section, const QString& key, int fallback) const {
    bool ok = false;
    const int v = value(section, key).toInt(&ok);
    return ok ? v : fallback;
}

bool IniFile::setValue(const QString& section, const QString& key, const QString& value) {
    const QString entry = key + u'=' + value;
    int s = findSection(section);
    if (s < 0) {
        m_lines.append(u'[' + section + u']');
        m_lines.append(entry);
        return save();
    }
    const int k = findKey(s, key);
    if (k >= 0) {
        m_lines[k] = entry;
        return save();
    }
    // Append after the section's last non-blank line.
    int insertAt = s + 1;
    for (int i = s + 1; i < m_lines.size() && !isSectionLine(m_lines[i].trimmed()); ++i) {
        if (!m_lines[i].trimmed().isEmpty())
            insertAt = i + 1;
    }
    m_lines.insert(insertAt, entry);
    return save();
}

bool IniFile::save() const {
    QString text;
    for (const QString& line : m_lines)
        text += line + QStringLiteral("\r\n");
    return WriteFileAtomically(m_path, WideToAnsi(text));
}

} // namespace velmora
