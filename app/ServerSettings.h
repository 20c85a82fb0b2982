#pragma once

#include <QString>

namespace velmora {

// ini/System.ini beside the executable: [ims] ip and port (the IMS server), [url] register, forget and
// information (the windows' links). Every read opens the file anew; a missing file or key reads "".
class ServerSettings {
public:
    static QString Path(); // <executable's folder>/ini/System.ini

    static QString ImsIp();
    static QString ImsPort();
    // [url] key ("register", "forget" or "information").
    static QString Url(const QString& key);

    // Writes [ims] ip and port in one replace of the file (a temporary file and a rename); every
    // other line is kept byte for byte and the file keeps its mode. A missing file is created.
    // False, the file left as it was, when the ini folder is missing or the file may not be written.
    static bool SaveIms(const QString& ip, const QString& port);
};

// The first IPv4 address of a host name (or dotted address) in dotted form; "" when the name is empty
// or does not resolve.
QString ResolveHostIp(const QString& name);

} // namespace velmora
