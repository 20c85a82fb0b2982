#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace velmora {

// A manual-reset event that a worker waits on between its steps, so that a stop request ends the
// wait at once instead of after the rest of a sleep.
class CancelEvent {
public:
    void Set() {
        {
            std::lock_guard lock(m_mutex);
            m_set = true;
        }
        m_cv.notify_all();
    }
    void Reset() {
        std::lock_guard lock(m_mutex);
        m_set = false;
    }
    bool IsSet() const {
        std::lock_guard lock(m_mutex);
        return m_set;
    }
    // Waits up to `timeout`; true when the event was set (before or during the wait).
    bool WaitFor(std::chrono::milliseconds timeout) {
        std::unique_lock lock(m_mutex);
        return m_cv.wait_for(lock, timeout, [this] { return m_set; });
    }
    // Waits until `deadline` on the steady clock; true when the event was set.
    bool WaitUntil(std::chrono::steady_clock::time_point deadline) {
        std::unique_lock lock(m_mutex);
        return m_cv.wait_until(lock, deadline, [this] { return m_set; });
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_set = false;
};

// Waits for a worker thread to end. The caller has already told the thread to stop (cleared its
// running flag, set its cancel event or shut its socket down); every wait of a worker is
// interruptible, so this ends in a join. A thread never joins itself. Returns 1.
inline int StopThread(std::thread& thread) {
    if (thread.joinable()) {
        if (thread.get_id() == std::this_thread::get_id())
            thread.detach();
        else
            thread.join();
    }
    return 1;
}

} // namespace velmora
