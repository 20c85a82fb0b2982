/*
 * Gathers every text and sender an endpoint delivers, guarded by a mutex because delivery may run
 * on another thread, and lets the test wait for a count and read copies.
 */
#pragma once

#include "app/UdpEndpoint.h"

#include "TestSupport.h"

#include <QByteArray>
#include <mutex>
#include <vector>

namespace velmora::test {

// An endpoint whose deliveries are collected for the test thread.
class Collector {
public:
    explicit Collector(CUdpEndpoint& endpoint) {
        // The callback keeps this pointer, so the collector must outlive any delivery from the
        // endpoint.
        endpoint.SetCallback([this](const char* text, const UdpSender& from) {
            std::lock_guard lock(m_mutex);
            m_texts.push_back(QByteArray(text));
            m_senders.push_back(from);
        });
    }
    std::vector<QByteArray> Texts() {
        std::lock_guard lock(m_mutex);
        return m_texts;
    }
    std::vector<UdpSender> Senders() {
        std::lock_guard lock(m_mutex);
        return m_senders;
    }
    bool WaitFor(size_t n) {
        return WaitUntil([&] { return Texts().size() >= n; });
    }

private:
    std::mutex m_mutex;
    std::vector<QByteArray> m_texts;
    std::vector<UdpSender> m_senders;
};

} // namespace velmora::test
