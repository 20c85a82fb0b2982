#include "data/TextExport.h"

#include <QFile>

namespace velmora {

int WriteUnicodeTextFile(const QString& path, const QString& text) {
    QByteArray bytes("\xFF\xFE", 2);
    bytes.reserve(2 + text.size() * 2);
    for (const QChar c : text) {
        const char16_t unit = c.unicode();
        bytes.append(static_cast<char>(unit & 0xFF));
        bytes.append(static_cast<char>(unit >> 8));
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite | QIODevice::Truncate))
        return 0;
    // The buffered write only fails at the flush when the disk is full: check both.
    const bool written = file.write(bytes) == bytes.size() && file.flush();
    file.close();
    return written && file.error() == QFileDevice::NoError ? 1 : 0;
}

QString IntToString(int value) {
    return QString::number(value);
}

} // namespace velmora
