#pragma once

#include <QString>

namespace velmora {

// Writes `text` into the file at `path` as UTF-16 little-endian with the byte-order mark FF FE: no
// terminating zero, line ends as they are. The text goes into a temporary file beside the target,
// which then replaces it. 1 when the whole text was written and the file replaced; 0 when the file
// cannot be created or a write or the rename fails (a full disk is not success), the old file then
// being left as it was.
int WriteUnicodeTextFile(const QString& path, const QString& text);

// The decimal text of an integer ("%d").
QString IntToString(int value);

} // namespace velmora
