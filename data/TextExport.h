#pragma once

#include <QString>

namespace velmora {

// Writes `text` into the file at `path` as UTF-16 little-endian with the byte-order mark FF FE: no
// terminating zero, line ends as they are. An existing file is emptied first. 1 when the whole text
// was written and the file closed cleanly; 0 when the file cannot be created or a write or the close
// fails (a full disk is not success).
int WriteUnicodeTextFile(const QString& path, const QString& text);

// The decimal text of an integer ("%d").
QString IntToString(int value);

} // namespace velmora
