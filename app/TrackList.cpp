/*
 * Keeps this run's page visits in a process-wide list grouped by visitor, with every operation
 * under one mutex. Each visit is copied into an stTrackEntry when added and copied back into
 * stTrackInfo for snapshots.
 */
#include "app/TrackList.h"

#include "app/ServiceSlot.h"

namespace velmora {
namespace {

ServiceSlot<CTrackList>& slot() {
    static ServiceSlot<CTrackList> instance;
    return instance;
}

} // namespace

CTrackList::~CTrackList() {
    std::lock_guard lock(m_mutex);
    // The entries are cleared under the lock, so a call still running elsewhere finishes before
    // they go.
    m_entries.Clear();
}

CTrackList* CTrackList::GetInstance() {
    return slot().Get();
}

void CTrackList::Destroy() {
    slot().Take().reset();
}

void CTrackList::SetCallback(TrackProc callback) {
    std::lock_guard lock(m_mutex);
    m_callback = std::move(callback);
}

int CTrackList::AddTrack(const stTrackInfo& track) {
    std::lock_guard lock(m_mutex);
    // Building the copy or growing the storage may throw bad_alloc. It is caught here so the
    // caller gets 0 instead of an exception.
    try {
        const stTrackEntry entry{track.theDate, track.theTime, track.vid,
                                 track.title,   track.url,     track.theType};
        // Any positive result from Add counts as success and is reported as 1.
        return m_entries.Add(track.vid, entry) > 0 ? 1 : 0;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

int CTrackList::RemoveForVisitor(const QString& vid) {
    std::lock_guard lock(m_mutex);
    return m_entries.Remove(vid);
}

int CTrackList::Count() const {
    std::lock_guard lock(m_mutex);
    return m_entries.Count();
}

std::vector<stTrackInfo> CTrackList::Snapshot() const {
    std::lock_guard lock(m_mutex);
    std::vector<stTrackInfo> out;
    // InOrder yields the stored records in the order they were added; each is rebuilt field by
    // field.
    for (const auto* stored : m_entries.InOrder()) {
        const stTrackEntry& e = stored->entry;
        out.push_back(stTrackInfo{e.theDate, e.theTime, e.vid, e.title, e.url, e.theType});
    }
    return out;
}

} // namespace velmora
