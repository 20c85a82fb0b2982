#include "data/TextExport.h"

#include "platform/SafeFile.h"

namespace velmora {

int WriteUnicodeTextFile(const QString& path, const QString& text) {
    QByteArray bytes("\xFF\xFE", 2);
    bytes.reserve(2 + text.size() * 2);
    for (const QChar c : text) {
        const char16_t unit = c.unicode();
        bytes.append(static_cast<char>(unit & 0xFF));
        bytes.append(static_cast<char>(unit >> 8));
    }
    // Through a temporary file and a rename: a write that fails halfway keeps the old file.
    return WriteFileAtomically(path, bytes) ? 1 : 0;
}

QString IntToString(int value) {
    return QString::number(value);
}

} // namespace velmora
