/*
 * Finds the executable's folder and the current directory, each of which tests can override behind
 * one mutex, and builds paths from folders and names.
 */
#include "platform/Paths.h"

#include <QDir>
#include <QFileInfo>
#include <mutex>

namespace velmora {
namespace {

struct Overrides {
    std::mutex mutex;
    QString moduleDir;
    QString currentDir;
};

Overrides& overrides() {
    static Overrides o;
    return o;
}

QString stripSlash(QString dir) {
    // "/a//" becomes "/a", while a lone "/" stays.
    while (dir.size() > 1 && dir.endsWith(u'/'))
        dir.chop(1);
    return dir;
}

} // namespace

QString GetModulePath() {
    // canonicalFilePath gives an empty text when the link cannot be resolved, and GetModuleDir
    // then gives an empty text too.
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}

QString GetModuleDir() {
    {
        std::lock_guard lock(overrides().mutex);
        if (!overrides().moduleDir.isEmpty())
            return overrides().moduleDir;
    }
    const QString exe = GetModulePath();
    const int slash = exe.lastIndexOf(u'/');
    // "/opt/v/bin/app" gives "/opt/v/bin"; a file right under "/" gives an empty text.
    return slash < 0 ? QString() : exe.left(slash);
}

QString GetCurrentDir() {
    {
        std::lock_guard lock(overrides().mutex);
        if (!overrides().currentDir.isEmpty())
            return overrides().currentDir;
    }
    return stripSlash(QDir::currentPath());
}

void SetModuleDirOverride(const QString& dir) {
    std::lock_guard lock(overrides().mutex);
    // An empty text stays empty, which removes the override.
    overrides().moduleDir = stripSlash(dir);
}

void SetCurrentDirOverride(const QString& dir) {
    std::lock_guard lock(overrides().mutex);
    overrides().currentDir = stripSlash(dir);
}

bool IsPlainFileName(const QString& name) {
    // ':' is refused along with both kinds of slash.
    if (name.isEmpty() || name == u"." || name == u"..")
        return false;
    return !name.contains(u'\\') && !name.contains(u'/') && !name.contains(u':');
}

QString JoinPath(const QString& dir, const QString& name) {
    QString rel = name;
    // Leading slashes are dropped so the name stays relative to dir: "\\sub\\a.ini" joined to
    // "/opt" gives "/opt/sub/a.ini".
    rel.replace(u'\\', u'/');
    while (rel.startsWith(u'/'))
        rel.remove(0, 1);
    if (dir.isEmpty())
        return rel;
    return dir.endsWith(u'/') ? dir + rel : dir + u'/' + rel;
}

} // namespace velmora
