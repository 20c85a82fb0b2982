#pragma once

#include <QHash>
#include <QString>
#include <algorithm>
#include <new>
#include <unordered_map>
#include <utility>
#include <vector>

namespace velmora {

// Entries of many visitors, each visitor's kept together in the order added, so that the work for one
// visitor (reading or forgetting its entries) costs its own entries only, however many others are held.
// Every entry gets an order number (1, 2, ... across all visitors, never reused) that keeps the order
// of the whole. Not thread-safe: the holder guards it with its own lock.
template <typename Entry> class EntriesByVisitor {
public:
    struct Stored {
        int order = 0;
        Entry entry;
    };
    using Lines = std::vector<Stored>;

    // Appends the entry to the visitor's (exact id); its order number, or 0 when no memory could be
    // had for it (nothing changes then).
    int Add(const QString& vid, Entry entry) {
        try {
            auto [it, created] = m_byVisitor.try_emplace(vid);
            try {
                it->second.push_back(Stored{m_lastOrder + 1, std::move(entry)});
            } catch (const std::bad_alloc&) {
                if (created)
                    m_byVisitor.erase(it);
                return 0;
            }
        } catch (const std::bad_alloc&) {
            return 0;
        }
        ++m_count;
        return ++m_lastOrder;
    }

    // The visitor's entries in the order added; nullptr when it has none.
    const Lines* Find(const QString& vid) const {
        const auto it = m_byVisitor.find(vid);
        return it == m_byVisitor.end() ? nullptr : &it->second;
    }

    // Forgets the visitor's entries; how many there were.
    int Remove(const QString& vid) {
        const auto it = m_byVisitor.find(vid);
        if (it == m_byVisitor.end())
            return 0;
        const int removed = static_cast<int>(it->second.size());
        m_byVisitor.erase(it);
        m_count -= removed;
        return removed;
    }

    void Clear() {
        m_byVisitor.clear();
        m_count = 0;
    }

    int Count() const { return m_count; }
    // The order number the last entry added was given (0 before the first).
    int LastOrder() const { return m_lastOrder; }

    // Every entry, in the order added across visitors.
    std::vector<const Stored*> InOrder() const {
        std::vector<const Stored*> all;
        all.reserve(static_cast<size_t>(m_count));
        for (const auto& [vid, lines] : m_byVisitor)
            for (const Stored& stored : lines)
                all.push_back(&stored);
        std::sort(all.begin(), all.end(),
                  [](const Stored* a, const Stored* b) { return a->order < b->order; });
        return all;
    }

private:
    struct KeyHash {
        size_t operator()(const QString& key) const noexcept { return qHash(key); }
    };
    std::unordered_map<QString, Lines, KeyHash> m_byVisitor;
    int m_count = 0;
    int m_lastOrder = 0;
};

} // namespace velmora
