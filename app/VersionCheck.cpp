/*
 * Reads the client's version number from Version.xml and, when the server reports a different one,
 * rewrites the update hand-over files and starts the updater. CheckForUpdate runs the steps in a
 * fixed order: compare, check the list, clear the old COVER entries, add the new ones, set the
 * URL, then launch. Each writer loads its file afresh and saves it back, so a file that fails to
 * load is left untouched.
 */
#include "app/VersionCheck.h"

#include "app/Helpers.h"
#include "platform/OutsideProgram.h"
#include "platform/Paths.h"
#include "platform/XmlDoc.h"

#include <algorithm>

namespace velmora::version {
namespace {

QString versionPath() {
    return JoinPath(GetModuleDir(), QStringLiteral("xml/Version.xml"));
}

QString versionFilePath() {
    return JoinPath(GetModuleDir(), QStringLiteral("xml/VersionFile.xml"));
}

// Blank means a space or any character from tab through carriage return (U+0009 to U+000D).
bool isBlank(QChar c) {
    return c == u' ' || (c >= u'\t' && c <= u'\r');
}

std::uint32_t readUnsigned(const QString& text) {
    qsizetype i = 0;
    while (i < text.size() && isBlank(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
        negative = text[i++] == u'-';
    // Summing in 64 bits lets the check after each digit catch the first step past UINT32_MAX
    // before the sum could overflow; "4294967296" exceeds on its last digit and yields 4294967295.
    std::uint64_t value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        value = value * 10 + (text[i].unicode() - u'0');
        if (value > UINT32_MAX)
            return UINT32_MAX; // out of range, whatever the sign
    }
    const auto result = static_cast<std::uint32_t>(value);
    // A minus sign negates modulo 2^32, so "-1" gives 4294967295 and "-0" gives 0.
    return negative ? static_cast<std::uint32_t>(0u - result) : result;
}

bool isUnsafePath(QString path) {
    path.replace(u'\\', u'/');
    // A leading slash, including a former backslash as in "\\server\x", or a drive letter with
    // colon such as "C:x" counts as absolute.
    if (path.startsWith(u'/') || (path.size() >= 2 && path[1] == u':' && path[0].isLetter()))
        return true;
    // Only a whole ".." component is refused: "a/..b" passes, "a/../b" does not.
    return path.split(u'/').contains(QStringLiteral(".."));
}

} // namespace

std::uint32_t ReadLocalVersion() {
    XmlDoc doc;
    if (!doc.Load(versionPath()))
        return 0;
    doc.ResetPosition();
    if (!doc.FindElement() || !doc.FindChild(QStringLiteral("INFO")) || !doc.Enter() ||
        !doc.FindChild(QStringLiteral("VERSION")))
        return 0;
    doc.Enter();
    return readUnsigned(doc.Text());
}

void ClearUpdateFiles() {
    XmlDoc doc;
    const QString path = versionFilePath();
    if (!doc.Load(path))
        return;
    if (doc.FindElement(QStringLiteral("item"))) {
        // Each FindChild looks for a COVER still present after the last removal, so the loop ends
        // once none is left.
        while (doc.FindChild(QStringLiteral("COVER")))
            doc.RemoveChild();
    }
    doc.Save(path);
}

std::vector<std::pair<QString, QString>> SplitUpdateList(const QString& list) {
    const QStringList pieces = list.split(u'#');
    std::vector<std::pair<QString, QString>> pairs;
    // "a#x#b#y" gives (a,x) and (b,y); "a#x##y" stops at the empty third piece and gives only
    // (a,x); "a" gives (a,"").
    for (qsizetype i = 0; i < pieces.size() && !pieces[i].isEmpty(); i += 2)
        pairs.emplace_back(pieces[i], i + 1 < pieces.size() ? pieces[i + 1] : QString());
    return pairs;
}

bool IsUpdateListSafe(const QString& list) {
    // The check must see the text that is written: the XML kit writes a value only up to a NUL, and
    // no file name of an update needs any control character.
    if (std::any_of(list.begin(), list.end(), [](QChar c) { return c.category() == QChar::Other_Control; }))
        return false;
    for (const auto& [file, path] : SplitUpdateList(list)) {
        if (isUnsafePath(file) || isUnsafePath(path))
            return false;
    }
    return true;
}

void WriteUpdateFiles(const QString& list) {
    XmlDoc doc;
    const QString path = versionFilePath();
    if (!doc.Load(path))
        return;
    if (doc.FindElement(QStringLiteral("item"))) {
        for (const auto& [file, target] : SplitUpdateList(list)) {
            doc.AddChild(QStringLiteral("COVER"));
            doc.SetChildAttribute(QStringLiteral("file"), file);
            doc.SetChildAttribute(QStringLiteral("path"), target);
        }
    }
    doc.Save(path);
}

void WriteUpdateUrl(const QString& url) {
    XmlDoc doc;
    const QString path = versionPath();
    if (!doc.Load(path))
        return;
    if (doc.FindElement(QStringLiteral("ORDER")) && doc.Enter() && doc.FindElement(QStringLiteral("INFO")) &&
        doc.Enter() && doc.FindElement(QStringLiteral("URL")))
        doc.SetText(url);
    doc.Save(path);
}

bool CheckForUpdate(int serverVersion, const QString& url, const QString& list) {
    // Any difference triggers the update, an older server version too; a negative serverVersion
    // compares as its unsigned 32-bit form.
    if (ReadLocalVersion() == static_cast<std::uint32_t>(serverVersion))
        return false;
    if (!IsUpdateListSafe(list)) {
        OutputDebugMessage(QStringLiteral("update refused: the file list leaves the program folder"));
        return false;
    }
    // Clearing first leaves only the new list's COVER entries, and the URL is written before the
    // updater starts so that it finds the new address.
    ClearUpdateFiles();
    WriteUpdateFiles(list);
    WriteUpdateUrl(url);
    StartModuleProgram(QStringLiteral("Upgrade"));
    return true;
}

} // namespace velmora::version
