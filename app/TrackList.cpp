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
    m_entries.SetSize(0);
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
    try {
        stTrackEntry entry{track.theDate, track.theTime, track.vid, track.title, track.url, track.theType};
        stTrackEntry* slot = m_entries.Add();
        if (!slot)
            return 0;
        *slot = std::move(entry);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    return 1;
}

int CTrackList::RemoveForVisitor(const QString& vid) {
    std::lock_guard lock(m_mutex);
    int removed = 0;
    for (int i = 0; i < m_entries.GetCount();) {
        const stTrackEntry* entry = m_entries.GetAt(i);
        if (entry && entry->vid == vid) {
            m_entries.RemoveAt(i); // the next visit moves into slot i: look at it too
            ++removed;
        } else {
            ++i;
        }
    }
    return removed;
}

int CTrackList::Count() const {
    std::lock_guard lock(m_mutex);
    return m_entries.GetCount();
}

std::vector<stTrackInfo> CTrackList::Snapshot() const {
    std::lock_guard lock(m_mutex);
    std::vector<stTrackInfo> out;
    for (int i = 0; i < m_entries.GetCount(); ++i) {
        if (const stTrackEntry* e = m_entries.GetAt(i))
            out.push_back(stTrackInfo{e->theDate, e->theTime, e->vid, e->title, e->url, e->theType});
    }
    return out;
}

} // namespace velmora
