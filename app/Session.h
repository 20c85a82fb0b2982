#pragma once

#include <QString>
#include <array>
#include <atomic>
#include <mutex>

namespace velmora {

// The texts of the signed-in session.
enum class SessionText {
    Nickname,
    AgentPhone,
    AgentEmail,
    AgentQQ,
    Info,
    AgentNumber,
    Password,
    OrgIdText,
    OrgKey,
    OrgName,
    OrgPhone,
    OrgEmail,
    OrgFax,
    OrgAddress,
    OrgWeb,
    WebAddress,
    CurrentVisitor,
    LastTypingId,
    Count
};

// The process-wide values of the signed-in agent. Integers are read and written whole from any
// thread; texts are guarded by one lock and handed out as copies.
class SessionInfo {
public:
    std::atomic<int> online{0};        // 1 while registered with both servers
    std::atomic<int> loginState{0};    // 0 sign-in window, 1 connecting window, 2 conversation panel
    std::atomic<int> onlineTabFlag{0}; // the chat board shows the online-visitor tab
    std::atomic<int> chatTabFlag{0};   // the chat board shows the conversation tab
    std::atomic<int> uid{0};
    std::atomic<int> presence{0}; // 0 on line, 1 away, 2 off line
    std::atomic<int> orgId{0};
    std::atomic<int> webPort{0};

    QString Text(SessionText which) const;
    void SetText(SessionText which, const QString& value);

    // Clears every value (tests; nothing resets the session between sign-ins in the program).
    void ResetForTesting();

private:
    mutable std::mutex m_mutex;
    std::array<QString, static_cast<size_t>(SessionText::Count)> m_texts;
};

SessionInfo& Session();

} // namespace velmora
