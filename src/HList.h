#pragma once

#include <memory>
#include <new>
#include <vector>

namespace velmora {

// Owning pointer list of the group-list toolkit. Slots from the count up to the capacity are empty;
// the list grows by a fixed step so that appending rarely reallocates. Elements are created by the
// list (default-constructed) and deleted by it.
template <class T> class CHList {
public:
    static constexpr int kGrowthStep = 10;

    CHList() = default;
    CHList(const CHList&) = delete;
    CHList& operator=(const CHList&) = delete;
    virtual ~CHList() { SetSize(0); }

    // Appends an element and returns it; nullptr (list unchanged) when memory runs out.
    T* New() {
        if (m_count >= Capacity() && !SetSize(m_count + kGrowthStep))
            return nullptr;
        auto& slot = m_slots[static_cast<size_t>(m_count)];
        if (!slot) {
            try {
                slot = std::make_unique<T>();
            } catch (const std::bad_alloc&) {
                return nullptr;
            }
        }
        ++m_count;
        return slot.get();
    }

    // Deletes the element at `index` and moves the ones behind it up. 0 for an index outside the list.
    int RemoveAt(int index) {
        if (index < 0 || index >= m_count)
            return 0;
        m_slots[static_cast<size_t>(index)].reset();
        ShiftDown(index + 1, m_count - 1);
        --m_count;
        return 1;
    }

    // Moves the elements in slots first..last one slot down and empties slot `last`. 0 (nothing
    // moved) when first or last lies outside the slots.
    int ShiftDown(int first, int last) {
        if (first < 1 || last < 0 || first >= Capacity() || last >= Capacity())
            return 0;
        for (int i = first; i <= last; ++i)
            m_slots[static_cast<size_t>(i - 1)] = std::move(m_slots[static_cast<size_t>(i)]);
        m_slots[static_cast<size_t>(last)].reset();
        return 1;
    }

    // Sets the capacity: growing keeps every element, shrinking deletes the elements in the cut
    // slots, 0 deletes everything. 0 when memory runs out (list unchanged).
    int SetSize(int n) {
        if (n < 0)
            return 0;
        if (n == 0) {
            m_slots.clear();
            m_slots.shrink_to_fit();
            m_count = 0;
            return 1;
        }
        try {
            m_slots.resize(static_cast<size_t>(n));
        } catch (const std::bad_alloc&) {
            return 0;
        }
        if (m_count > n)
            m_count = n;
        return 1;
    }

    T* GetAt(int index) const {
        return index >= 0 && index < m_count ? m_slots[static_cast<size_t>(index)].get() : nullptr;
    }
    int GetCount() const { return m_count; }
    int Capacity() const { return static_cast<int>(m_slots.size()); }

private:
    std::vector<std::unique_ptr<T>> m_slots;
    int m_count = 0;
};

} // namespace velmora
