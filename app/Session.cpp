/*
 * Holds the process-wide session values. The integer fields are atomics, read and written without
 * the lock; the text table is copied in and out under one mutex.
 */
#include "app/Session.h"

namespace velmora {

QString SessionInfo::Text(SessionText which) const {
    std::lock_guard lock(m_mutex);
    return m_texts[static_cast<size_t>(which)];
}

void SessionInfo::SetText(SessionText which, const QString& value) {
    std::lock_guard lock(m_mutex);
    m_texts[static_cast<size_t>(which)] = value;
}

void SessionInfo::ResetForTesting() {
    // The integers are zeroed before the lock is taken, so a reader running at the same time may
    // see zeroed numbers beside the old texts.
    for (auto* v : {&online, &loginState, &onlineTabFlag, &chatTabFlag, &uid, &presence, &orgId, &webPort})
        v->store(0);
    std::lock_guard lock(m_mutex);
    for (QString& t : m_texts)
        t.clear();
}

SessionInfo& Session() {
    // A function-local static is built once, on first call; C++ makes that first construction
    // thread-safe.
    static SessionInfo session;
    return session;
}

} // namespace velmora
