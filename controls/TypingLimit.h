#pragma once

class QLineEdit;

namespace velmora {

// Limits what the user can type or paste into `edit` to `maxChars` characters (UTF-16 units), the way
// an edit control's text limit works: text the program sets is never cut (QLineEdit::setMaxLength
// would cut it, and the cut text would then be saved), and an edit that makes a longer text no longer
// is allowed, so a long name set by the program can still be shortened. Pasted text is cut to fit.
void LimitTyping(QLineEdit* edit, int maxChars);

// The limit set by LimitTyping (0 for none).
int TypingLimit(const QLineEdit* edit);

} // namespace velmora
