#include "controls/Resources.h"

#include <QCoreApplication>
#include <QFile>
#include <map>
#include <mutex>

// The resources live in a static library: register them explicitly, the linker may drop the
// library's own registration.
static void InitCompiledResources() {
    Q_INIT_RESOURCE(velmora);
}

namespace velmora {

namespace {

void EnsureResources() {
    static std::once_flag once;
    std::call_once(once, InitCompiledResources);
}

using IconMap = std::map<int, QIcon>;

std::mutex& iconMutex() {
    static std::mutex mutex;
    return mutex;
}

IconMap& loadedIcons() {
    static IconMap icons;
    return icons;
}

} // namespace

QPixmap LoadBitmapResource(int id) {
    EnsureResources();
    return QPixmap(QStringLiteral(":/bitmap/%1.png").arg(id));
}

QIcon LoadIconResource(int id) {
    EnsureResources();
    // One icon per id for the application's life. Every icon made is a key of its own in the pixmap
    // cache: an icon made anew at each paint of the notice popup or each tray flash filled that cache
    // with copies of the same pictures, up to its limit.
    std::lock_guard lock(iconMutex());
    IconMap& icons = loadedIcons();
    if (icons.empty())
        qAddPostRoutine([] {
            std::lock_guard cleared(iconMutex());
            loadedIcons().clear(); // while the application still stands
        });
    const auto known = icons.find(id);
    if (known != icons.end())
        return known->second;
    QIcon icon;
    for (int size : {16, 32, 64}) {
        const QString path = QStringLiteral(":/icon/%1_%2.png").arg(id).arg(size);
        if (QFile::exists(path))
            icon.addFile(path, QSize(size, size));
    }
    icons.emplace(id, icon);
    return icon;
}

QPixmap LoadIconPixmap(int id, int size) {
    const QIcon icon = LoadIconResource(id);
    return icon.isNull() ? QPixmap() : icon.pixmap(QSize(size, size));
}

QCursor LoadCursorResource(int id) {
    EnsureResources();
    const QPixmap picture(QStringLiteral(":/cursor/%1.png").arg(id));
    if (picture.isNull())
        return QCursor(Qt::ArrowCursor);
    if (id == kHandCursorId)
        return QCursor(picture, 6, 0);
    return QCursor(picture, 0, 0);
}

} // namespace velmora
