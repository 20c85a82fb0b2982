#pragma once

#include "app/VisitorEvent.h"

#include <QByteArray>
#include <QSet>
#include <QString>
#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

namespace velmora {

// One entry of the seen-message list: a message identifier and the tick at which it was first seen.
struct stChecksumV {
    QString sid;
    quint32 tick = 0;
};

// The identifiers of every visitor event handled in this run. It only grows: an identifier seen once
// stays a repetition until the program ends. The index keeps the test constant-time however long the
// run has been.
class SeenMessageList {
public:
    // 1 when `sid` was seen before; otherwise records it with `tick` and returns 0.
    int CheckAndAdd(const QString& sid, quint32 tick);
    int Count() const;
    void Clear();

private:
    mutable std::mutex m_mutex; // the receive thread adds, the shutdown clears
    std::vector<stChecksumV> m_entries;
    QSet<QString> m_index;
};

// The process-wide seen-message list.
SeenMessageList& SeenMessages();

// Receives each decoded visitor event on the receive thread; the event lives during the call only.
using VisitorEventProc = std::function<void(const VisitorEvent& event)>;

// Decodes the WEB server's visitor events (types 0, 1, 5, 6 and 8), acknowledges them, drops
// repetitions and blocked visitors, records the rest (local store, visitor table, chat history, page
// tracks; the store's writes go through the store backlog, which keeps those the store refuses) and
// hands each event once to the callback. Runs on the receive thread, one datagram after the other.
class CVisitorMsgCtr {
public:
    CVisitorMsgCtr() = default;
    CVisitorMsgCtr(const CVisitorMsgCtr&) = delete;
    CVisitorMsgCtr& operator=(const CVisitorMsgCtr&) = delete;

    // The process-wide decoder, created on first use (disabled).
    static CVisitorMsgCtr* GetInstance();
    // Empties the seen-message list and deletes the process-wide decoder (shutdown).
    static void ClearChecksumList();

    void SetCallback(VisitorEventProc callback);
    // Follows the session's online state; events are neither acknowledged nor handled while 0.
    void SetEnabled(int enabled) { m_enabled.store(enabled); }
    int IsEnabled() const { return m_enabled.load(); }
    // The agent's own numeric id, carried in every event.
    void SetOwnUid(int uid) { m_ownUid.store(uid); }

    // One datagram's ANSI text.
    void ParseVisitorMessage(const QByteArray& text);
    void ParseVisitorMessage(const char* text) { ParseVisitorMessage(QByteArray(text)); }

    // Acknowledges one event to the WEB server of the session.
    void SendMsgConfirm(const QString& sid);
    // 1 when the identifier was seen before, else records it and returns 0.
    int IsDuplicateSid(const QString& sid);
    // 1 when the visitor is on the blacklist (exact id).
    int IsBlackListed(const QString& vid);

    void OnVisitorInfo(const VisitorEvent& event);
    void OnStateChange(const VisitorEvent& event);
    void OnChatMessage(const VisitorEvent& event);
    void OnPageTrack(const VisitorEvent& event);

private:
    void StoreVisitor(const VisitorEvent& event);
    void Raise(const VisitorEvent& event);

    std::mutex m_callbackMutex;
    VisitorEventProc m_callback;
    std::atomic<int> m_enabled{0};
    std::atomic<int> m_ownUid{0};
};

// The acknowledgement of one visitor event, as its datagram's bytes.
QByteArray BuildVisitorAck(int orgId, int uid, const QString& sid);

} // namespace velmora
