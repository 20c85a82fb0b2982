#pragma once

#include <QByteArray>
#include <QString>

namespace velmora {

// Writes the whole file through a temporary file in the same folder and a rename, so that a crash
// or a full disk never leaves half a file behind. Returns false when nothing was replaced; a path that
// names something other than a file (a folder, a device) is never replaced.
bool WriteFileAtomically(const QString& path, const QByteArray& bytes);

} // namespace velmora
