/*
 * Lists the machine's link-layer interfaces with getifaddrs, keeps them in interface-index order,
 * and turns the last usable hardware address into the dashed text that CMacAddress holds. The
 * lister is passed to the constructor, so GetMacAddress works from whatever list it yields. The
 * held text carries over between calls and comes back unchanged when listing fails or no adapter
 * qualifies.
 */
#include "app/MacAddress.h"

#include "app/Helpers.h"

#include <algorithm>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>

namespace velmora {

bool ListSystemAdapters(std::vector<NetAdapter>& adapters) {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return false;
    std::vector<std::pair<int, NetAdapter>> found;
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        // Only AF_PACKET entries carry a hardware address. Entries with no address at all, or with
        // an IP family, are passed over.
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_PACKET)
            continue;
        const auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
        NetAdapter adapter;
        adapter.name = QString::fromLocal8Bit(entry->ifa_name);
        // The length is capped at the size of sll_addr (8 bytes), so a larger sll_halen never
        // reads past the array. An Ethernet entry with halen 6 gives 6 bytes.
        adapter.hardware = QByteArray(reinterpret_cast<const char*>(link->sll_addr),
                                      std::min<int>(link->sll_halen, sizeof link->sll_addr));
        adapter.loopback = (entry->ifa_flags & IFF_LOOPBACK) != 0;
        found.emplace_back(link->sll_ifindex, std::move(adapter));
    }
    freeifaddrs(list);
    // Interface order, so that the same machine always gives the same answer.
    std::stable_sort(found.begin(), found.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    // The caller's vector is replaced only on success. A failed getifaddrs leaves it as it was.
    adapters.clear();
    for (auto& [index, adapter] : found)
        adapters.push_back(std::move(adapter));
    return true;
}

CMacAddress::CMacAddress(AdapterLister lister) : m_lister(std::move(lister)) {}

namespace {

void Trace(const char* format, int value) {
    OutputDebugMessage(QString::asprintf(format, value));
}

// An adapter needs at least six bytes, must not be loopback, and must have a nonzero byte among
// the first six. So 00:00:00:00:00:00 is rejected.
bool Usable(const NetAdapter& adapter) {
    if (adapter.loopback || adapter.hardware.size() < 6)
        return false;
    return std::any_of(adapter.hardware.begin(), adapter.hardware.begin() + 6, [](char c) { return c != 0; });
}

} // namespace

QString CMacAddress::GetMacAddress() {
    std::vector<NetAdapter> adapters;
    // A null lister counts as a failed listing.
    const bool listed = m_lister && m_lister(adapters);
    Trace("The   NCBENUM   return   code   is:   0x%x   \n ", listed ? 0 : 1);
    if (!listed)
        return m_text;
    Trace("Ethernet   Count   is   :   %d\n\n ", static_cast<int>(adapters.size()));
    for (const NetAdapter& adapter : adapters) {
        Trace("The   NCBRESET   return   code   is:   0x%x   \n ", 0);
        const bool usable = Usable(adapter);
        Trace("The   NCBASTAT   return   code   is:   0x%x   \n ", usable ? 0 : 1);
        if (!usable)
            continue;
        const auto* b = reinterpret_cast<const unsigned char*>(adapter.hardware.constData());
        // The bytes are read as unsigned so that 0xAB prints as "AB". Each usable adapter
        // overwrites the text, so the last one wins. For example, 00 1A 2B 3C 4D 5E gives
        // "001A-2B3C-4D5E".
        m_text = QString::asprintf("%02X%02X-%02X%02X-%02X%02X", b[0], b[1], b[2], b[3], b[4], b[5]);
    }
    return m_text;
}

} // namespace velmora
