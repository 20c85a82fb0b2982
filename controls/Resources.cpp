#include "controls/Resources.h"

#include <QFile>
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

} // namespace

QPixmap LoadBitmapResource(int id) {
    EnsureResources();
    return QPixmap(QStringLiteral(":/bitmap/%1.png").arg(id));
}

QIcon LoadIconResource(int id) {
    EnsureResources();
    QIcon icon;
    for (int size : {16, 32, 64}) {
        const QString path = QStringLiteral(":/icon/%1_%2.png").arg(id).arg(size);
        if (QFile::exists(path))
            icon.addFile(path, QSize(size, size));
    }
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
