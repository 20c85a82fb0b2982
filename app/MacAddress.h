#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <vector>

namespace velmora {

// One record of the machine's network adapters.
struct NetAdapter {
    QString name;
    QByteArray hardware; // the hardware address bytes
    bool loopback = false;
};

// Fills `adapters` with the machine's adapters in interface order; false when they cannot be listed.
using AdapterLister = std::function<bool(std::vector<NetAdapter>& adapters)>;
bool ListSystemAdapters(std::vector<NetAdapter>& adapters);

// The adapter's hardware address as the sign-in and other messages carry it ("001A-2B3C-4D5E").
class CMacAddress {
public:
    explicit CMacAddress(AdapterLister lister = ListSystemAdapters);

    // Reads the address into the holder and returns it: the last adapter with a usable address wins
    // (loopback and all-zero addresses are skipped); unchanged (empty at first) when none has one.
    QString GetMacAddress();
    QString Text() const { return m_text; }

private:
    AdapterLister m_lister;
    QString m_text;
};

} // namespace velmora
