#pragma once

#include "app/EntriesByVisitor.h"
#include "app/Records.h"

#include <QString>
#include <functional>
#include <memory>
#include <mutex>

namespace velmora {

// One stored chat line.
struct stHistoryEntry {
    QString theDate;
    QString theTime;
    QString vid;
    QString name;
    QString theText;
    QString userName;
    int theType = CHAT_LINE_SYSTEM;
};

// Receives one replayed line (historyNo filled in); the line is valid during the call only.
using ChatLineProc = std::function<void(const stChatLine&)>;

// Every chat line of this run (the visitors', the agent's and the system's), for refilling the
// conversation panel when the agent switches visitors. The lines are kept by visitor, each visitor's in
// the order added, so that replaying or forgetting one visitor costs that visitor's lines only. Every
// operation holds the store's lock for its whole run; the replay calls its callback with the lock held,
// on the calling thread, so lines added meanwhile by other threads wait for the next replay.
class CChatHistoryStore {
public:
    CChatHistoryStore() = default;
    CChatHistoryStore(const CChatHistoryStore&) = delete;
    CChatHistoryStore& operator=(const CChatHistoryStore&) = delete;
    ~CChatHistoryStore();

    // The process-wide store, created on first use.
    static CChatHistoryStore* GetInstance();
    // Deletes the process-wide store and its lines.
    static void Destroy();

    void SetCallback(ChatLineProc callback);

    // Appends a copy of the line and returns its number: 1 for the first line of the store, then
    // one more for each line added; 0 when no memory could be had for it. The number travels with the
    // line to the window, so that a line shown by a replay is not shown again when its own queued
    // delivery arrives later.
    int AddLine(const stChatLine& line);
    // Calls the callback once for each line of the visitor (exact id), in the order added. Returns
    // the number of lines replayed.
    int ReplayForVisitor(const QString& vid);
    // Deletes every line of the visitor; the number deleted.
    int RemoveForVisitor(const QString& vid);
    // Number of lines held.
    int Count() const;

private:
    EntriesByVisitor<stHistoryEntry> m_entries;
    mutable std::recursive_mutex m_mutex; // the replay's callback may add a line on the same thread
    ChatLineProc m_callback;
};

} // namespace velmora
