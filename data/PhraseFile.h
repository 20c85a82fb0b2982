#pragma once

#include <QString>

namespace velmora {

class XmlDoc;

// The canned-phrase file under the process's current directory. Every caller uses this one
// lower-case name: on a case-sensitive file system "Message.xml" would be another file.
inline constexpr const char* kPhraseFileName = "xml/message.xml";
QString PhraseFilePath();

// Results beyond the documented 0 and 1.
// The file exists but could not be read or does not parse, or the changed file could not be
// written: the file on disk is unchanged.
inline constexpr int PHRASE_FILE_FAILED = -1;
// AddPhrase: there is no group of that name; nothing was added.
inline constexpr int PHRASE_NO_GROUP = -2;

// What FillTree fills: a tree of groups with their phrases. The window side adapts its tree control
// to it (item images 0/1 for groups, 2/3 for phrases).
class PhraseTreeSink {
public:
    virtual ~PhraseTreeSink() = default;
    // Removes every item (the tree is repainted at once).
    virtual void Clear() = 0;
    // A root item for a group; the phrases that follow go below it.
    virtual void AddGroup(const QString& name) = 0;
    virtual void AddPhrase(const QString& phrase) = 0;
    // The group's phrases are all in: expand it.
    virtual void EndGroup() = 0;
};

// Reads and edits the phrase file: top-level "MSG" elements (one per group, name in "msgType"), each
// with "ITEM" children (one per phrase, text in "msgContext"). Every operation reads the file afresh.
class CPhraseXml {
public:
    explicit CPhraseXml(QString filePath);

    // 1: a group of that name exists (nothing added); 0: the group was appended.
    int AddGroup(QString name);
    // 0: an argument is empty or the phrase exists in the group; 1: appended to the group;
    // PHRASE_NO_GROUP: no such group.
    int AddPhrase(QString group, QString phrase);
    // 1: removed with its phrases; 0: no such group.
    int DeleteGroup(QString name);
    // 1: removed; 0: no such phrase in the first group of that name, or no such group.
    int DeletePhrase(QString group, QString phrase);
    // Every operation above gives PHRASE_FILE_FAILED when the file cannot be used or written.

    // Replaces the tree's content with the file's groups and phrases, in file order.
    void FillTree(PhraseTreeSink& tree) const;

    const QString& FilePath() const { return m_filePath; }

private:
    // Loads the file; false when it exists but cannot be read or does not parse, so that a write
    // would destroy what could not be recognised.
    bool LoadForChange(XmlDoc& doc) const;
    // Moves to the first top-level group of that name.
    bool FindGroup(XmlDoc& doc, const QString& name) const;
    int Save(const XmlDoc& doc, int result) const;

    QString m_filePath;
    QString m_groupTag;
    QString m_itemTag;
};

} // namespace velmora
