#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>

namespace velmora {

// The life of the process-wide services. The connection host creates them at start-up, in a fixed
// order, before any thread runs, and releases them at the close once every thread that can reach them
// has stopped. From the close on, the services are gone for good: a late call gets no service instead
// of a new one.
class ServiceLife {
public:
    // True once the close began releasing the services.
    static bool IsClosed() { return Closed().load(); }
    static void Close() { Closed().store(true); }
    // Tests run several hosts in one process.
    static void ReopenForTesting() { Closed().store(false); }

private:
    static std::atomic<bool>& Closed() {
        static std::atomic<bool> closed{false};
        return closed;
    }
};

// The one instance of a process-wide service. Creation is locked, so two threads asking first get the
// same object; after the close a released service is never made again. With `Owner` a shared_ptr, a
// thread may keep the service (Shared) past its release: the last owner deletes it.
template <typename T, typename Owner = std::unique_ptr<T>> class ServiceSlot {
public:
    // The service, created on first use unless the services are closed (nullptr then).
    T* Get() { return Create(); }
    // Creates the service with these arguments unless it exists or the services are closed.
    template <typename... Args> T* Create(Args&&... args) {
        std::lock_guard lock(m_mutex);
        CreateLocked(std::forward<Args>(args)...);
        return m_object.get();
    }
    // As Get, shared with the caller (shared_ptr owners only).
    Owner Shared() {
        std::lock_guard lock(m_mutex);
        CreateLocked();
        return m_object;
    }
    // The service if it exists; never creates one.
    T* Peek() {
        std::lock_guard lock(m_mutex);
        return m_object.get();
    }
    // Hands the service over for destruction outside the slot's lock, so that a thread it joins may
    // still ask for it meanwhile (and finds it gone).
    Owner Take() {
        std::lock_guard lock(m_mutex);
        return std::move(m_object);
    }

private:
    template <typename... Args> void CreateLocked(Args&&... args) {
        if (m_object || ServiceLife::IsClosed())
            return;
        if constexpr (std::is_same_v<Owner, std::shared_ptr<T>>)
            m_object = std::make_shared<T>(std::forward<Args>(args)...);
        else
            m_object = std::make_unique<T>(std::forward<Args>(args)...);
    }

    std::mutex m_mutex;
    Owner m_object;
};

} // namespace velmora
