#pragma once

#include "app/Clock.h"
#include "app/Records.h"

#include <QString>
#include <QtGlobal>
#include <mutex>
#include <vector>

namespace velmora {

// Kinds of visitor event (VisitorEvent::code).
inline constexpr const char* VISITOR_EVENT_INFO = "0x0000";
inline constexpr const char* VISITOR_EVENT_STATE = "0x0001";
inline constexpr const char* VISITOR_EVENT_CHAT = "0x0002";
inline constexpr const char* VISITOR_EVENT_PAGE = "0x0003";

// Millisecond tick count of a steady time point, wrapping at 2^32 like the system's tick counter.
// Differences between ticks are taken as unsigned 32-bit values, so they stay right across a wrap.
quint32 TickCountOf(std::chrono::steady_clock::time_point t);
// The tick count of the clock in use (the one visitor events are stamped with).
quint32 CurrentTickCount();

// One decoded visitor event, as the decoder hands it to the visitor table and the windows.
struct VisitorEvent {
    QString code; // VISITOR_EVENT_*
    QString date; // day received, "%d-%d-%d"
    QString time; // the event's time, or the time received
    QString vid;  // visitor id, digits only ("%.0f" of the number)
    QString name; // visitor name
    QString ip;
    QString address;          // the visitor's area
    int count = 0;            // number of visits
    int chatFlag = 0;         // 1 for a chat message
    int state = 0;            // visitor state (see CVisitorTable)
    int visitorValue = 0;     // "vInfo_i", sent back with every request about the visitor
    QString title;            // page title
    QString url;              // page address
    int ownUid = 0;           // the agent's own id
    int servingUid = 0;       // the agent serving the visitor, 0 when none
    QString servingName;      // that agent's name
    QString text;             // the chat line of a chat message
    quint32 receivedTick = 0; // tick count when decoded
    int historyNo = 0;        // the chat-history number of a chat message's line, 0 when not stored
};

// The conversation line of a visitor event: its day, time, visitor, names, and the given text and kind.
inline stChatLine ChatLineOf(const VisitorEvent& event, const QString& text, int type) {
    stChatLine line;
    line.theDate = event.date;
    line.theTime = event.time;
    line.vid = event.vid;
    line.name = event.name;
    line.userName = event.servingName;
    line.theText = text;
    line.theType = type;
    return line;
}

// One page visit.
struct stTrackInfo {
    QString theDate;
    QString theTime;
    QString vid;
    QString title;
    QString url;
    int theType = 0;
};

// One blocked visitor: its id and the local time of the block ("%Y-%m-%d %H:%M").
struct BLACKNAME {
    QString vid;
    QString time;
};

// The process's blocked visitors, in the order they were blocked, at most one entry per visitor id.
// Visitor ids compare exactly (case-sensitive). Every operation holds the list's own lock. Nothing is
// stored on disk: a restart starts empty.
class CBlacklist {
public:
    CBlacklist() = default;
    CBlacklist(const CBlacklist&) = delete;
    CBlacklist& operator=(const CBlacklist&) = delete;

    // Appends a block; 1 when added, 0 when the visitor is blocked already (nothing changes then).
    int Add(const QString& vid, const QString& time);
    // 1 when the visitor is blocked, else 0.
    int IsBlackListed(const QString& vid) const;
    // The block time of the visitor, empty when it is not blocked.
    QString BlockTime(const QString& vid) const;
    // Lifts every block of the visitor; the number of entries removed.
    int Remove(const QString& vid);
    // A copy of the entries in their order (the blacklist dialog's refill).
    std::vector<BLACKNAME> Entries() const;
    int Count() const;
    void Clear();

private:
    mutable std::mutex m_mutex;
    std::vector<BLACKNAME> m_entries;
};

// The process-wide blacklist, empty at start.
CBlacklist& Blacklist();

} // namespace velmora
