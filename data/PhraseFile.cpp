#include "data/PhraseFile.h"

#include "platform/Paths.h"
#include "platform/XmlDoc.h"

namespace velmora {
namespace {

const QString kGroupName = QStringLiteral("msgType");
const QString kPhraseText = QStringLiteral("msgContext");

} // namespace

QString PhraseFilePath() {
    return JoinPath(GetCurrentDir(), QString::fromLatin1(kPhraseFileName));
}

CPhraseXml::CPhraseXml(QString filePath)
    : m_filePath(std::move(filePath)), m_groupTag(QStringLiteral("MSG")), m_itemTag(QStringLiteral("ITEM")) {}

bool CPhraseXml::LoadForChange(XmlDoc& doc) const {
    doc.Load(m_filePath);
    // Several top-level groups are this file's normal form: the one-root verdict plays no part.
    const XmlLoadResult result = doc.LastLoadResult();
    return result == XmlLoadResult::Ok || result == XmlLoadResult::NotOneRoot ||
           result == XmlLoadResult::Missing;
}

bool CPhraseXml::FindGroup(XmlDoc& doc, const QString& name) const {
    doc.ResetPosition();
    while (doc.FindElement(m_groupTag))
        if (doc.Attribute(kGroupName) == name)
            return true;
    return false;
}

int CPhraseXml::Save(const XmlDoc& doc, int result) const {
    return doc.Save(m_filePath) ? result : PHRASE_FILE_FAILED;
}

int CPhraseXml::AddGroup(QString name) {
    XmlDoc doc;
    if (!LoadForChange(doc))
        return PHRASE_FILE_FAILED;
    if (FindGroup(doc, name)) {
        // Written back all the same; nothing was to be saved, so a refused write changes nothing.
        doc.Save(m_filePath);
        return 1;
    }
    // After the last group, or after the last top-level element when there is none.
    doc.ResetPosition();
    bool anyGroup = false;
    while (doc.FindElement(m_groupTag))
        anyGroup = true;
    if (!anyGroup)
        while (doc.FindElement())
            ;
    doc.AddElement(m_groupTag);
    doc.SetAttribute(kGroupName, name);
    return Save(doc, 0);
}

int CPhraseXml::AddPhrase(QString group, QString phrase) {
    if (group.isEmpty() || phrase.isEmpty())
        return 0;
    XmlDoc doc;
    if (!LoadForChange(doc))
        return PHRASE_FILE_FAILED;
    if (!FindGroup(doc, group))
        return PHRASE_NO_GROUP;
    while (doc.FindChild(m_itemTag)) {
        if (doc.ChildAttribute(kPhraseText) == phrase) {
            doc.Save(m_filePath); // as for an existing group: nothing was to be saved
            return 0;
        }
    }
    // The failed search left the group's last phrase current: the new one goes after it.
    doc.AddChild(m_itemTag);
    doc.SetChildAttribute(kPhraseText, phrase);
    return Save(doc, 1);
}

int CPhraseXml::DeleteGroup(QString name) {
    XmlDoc doc;
    if (!LoadForChange(doc))
        return PHRASE_FILE_FAILED;
    if (!FindGroup(doc, name))
        return 0;
    doc.RemoveElement();
    return Save(doc, 1);
}

int CPhraseXml::DeletePhrase(QString group, QString phrase) {
    XmlDoc doc;
    if (!LoadForChange(doc))
        return PHRASE_FILE_FAILED;
    if (!FindGroup(doc, group))
        return 0;
    while (doc.FindChild(m_itemTag)) {
        if (doc.ChildAttribute(kPhraseText) == phrase) {
            doc.RemoveChild();
            return Save(doc, 1);
        }
    }
    return 0;
}

void CPhraseXml::FillTree(PhraseTreeSink& tree) const {
    tree.Clear();
    // Reading only: whatever the kit recognised is shown, also from a file that does not parse.
    XmlDoc doc;
    doc.Load(m_filePath);
    while (doc.FindElement(m_groupTag)) {
        tree.AddGroup(doc.Attribute(kGroupName));
        while (doc.FindChild(m_itemTag))
            tree.AddPhrase(doc.ChildAttribute(kPhraseText));
        tree.EndGroup();
    }
}

} // namespace velmora
