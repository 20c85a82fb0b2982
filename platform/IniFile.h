#pragma once

#include <QByteArrayList>
#include <QString>
#include <QStringList>

namespace velmora {

// A small INI file in the manner of the platform's profile functions: section and key names compare
// case-insensitively, values are trimmed and read without one pair of enclosing quotes ("x" or 'x'),
// a missing file, section or key reads as "", and writing a
// value keeps every other line of the file byte for byte, line end included (also a line that is no
// text in the code set). The file is ANSI text; new lines end in CR LF.
class IniFile {
public:
    explicit IniFile(QString path);

    const QString& path() const { return m_path; }
    bool exists() const;

    // Re-reads the file; the constructor reads it once.
    void reload();

    QString value(const QString& section, const QString& key) const;
    int intValue(const QString& section, const QString& key, int fallback = 0) const;

    // Sets the value in memory (adding the section or key when missing) and writes the file.
    // Returns false when the file could not be written.
    bool setValue(const QString& section, const QString& key, const QString& value);

private:
    int findSection(const QString& section) const; // index of the [section] line or -1
    int findKey(int sectionLine, const QString& key) const;
    void replaceLine(int index, const QString& line);
    void insertLine(int index, const QString& line);
    bool save() const;

    QString m_path;
    QStringList m_lines;  // decoded, without line ends
    QByteArrayList m_raw; // the same lines as in the file, with their line ends
};

} // namespace velmora
