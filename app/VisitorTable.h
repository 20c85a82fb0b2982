#pragma once

#include "app/DeadlineLoop.h"

#include "app/Clock.h"
#include "app/VisitorEvent.h"
#include "app/WorkerThread.h"

#include <QHash>
#include <QString>
#include <atomic>
#include <chrono>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace velmora {

// Visitor states shared by the server's events, the visitor table and the windows.
enum VisitorState {
    VISITOR_ON_SITE = 0,
    VISITOR_INVITED = 1,
    VISITOR_REFUSED = 2,
    VISITOR_CHATTING = 3,
    VISITOR_CHAT_ENDED = 4,
    VISITOR_LEFT = 5,
    VISITOR_ACTIVE_CHAT = 6,
    VISITOR_INVITED2 = 12,
    VISITOR_ACTIVE_CHAT2 = 100,
    VISITOR_CONNECT_FAILED = 110,
};

// The idle watchdog wakes this often ...
inline constexpr std::chrono::milliseconds kVisitorWatchdogPeriod{5000};
// ... and marks a visitor as left when nothing was heard of it for more than this.
inline constexpr std::chrono::milliseconds kVisitorIdleLimit{600000};

// Code of the watchdog's notice: the visitor (text) was marked as left (state).
inline constexpr const char* VISITOR_NOTICE_IDLE = "0x0002";

// What the visitor table reports: a code, the visitor id and the visitor's new state. Valid during
// the call only. `mark` numbers the watchdog's marking of the visitor (0: a notice of no watchdog pass):
// the departure stands only while nothing was heard of the visitor since that mark.
struct stVisitorNotice {
    QString code;
    QString text;
    int state = 0;
    quint64 mark = 0;
};
using VisitorNoticeProc = std::function<void(const stVisitorNotice&)>;

// One visitor of the table: the fields of the event it was last written from, the tick of that
// update and the visitor value.
struct stVisitorEntry {
    QString code;
    QString date;
    QString time;
    QString vid;
    QString name;
    QString ip;
    QString address;
    int count = 0;
    int state = 0;
    QString title;
    QString url;
    int ownUid = 0;
    int servingUid = 0;
    QString servingName;
    QString text;
    quint32 lastUpdateTick = 0;
    int visitorValue = 0;
    // The watchdog's mark while its departure notice stands; 0 once anything is heard of the visitor.
    quint64 departureMark = 0;
};

// The watchdog's intervals (tests shorten them).
struct VisitorTableTimings {
    std::chrono::milliseconds watchdogPeriod = kVisitorWatchdogPeriod;
    std::chrono::milliseconds idleLimit = kVisitorIdleLimit;
};

// The visitors reported in this run, one entry per visitor id (exact, case-sensitive), in the order
// first reported; a hash from the id to its entry finds (and removes) it without walking the others. Every
// operation holds the table's lock from the look-up to the end of its access; no entry is handed out. The
// idle watchdog calls its callback after releasing the lock, so that a callback may ask the table again (or
// wait for a thread that does).
class CVisitorTable {
public:
    // `clock` nullptr: the clock in use (CurrentClock()) at each step.
    explicit CVisitorTable(VisitorTableTimings timings = {}, const Clock* clock = nullptr);
    CVisitorTable(const CVisitorTable&) = delete;
    CVisitorTable& operator=(const CVisitorTable&) = delete;
    // Stops the watchdog and deletes every entry.
    ~CVisitorTable();

    // The process-wide table, created on first use.
    static CVisitorTable* GetInstance();
    // Creates the process-wide table with these intervals (start-up); an existing one is kept.
    static CVisitorTable* CreateInstance(VisitorTableTimings timings);
    // Stops the process-wide table's watchdog and deletes the table.
    static void Destroy();

    // Starts the idle watchdog thread; 1 on success, 0 when it could not be started (the running
    // flag is cleared then) or it runs already.
    int StartWatchdog();
    // Stops and joins the watchdog thread (at once, also from the middle of its pause).
    void StopWatchdog();

    void SetCallback(VisitorNoticeProc callback);
    // The watchdog acts only while enabled (the session is on line).
    void SetEnabled(bool enabled) { m_enabled.store(enabled ? 1 : 0); }
    bool IsEnabled() const { return m_enabled.load() != 0; }
    bool IsRunning() const { return m_worker.IsRunning(); }

    // 1 when it created the entry, 0 when it overwrote an existing one (position kept), -1 when no
    // memory could be had (nothing stored).
    int AddOrUpdate(const VisitorEvent& event);
    // 1 when the entry was deleted, 0 when there was none.
    int Remove(const QString& vid);

    // The receive thread heard of the visitor (any event it records, before it records it): a departure
    // the watchdog reported before this no longer stands.
    void NoteHeardOf(const QString& vid);
    // Whether the departure reported by `notice` still stands: a notice of no watchdog pass always does;
    // a watchdog's notice while the visitor's entry still carries its mark.
    bool DepartureStands(const stVisitorNotice& notice) const;
    // Ends a departure that still stands: `removeRest` (the visitor's lines and page views) runs and the
    // entry is deleted, under the table's lock, so that an event for the visitor (noted here first)
    // either comes before and keeps everything, or after and finds the visitor gone. False, and nothing
    // done, when the departure no longer stands. Lock order: the table's lock, then the chat history's
    // and the page tracks' (which never call into the table while they hold their own).
    bool EndDeparture(const stVisitorNotice& notice, const std::function<void()>& removeRest);

    int Exists(const QString& vid) const;
    // The visitor's state, -1 for an unknown visitor.
    int GetState(const QString& vid) const;
    // Sets the visitor's state; 0 for an unknown visitor.
    int SetState(const QString& vid, int state);
    // The visitor's "vInfo_i", 0 for an unknown visitor.
    int GetVisitorInfoValue(const QString& vid) const;
    // The uid of the agent serving the visitor, 0 for an unknown visitor.
    int GetServingAgent(const QString& vid) const;
    // A copy of the visitor's event fields (visitor value, chat flag and received tick 0); nothing
    // for an unknown visitor.
    std::optional<VisitorEvent> GetVisitorCopy(const QString& vid) const;
    // Number of entries.
    int Count() const;

    // One watchdog pass at tick `now`, as the thread runs one each period: nothing while the table is
    // not enabled; otherwise entries without an update for more than the idle limit become state 5
    // with `now` as their update tick and a new departure mark, and are reported in table order after
    // the lock is released.
    // An entry updated after `now` (by less than the idle limit) is fresh. Returns how many were marked.
    int RunWatchdogPass(quint32 now);

private:
    const stVisitorEntry* Find(const QString& vid) const;
    stVisitorEntry* Find(const QString& vid);
    // These two hold m_mutex.
    bool Stands(const stVisitorNotice& notice) const;
    bool Erase(const QString& vid);
    const Clock& ClockInUse() const { return m_clock ? *m_clock : CurrentClock(); }

    mutable std::mutex m_mutex;
    using Entries = std::list<stVisitorEntry>;
    Entries m_entries;
    // Every entry by its id; entries stay where they are in memory while they live.
    QHash<QString, Entries::iterator> m_byVid;
    VisitorNoticeProc m_callback;
    quint64 m_lastMark = 0;
    std::atomic<int> m_enabled{0};
    const VisitorTableTimings m_timings;
    const Clock* m_clock;
    PeriodicThread m_worker;
};

} // namespace velmora
