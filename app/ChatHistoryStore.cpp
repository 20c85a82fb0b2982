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
    m_entries.SetSize(0);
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
        stHistoryEntry entry{line.theDate, line.theTime,  line.vid,     line.name,
                             line.theText, line.userName, line.theType, m_lastNumber + 1};
        stHistoryEntry* slot = m_entries.Add();
        if (!slot)
            return 0;
        *slot = std::move(entry);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    return ++m_lastNumber;
}

int CChatHistoryStore::ReplayForVisitor(const QString& vid) {
    std::lock_guard lock(m_mutex);
    // Lines the callback itself adds (same thread, lock taken again) belong to the next replay.
    const int end = m_entries.GetCount();
    int replayed = 0;
    for (int i = 0; i < end && i < m_entries.GetCount(); ++i) {
        const stHistoryEntry* entry = m_entries.GetAt(i);
        if (!entry || entry->vid != vid)
            continue;
        const stChatLine line{entry->theDate,  entry->theTime, entry->vid,     entry->name,
                              entry->userName, entry->theText, entry->theType, entry->number};
        ++replayed;
        if (m_callback)
            m_callback(line);
    }
    return replayed;
}

int CChatHistoryStore::RemoveForVisitor(const QString& vid) {
    std::lock_guard lock(m_mutex);
    int removed = 0;
    for (int i = 0; i < m_entries.GetCount();) {
        const stHistoryEntry* entry = m_entries.GetAt(i);
        if (entry && entry->vid == vid) {
            m_entries.RemoveAt(i); // the next line moves into slot i: look at it too
            ++removed;
        } else {
            ++i;
        }
    }
    return removed;
}

int CChatHistoryStore::Count() const {
    std::lock_guard lock(m_mutex);
    return m_entries.GetCount();
}

} // namespace velmora
