#pragma once

#include <QString>

class QLineEdit;
class QWidget;

namespace velmora {

// Limits what the user can type into `edit` to `maxChars` characters and, with `digitsOnly`, to
// digits. Only typing is limited: a text the program sets is kept whole, and a text over the limit
// can still be shortened.
void LimitTyping(QLineEdit* edit, int maxChars, bool digitsOnly = false);

// The read-back check of a limited field: true when `text` has at most `maxChars` characters;
// otherwise the box "请输入不多于 %1 个的字符。" with the limit, owned by `owner`, and false.
bool CheckTextLength(QWidget* owner, const QString& text, int maxChars);

} // namespace velmora
