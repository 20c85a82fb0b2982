#include "controls/TypingLimit.h"

#include <QLineEdit>
#include <QVariant>
#include <algorithm>

namespace velmora {
namespace {

constexpr const char* kLimitProperty = "velmoraTypingLimit";

// Remembers the text before each change, so that a user's edit can be measured against it.
class TypingLimiter : public QObject {
public:
    TypingLimiter(QLineEdit* edit, int maxChars)
        : QObject(edit), m_edit(edit), m_limit(maxChars), m_current(edit->text()) {
        connect(edit, &QLineEdit::textChanged, this, &TypingLimiter::OnChanged);
        connect(edit, &QLineEdit::textEdited, this, &TypingLimiter::OnEdited);
    }

private:
    void OnChanged(const QString& text) {
        if (text == m_current)
            return;
        m_previous = m_current;
        m_current = text;
    }

    // textEdited comes for the user's edits only; whichever of the two signals comes first, the
    // text before the edit is the one that differs from the edited text.
    void OnEdited(const QString& text) {
        const QString before = m_current == text ? m_previous : m_current;
        const qsizetype allowed = std::max<qsizetype>(m_limit, before.size());
        if (text.size() <= allowed)
            return;
        // The inserted characters end at the cursor: drop the excess from their end.
        const qsizetype excess = text.size() - allowed;
        const int cursor = m_edit->cursorPosition();
        const qsizetype from = std::max<qsizetype>(0, cursor - excess);
        QString cut = text;
        cut.remove(from, excess);
        m_edit->setText(cut);
        m_edit->setCursorPosition(static_cast<int>(from));
    }

    QLineEdit* m_edit;
    int m_limit;
    QString m_previous;
    QString m_current;
};

} // namespace

void LimitTyping(QLineEdit* edit, int maxChars) {
    edit->setProperty(kLimitProperty, maxChars);
    new TypingLimiter(edit, maxChars);
}

int TypingLimit(const QLineEdit* edit) {
    return edit->property(kLimitProperty).toInt();
}

} // namespace velmora
