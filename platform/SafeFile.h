#pragma once

#include <QByteArray>
#include <QString>

namespace velmora {

// Writes the whole file through a temporary file in the same folder, synced to disk, and a rename, so
// that a crash or a full disk never leaves half a file behind. Returns true only when the new content
// is in place; on any failure (create, write, sync, close, rename) it returns false and the old file
// is left byte for byte as it was. A path that names something other than a file (a folder, a device)
// or a file that may not be written is never replaced. An existing file keeps its mode.
bool WriteFileAtomically(const QString& path, const QByteArray& bytes);

} // namespace velmora
