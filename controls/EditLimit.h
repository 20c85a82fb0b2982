#pragma once

#include <QString>

class QLineEdit;
class QWidget;

namespace velmora {

// Limits what the user can type or paste into `edit` to `maxChars` characters (UTF-16 units) and,
// with `digitsOnly`, to digits, the way an edit control's text limit works: a text the program sets is
// kept whole (QLineEdit::setMaxLength would cut it, and the cut text would then be saved), a text over
// the limit can still be shortened, and a paste is cut to what fits.
void LimitTyping(QLineEdit* edit, int maxChars, bool digitsOnly = false);

// The read-back check of a limited field: true when `text` has at most `maxChars` characters;
// otherwise the box "请输入不多于 %1 个的字符。" with the limit, owned by `owner`, and false.
bool CheckTextLength(QWidget* owner, const QString& text, int maxChars);

} // namespace velmora
