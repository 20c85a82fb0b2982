/*
 * Keeps the visitors of the run in a list, one entry per id, with a hash from each id to its list
 * iterator so look-ups and removals skip the walk. The receive thread writes entries through
 * AddOrUpdate and NoteHeardOf, and the watchdog thread calls RunWatchdogPass each period. A pass
 * marks idle entries as left with a fresh departure mark and reports them once the lock is
 * released. A later event clears that mark, so DepartureStands and EndDeparture (which removes the
 * entry under the same lock) let a newer event win. One process-wide table lives in a service
 * slot.
 */
#include "app/VisitorTable.h"

#include "app/ServiceSlot.h"

#include "app/DeadlineLoop.h"
#include "app/Helpers.h"

#include <iterator>
#include <new>
#include <system_error>
#include <utility>
#include <vector>

namespace velmora {
namespace {

// A function-local static, so the slot is built on the first call from whichever thread makes it.
ServiceSlot<CVisitorTable>& slot() {
    static ServiceSlot<CVisitorTable> instance;
    return instance;
}

// Every field is overwritten, so a repeated event replaces the whole entry. Zeroing departureMark
// withdraws any departure the watchdog reported earlier, so a notice carrying that mark no longer
// stands.
void WriteEntry(stVisitorEntry& entry, const VisitorEvent& e) {
    entry.code = e.code;
    entry.date = e.date;
    entry.time = e.time;
    entry.vid = e.vid;
    entry.name = e.name;
    entry.ip = e.ip;
    entry.address = e.address;
    entry.count = e.count;
    entry.state = e.state;
    entry.title = e.title;
    entry.url = e.url;
    entry.ownUid = e.ownUid;
    entry.servingUid = e.servingUid;
    entry.servingName = e.servingName;
    entry.text = e.text;
    entry.lastUpdateTick = e.receivedTick;
    entry.visitorValue = e.visitorValue;
    entry.departureMark = 0;
}

VisitorEvent CopyOut(const stVisitorEntry& entry) {
    VisitorEvent e;
    e.code = entry.code;
    e.date = entry.date;
    e.time = entry.time;
    e.vid = entry.vid;
    e.name = entry.name;
    e.ip = entry.ip;
    e.address = entry.address;
    e.count = entry.count;
    e.state = entry.state;
    e.title = entry.title;
    e.url = entry.url;
    e.ownUid = entry.ownUid;
    e.servingUid = entry.servingUid;
    e.servingName = entry.servingName;
    e.text = entry.text;
    return e; // visitor value, chat flag and received tick stay 0
}

} // namespace

CVisitorTable::CVisitorTable(VisitorTableTimings timings, const Clock* clock)
    : m_timings(timings), m_clock(clock) {}

// The watchdog is stopped before the lock is taken: a pass waiting for m_mutex could not finish
// while the destructor held it, and the join would never return.
CVisitorTable::~CVisitorTable() {
    StopWatchdog();
    std::lock_guard lock(m_mutex);
    m_byVid.clear();
    m_entries.clear();
}

CVisitorTable* CVisitorTable::GetInstance() {
    return slot().Get();
}

CVisitorTable* CVisitorTable::CreateInstance(VisitorTableTimings timings) {
    return slot().Create(timings, nullptr);
}

void CVisitorTable::Destroy() {
    // The destructor stops the watchdog outside the slot's lock, so a callback that asks for the
    // instance meanwhile does not block the join.
    slot().Take().reset();
}

int CVisitorTable::StartWatchdog() {
    return m_worker.Start(ClockInUse(), m_timings.watchdogPeriod,
                          [this](quint32 tick) { RunWatchdogPass(tick); });
}

void CVisitorTable::StopWatchdog() {
    m_worker.Stop();
}

void CVisitorTable::SetCallback(VisitorNoticeProc callback) {
    std::lock_guard lock(m_mutex);
    m_callback = std::move(callback);
}

// The caller holds m_mutex. The hash stores list iterators, so `&**it` is the entry itself, valid
// until Erase.
const stVisitorEntry* CVisitorTable::Find(const QString& vid) const {
    const auto it = m_byVid.constFind(vid);
    return it == m_byVid.cend() ? nullptr : &**it;
}

// The stored iterators are non-const list iterators, so constFind still yields a writable entry.
stVisitorEntry* CVisitorTable::Find(const QString& vid) {
    const auto it = m_byVid.constFind(vid);
    return it == m_byVid.cend() ? nullptr : &**it;
}

// Returns 0 after an in-place update, which keeps the entry's position in the list.
int CVisitorTable::AddOrUpdate(const VisitorEvent& event) {
    std::lock_guard lock(m_mutex);
    if (stVisitorEntry* entry = Find(event.vid)) {
        WriteEntry(*entry, event);
        return 0;
    }
    // The list element and the hash key are added in two steps. If the hash insert throws, the new
    // element is popped so that list and hash keep the same entries. The entry is written only
    // after both steps succeed.
    try {
        m_entries.emplace_back();
    } catch (const std::bad_alloc&) {
        return -1;
    }
    try {
        m_byVid.insert(event.vid, std::prev(m_entries.end()));
    } catch (const std::bad_alloc&) {
        m_entries.pop_back();
        return -1;
    }
    WriteEntry(m_entries.back(), event);
    return 1;
}

bool CVisitorTable::Erase(const QString& vid) {
    const auto it = m_byVid.constFind(vid);
    if (it == m_byVid.cend())
        return false;
    // Erasing one list node leaves the iterators the hash holds for every other entry valid.
    m_entries.erase(*it);
    m_byVid.erase(it);
    return true;
}

int CVisitorTable::Remove(const QString& vid) {
    std::lock_guard lock(m_mutex);
    return Erase(vid) ? 1 : 0;
}

void CVisitorTable::NoteHeardOf(const QString& vid) {
    std::lock_guard lock(m_mutex);
    if (stVisitorEntry* entry = Find(vid))
        entry->departureMark = 0;
}

// The notice's text is the visitor id. Example: a pass gives the entry mark 7; any later event
// sets the mark to 0, so 7 != 0 and the departure no longer stands. A visitor removed and added
// again also starts at 0.
bool CVisitorTable::Stands(const stVisitorNotice& notice) const {
    if (notice.mark == 0)
        return true;
    const stVisitorEntry* entry = Find(notice.text);
    return entry && entry->departureMark == notice.mark;
}

bool CVisitorTable::DepartureStands(const stVisitorNotice& notice) const {
    std::lock_guard lock(m_mutex);
    return Stands(notice);
}

bool CVisitorTable::EndDeparture(const stVisitorNotice& notice, const std::function<void()>& removeRest) {
    std::lock_guard lock(m_mutex);
    if (!Stands(notice))
        return false;
    if (removeRest)
        removeRest();
    Erase(notice.text);
    return true;
}

int CVisitorTable::Exists(const QString& vid) const {
    std::lock_guard lock(m_mutex);
    return Find(vid) ? 1 : 0;
}

int CVisitorTable::GetState(const QString& vid) const {
    std::lock_guard lock(m_mutex);
    const stVisitorEntry* entry = Find(vid);
    return entry ? entry->state : -1;
}

int CVisitorTable::SetState(const QString& vid, int state) {
    std::lock_guard lock(m_mutex);
    stVisitorEntry* entry = Find(vid);
    if (!entry)
        return 0;
    entry->state = state;
    return 1;
}

int CVisitorTable::GetVisitorInfoValue(const QString& vid) const {
    std::lock_guard lock(m_mutex);
    const stVisitorEntry* entry = Find(vid);
    return entry ? entry->visitorValue : 0;
}

int CVisitorTable::GetServingAgent(const QString& vid) const {
    std::lock_guard lock(m_mutex);
    const stVisitorEntry* entry = Find(vid);
    return entry ? entry->servingUid : 0;
}

std::optional<VisitorEvent> CVisitorTable::GetVisitorCopy(const QString& vid) const {
    std::lock_guard lock(m_mutex);
    const stVisitorEntry* entry = Find(vid);
    if (!entry)
        return std::nullopt;
    return CopyOut(*entry);
}

int CVisitorTable::Count() const {
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_entries.size());
}

