#pragma once

#include <QString>
#include <vector>

namespace velmora {

// Opens a web address in the user's browser. Only http and https addresses are opened (an address
// without a scheme, "www.example.com", is taken as http); anything else (file:, javascript:, a program
// path) is refused. Returns whether the address was handed to the browser.
bool OpenUrl(const QString& address);

// Tests: while one exists, addresses are recorded instead of opened (only those OpenUrl accepts).
class UrlOpenRecorder {
public:
    UrlOpenRecorder();
    ~UrlOpenRecorder();
    UrlOpenRecorder(const UrlOpenRecorder&) = delete;
    UrlOpenRecorder& operator=(const UrlOpenRecorder&) = delete;

    const std::vector<QString>& Opened() const { return m_opened; }

private:
    friend bool OpenUrl(const QString&);
    std::vector<QString> m_opened;
};

} // namespace velmora
