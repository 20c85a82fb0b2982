#pragma once

#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace velmora {

// An array that owns its elements. Slots [0, count) hold elements; slots from the count up to the
// capacity are empty. The capacity grows by a fixed step when an Add finds every slot in use.
// Not thread-safe: every holder guards its array with its own lock.
template <typename T> class CPtrArrayEx {
public:
    static constexpr int kDefaultGrowBy = 10;

    explicit CPtrArrayEx(int growBy = kDefaultGrowBy) : m_growBy(growBy > 0 ? growBy : kDefaultGrowBy) {}
    CPtrArrayEx(const CPtrArrayEx&) = delete;
    CPtrArrayEx& operator=(const CPtrArrayEx&) = delete;

    int GetCount() const { return m_count; }
    int GetCapacity() const { return static_cast<int>(m_slots.size()); }
    int GetGrowBy() const { return m_growBy; }

    // The element at the count, default-constructed when its slot is empty; the count grows by one.
    // nullptr when no memory could be had (nothing changes then).
    T* Add() {
        try {
            if (m_count >= GetCapacity() && !SetSize(m_count + m_growBy))
                return nullptr;
            auto& slot = m_slots[static_cast<size_t>(m_count)];
            if (!slot)
                slot = std::make_unique<T>();
            ++m_count;
            return slot.get();
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
    }

    // Deletes the element at `index` and moves the later ones one slot down. 0 when the index lies
    // outside [0, count).
    int RemoveAt(int index) {
        if (index < 0 || index >= m_count)
            return 0;
        m_slots[static_cast<size_t>(index)].reset();
        if (index + 1 <= m_count - 1)
            ShiftDown(index + 1, m_count - 1);
        --m_count;
        return 1;
    }

    // Moves the elements in slots [first, last] one slot down (an element in slot first - 1 is
    // deleted) and empties slot `last`. 0, moving nothing, when the range does not lie within the
    // slots or slot first - 1 does not exist.
    int ShiftDown(int first, int last) {
        if (first < 1 || last < first || last >= GetCapacity())
            return 0;
        for (int i = first; i <= last; ++i)
            m_slots[static_cast<size_t>(i - 1)] = std::move(m_slots[static_cast<size_t>(i)]);
        m_slots[static_cast<size_t>(last)].reset();
        return 1;
    }

    // Sets the capacity to `n` slots: new slots are empty, elements in dropped slots are deleted,
    // n = 0 deletes everything. 0 when `n` is negative or no memory could be had.
    int SetSize(int n) {
        if (n < 0)
            return 0;
        try {
            if (n == 0) {
                m_slots.clear();
                m_slots.shrink_to_fit();
            } else {
                m_slots.resize(static_cast<size_t>(n));
            }
        } catch (const std::bad_alloc&) {
            return 0;
        }
        if (m_count > n)
            m_count = n;
        return 1;
    }

    // The element at `index`, nullptr outside [0, count).
    T* GetAt(int index) const {
        if (index < 0 || index >= m_count)
            return nullptr;
        return m_slots[static_cast<size_t>(index)].get();
    }

private:
    std::vector<std::unique_ptr<T>> m_slots;
    int m_count = 0;
    int m_growBy;
};

} // namespace velmora
