#pragma once

#include <QByteArray>
#include <QString>
#include <chrono>
#include <vector>

namespace velmora::test {

// An organisation database server on 127.0.0.1 that never answers the client's step, for the FreeTDS
// driver: either a bare listener that accepts connections and never says a word (the connect waits),
// or tests/peer/silent_tds_server.py, which completes the sign-in and then never answers a statement
// (nor its cancel, unless the server is only busy: it acknowledges a cancel).
// Closing it closes every connection, which ends a client call still waiting.
class SilentDatabase {
public:
    enum class Kind { AcceptsOnly, SignsInThenSilent, SignsInThenBusy };

    explicit SilentDatabase(Kind kind);
    ~SilentDatabase();
    SilentDatabase(const SilentDatabase&) = delete;
    SilentDatabase& operator=(const SilentDatabase&) = delete;

    bool Started() const { return m_port > 0; }
    // The server as the connection string names it: "127.0.0.1,port".
    QString Server() const;
    // Waits until a client waits for the server: connected (AcceptsOnly) or a statement sent
    // (SignsInThenSilent, SignsInThenBusy).
    bool WaitUntilAClientWaits(std::chrono::milliseconds timeout);
    void Close();

private:
    // The script's next line of output, waiting up to `timeout`; empty when none came.
    QByteArray ReadLine(std::chrono::milliseconds timeout);

    Kind m_kind;
    int m_port = 0;
    int m_listener = -1;
    std::vector<int> m_accepted;
    int m_pid = -1; // the script (SignsInThenSilent, SignsInThenBusy)
    int m_toScript = -1;
    int m_fromScript = -1;
    QByteArray m_output;
};

} // namespace velmora::test
