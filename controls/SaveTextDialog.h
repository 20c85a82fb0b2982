#pragma once

#include <QString>

class QWidget;

namespace velmora {

// Lets the agent choose a file (types "Map Files (*.txt)" and "MapCfg Files(*.txty) ", the first
// chosen; a name without extension gets ".txt"; an existing file is replaced only after the agent
// agrees, otherwise the dialog opens again) and writes `text` into it as UTF-16 little-endian with a
// byte-order mark. Returns 1 when the file was written, 0 when the agent cancelled or the file cannot
// be written; nothing is shown then, the caller decides. UI thread only; the dialog belongs to
// `owner`, or to the active window when none is given.
int SaveUnicodeTextAs(const QString& text, QWidget* owner = nullptr);

} // namespace velmora
