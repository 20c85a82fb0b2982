#include "platform/SafeFile.h"

#include <QFileInfo>
#include <QSaveFile>

namespace velmora {

bool WriteFileAtomically(const QString& path, const QByteArray& bytes) {
    // The rename would put a file in place of a device or pipe of that name.
    const QFileInfo target(path);
    if (target.exists() && !target.isFile())
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

} // namespace velmora
