#include "app/ChatHistoryStore.h"

#include "app/ServiceSlot.h"

namespace velmora {
namespace {

ServiceSlot<CChatHistoryStore>& slot() {
    static ServiceSlot<CChatHistoryStore> instance;
    return instance;
}

} // namespace

CChatHistoryStore::~CChatHistoryStore() {
    std::lock_guard lock(m_mutex);
    m_entries.Clear();
}

CChatHistoryStore* CChatHistoryStore::GetInstance() {
    return slot().Get();
}

void CChatHistoryStore::Destroy() {
    slot().Take().reset();
}

void CChatHistoryStore::SetCallback(ChatLineProc callback) {
    std::lock_guard lock(m_mutex);
    m_callback = std::move(callback);
}

int CChatHistoryStore::AddLine(const stChatLine& line) {
    std::lock_guard lock(m_mutex);
    try {
        return m_entries.Add(line.vid, stHistoryEntry{line.theDate, line.theTime, line.vid, line.name,
                                                      line.theText, line.userName, line.theType});
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

int CChatHistoryStore::ReplayForVisitor(const QString& vid) {
    std::lock_guard lock(m_mutex);
    // Lines the callback itself adds (same thread, lock taken again) are numbered after this one and
    // belong to the next replay. The callback may even forget the visitor: its lines are looked up
    // again for every step.
    const int lastNumber = m_entries.LastOrder();
    int replayed = 0;
    for (size_t i = 0;; ++i) {
        const auto* lines = m_entries.Find(vid);
        if (!lines || i >= lines->size() || (*lines)[i].order > lastNumber)
            break;
        const auto& [number, entry] = (*lines)[i];
        const stChatLine line{entry.theDate,  entry.theTime, entry.vid,     entry.name,
                              entry.userName, entry.theText, entry.theType, number};
        ++replayed;
        if (m_callback)
            m_callback(line);
    }
    return replayed;
}

int CChatHistoryStore::RemoveForVisitor(const QString& vid) {
    std::lock_guard lock(m_mutex);
    return m_entries.Remove(vid);
}

int CChatHistoryStore::Count() const {
    std::lock_guard lock(m_mutex);
    return m_entries.Count();
}

} // namespace velmora