// Ages use unsigned 32-bit ticks. Example with a limit of 600000: now 1000 and update 1500 give
// age 2^32−500 but ahead 500, so the entry is fresh. Now 700000 and update 50000 give age 650000
// and a huge ahead, so the entry is marked.
int CVisitorTable::RunWatchdogPass(quint32 now) {
    if (!IsEnabled())
        return 0;
    const auto idleLimit = static_cast<quint64>(m_timings.idleLimit.count());
    std::vector<std::pair<QString, quint64>> marked;
    VisitorNoticeProc callback;
    {
        std::lock_guard lock(m_mutex);
        for (stVisitorEntry& entry : m_entries) {
            // The decoder stamps events with the tick of their arrival, which may be later than the
            // tick this pass was given (its deadline, or the wait for the lock): an entry just ahead
            // of `now` is fresh, its age must not wrap to almost 50 days.
            const quint32 age = now - entry.lastUpdateTick;
            const quint32 ahead = entry.lastUpdateTick - now;
            if (age <= idleLimit || ahead <= idleLimit)
                continue;
            entry.state = VISITOR_LEFT;
            // Restarting the tick means the entry is not marked again before another full idle
            // limit passes.
            entry.lastUpdateTick = now;
            // Pre-increment starts marks at 1, so no watchdog mark equals the 0 of a notice from
            // outside a pass.
            entry.departureMark = ++m_lastMark;
            marked.emplace_back(entry.vid, entry.departureMark);
        }
        // The callback is copied under the lock and called outside it, so SetCallback cannot race
        // the call and the receiver may query the table again.
        callback = m_callback;
    }
    if (callback) {
        for (const auto& [vid, mark] : marked) {
            try {
                callback(stVisitorNotice{QString::fromLatin1(VISITOR_NOTICE_IDLE), vid, VISITOR_LEFT, mark});
            } catch (...) {
                // A failing receiver must not end the watchdog thread.
                OutputDebugMessage(QStringLiteral("visitor table: notice callback failed"));
            }
        }
    }
    // Counts the marked entries even when no callback was set.
    return static_cast<int>(marked.size());
}

} // namespace velmora
