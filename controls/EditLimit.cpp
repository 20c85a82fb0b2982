#include "controls/EditLimit.h"

#include "controls/MessageBox.h"

#include <QLineEdit>
#include <QValidator>
#include <algorithm>

namespace velmora {

namespace {

qsizetype NonDigits(const QString& text) {
    return std::count_if(text.begin(), text.end(), [](QChar c) { return c < u'0' || c > u'9'; });
}

// Judges each edit against the text before it. QLineEdit validates a new text in place, so the
// previous one is kept here from textChanged. A text the program sets arrives with an empty undo
// history (setText clears it) and is taken whole; an edit of the user always has one.
class TypingLimitValidator : public QValidator {
public:
    TypingLimitValidator(QLineEdit* edit, int maxChars, bool digitsOnly)
        : QValidator(edit), m_edit(edit), m_maxChars(maxChars), m_digitsOnly(digitsOnly),
          m_previous(edit->text()) {
        connect(edit, &QLineEdit::textChanged, this, [this](const QString& text) { m_previous = text; });
    }

    // A user's edit over the limit is cut to fit, as an edit control cuts a paste: the characters
    // over the limit are dropped from the end of what was inserted, which ends at the cursor.
    State validate(QString& input, int& pos) const override {
        if (!m_edit->isUndoAvailable())
            return Acceptable;
        if (m_digitsOnly && NonDigits(input) > NonDigits(m_previous))
            return Invalid;
        const qsizetype allowed = std::max<qsizetype>(m_maxChars, m_previous.size());
        if (input.size() <= allowed)
            return Acceptable;
        const qsizetype excess = input.size() - allowed;
        const qsizetype from = std::max<qsizetype>(0, pos - excess);
        input.remove(from, excess);
        pos = static_cast<int>(from);
        return Acceptable;
    }

private:
    QLineEdit* m_edit;
    int m_maxChars;
    bool m_digitsOnly;
    QString m_previous;
};

} // namespace

void LimitTyping(QLineEdit* edit, int maxChars, bool digitsOnly) {
    if (edit != nullptr)
        edit->setValidator(new TypingLimitValidator(edit, maxChars, digitsOnly));
}

bool CheckTextLength(QWidget* owner, const QString& text, int maxChars) {
    if (text.size() <= maxChars)
        return true;
    ShowMessageBox(owner, QStringLiteral("请输入不多于 %1 个的字符。").arg(maxChars), QString(),
                   MbOk | MbIconWarning);
    return false;
}

} // namespace velmora
