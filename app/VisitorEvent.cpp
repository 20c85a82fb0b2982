/*
 * Turns steady time into a wrapping 32-bit millisecond tick and keeps the process's blacklist
 * behind one mutex.
 */
#include "app/VisitorEvent.h"

#include <algorithm>

namespace velmora {

quint32 TickCountOf(std::chrono::steady_clock::time_point t) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
    // Casting through quint64 keeps only the low 32 bits: 4294967396 ms gives tick 100.
    return static_cast<quint32>(static_cast<quint64>(ms));
}

quint32 CurrentTickCount() {
    return TickCountOf(CurrentClock().SteadyNow());
}

int CBlacklist::Add(const QString& vid, const QString& time) {
    std::lock_guard lock(m_mutex);
    // A linear scan: Add never stores a second entry for the same vid, so Remove normally reports
    // 0 or 1.
    for (const auto& entry : m_entries)
        if (entry.vid == vid)
            return 0;
    m_entries.push_back(BLACKNAME{vid, time});
    return 1;
}

int CBlacklist::IsBlackListed(const QString& vid) const {
    std::lock_guard lock(m_mutex);
    return std::any_of(m_entries.begin(), m_entries.end(), [&](const auto& e) { return e.vid == vid; }) ? 1
                                                                                                        : 0;
}

QString CBlacklist::BlockTime(const QString& vid) const {
    std::lock_guard lock(m_mutex);
    for (const auto& entry : m_entries)
        if (entry.vid == vid)
            return entry.time;
    return {};
}

int CBlacklist::Remove(const QString& vid) {
    std::lock_guard lock(m_mutex);
    const auto before = m_entries.size();
    // erase_if drops every match, so the count removed is the size before minus the size after.
    std::erase_if(m_entries, [&](const auto& e) { return e.vid == vid; });
    return static_cast<int>(before - m_entries.size());
}

std::vector<BLACKNAME> CBlacklist::Entries() const {
    std::lock_guard lock(m_mutex);
    // The copy is made under the lock, so the caller can walk it without holding the lock.
    return m_entries;
}

int CBlacklist::Count() const {
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_entries.size());
}

void CBlacklist::Clear() {
    std::lock_guard lock(m_mutex);
    m_entries.clear();
}

CBlacklist& Blacklist() {
    // A function-local static is built on first call, and C++ makes that initialisation
    // thread-safe.
    static CBlacklist list;
    return list;
}

} // namespace velmora
