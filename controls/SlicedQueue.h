#pragma once

#include "controls/UiThread.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace velmora {

// Work handed in from any thread and done on the thread of `context` (the UI thread), in the order
// handed in, in batches: a slice does batches until its time is spent, and the rest waits until the
// event loop has had a turn (painting, input, timers, other queued calls), so that a burst of work
// does not freeze the windows for longer than a slice. Each item has a key (a visitor id): work for a
// key can be brought forward, with everything handed in before it, when something must not overtake it.
template <typename Item> class CSlicedQueue {
public:
    struct Timing {
        std::chrono::milliseconds slice{8};
        int batch = 128;
    };
    using Worker = std::function<void(const std::vector<Item>& batch)>;
    using KeyOf = std::function<QString(const Item&)>;

    // The queue must outlive `context`'s queued calls: make it a member of `context`.
    CSlicedQueue(QObject* context, Worker worker, KeyOf keyOf, Timing timing = {})
        : m_context(context), m_worker(std::move(worker)), m_keyOf(std::move(keyOf)), m_timing(timing) {
        m_timing.batch = std::max(1, m_timing.batch);
    }
    CSlicedQueue(const CSlicedQueue&) = delete;
    CSlicedQueue& operator=(const CSlicedQueue&) = delete;

    // Any thread.
    void Push(Item item) {
        const QString key = m_keyOf(item);
        std::lock_guard lock(m_mutex);
        m_items.push_back(std::move(item));
        ++m_pendingByKey[key];
        if (!std::exchange(m_slicePosted, true))
            RunOnUiThread(m_context, [this] { RunSlice(); });
    }

    // Context's thread: does now every item handed in up to the last one of `key`.
    void FlushThrough(const QString& key) {
        while (PendingFor(key) > 0)
            RunBatch();
    }

    int Pending() const {
        std::lock_guard lock(m_mutex);
        return static_cast<int>(m_items.size());
    }

private:
    int PendingFor(const QString& key) const {
        std::lock_guard lock(m_mutex);
        return m_pendingByKey.value(key, 0);
    }

    // Takes the next batch off the queue and works it; false when there was nothing to do.
    bool RunBatch() {
        std::vector<Item> batch;
        {
            std::lock_guard lock(m_mutex);
            while (!m_items.empty() && static_cast<int>(batch.size()) < m_timing.batch) {
                const auto pending = m_pendingByKey.find(m_keyOf(m_items.front()));
                if (pending != m_pendingByKey.end() && --*pending <= 0)
                    m_pendingByKey.erase(pending);
                batch.push_back(std::move(m_items.front()));
                m_items.pop_front();
            }
        }
        if (batch.empty())
            return false;
        m_worker(batch);
        return true;
    }

    void RunSlice() {
        QElapsedTimer slice;
        slice.start();
        while (RunBatch() && slice.elapsed() < m_timing.slice.count()) {
        } // at least one batch a slice
        std::lock_guard lock(m_mutex);
        m_slicePosted = !m_items.empty();
        // The next slice waits on a timer, not in the queue of posted calls: the loop then runs its
        // timers and input before it, and not only the calls posted meanwhile.
        if (m_slicePosted)
            QTimer::singleShot(kPause, Qt::PreciseTimer, m_context, [this] { RunSlice(); });
    }

    static constexpr std::chrono::milliseconds kPause{1};

    QObject* m_context;
    Worker m_worker;
    KeyOf m_keyOf;
    Timing m_timing;
    mutable std::mutex m_mutex;
    std::deque<Item> m_items;
    QHash<QString, int> m_pendingByKey; // items waiting, by key
    bool m_slicePosted = false;
};

} // namespace velmora
