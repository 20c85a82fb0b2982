// The visitor-event decoder fed a datagram exactly as the receive thread hands it over, with a real
// store file and the acknowledgements going to a socket on 127.0.0.1: it acknowledges a datagram at
// most once, and never raises its callback for a datagram it did not acknowledge.
#include "FuzzSupport.h"
#include "app/ChatHistoryStore.h"
#include "app/Session.h"
#include "app/TrackList.h"
#include "app/UdpEndpoint.h"
#include "app/VisitorMsgCtr.h"
#include "app/VisitorTable.h"
#include "data/AccessStore.h"

#include <QFile>
#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace velmora;

namespace {

constexpr int kRunsPerStore = 20000;

// The WEB server's receiving side.
class AckSocket {
public:
    AckSocket() {
        m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
            fuzz::Fail("cannot bind the acknowledgement socket");
        socklen_t len = sizeof addr;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len);
        m_port = ntohs(addr.sin_port);
    }
    int Port() const { return m_port; }
    // The datagrams waiting now. Loopback delivers a sent datagram before sendto returns.
    int Drain() {
        int count = 0;
        char buffer[2048];
        while (::recv(m_fd, buffer, sizeof buffer, 0) >= 0)
            ++count;
        return count;
    }

private:
    int m_fd = -1;
    int m_port = 0;
};

QString TemplatePath() {
    const QString dir = qEnvironmentVariable("VELMORA_PROGRAM_DIR");
    return (dir.isEmpty() ? QStringLiteral(VELMORA_PROGRAM_DIR_DEFAULT) : dir) +
           QStringLiteral("/Bin/UserData.mdb");
}

// A fresh store file: the history would otherwise grow with every run.
void OpenFreshStore() {
    const QString path = fuzz::ScratchFile(QStringLiteral("UserData.mdb"));
    HaccessCtr::DeleteInstance();
    QFile::remove(path);
    if (!QFile::copy(TemplatePath(), path))
        fuzz::Fail("cannot copy the database template");
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    if (HaccessCtr::GetInstance()->Open(path) != 1)
        fuzz::Fail("cannot open the store");
    CChatHistoryStore::Destroy();
    CTrackList::Destroy();
    CVisitorTable::Destroy();
}

struct Fixture {
    Fixture() {
        Session().orgId = 17;
        Session().uid = 1001;
        Session().webPort = ack.Port();
        Session().SetText(SessionText::WebAddress, QStringLiteral("127.0.0.1"));
        CUdpEndpoint::GetInstance()->Start();
        OpenFreshStore();
        decoder = CVisitorMsgCtr::GetInstance();
        decoder->SetEnabled(1);
        decoder->SetOwnUid(1001);
        decoder->SetCallback([this](const VisitorEvent&) { ++callbacks; });
    }
    AckSocket ack;
    CVisitorMsgCtr* decoder = nullptr;
    int callbacks = 0;
    int runs = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Fixture fixture;
    if (++fixture.runs % kRunsPerStore == 0)
        OpenFreshStore();
    // A repeated identifier must not hide a fault of another input: every input starts afresh.
    SeenMessages().Clear();
    fixture.ack.Drain();
    fixture.callbacks = 0;

    // At most 1024 bytes reach the decoder, as from the receive thread.
    const QByteArray datagram(reinterpret_cast<const char*>(data), qsizetype(std::min<size_t>(size, 1024)));
    fixture.decoder->ParseVisitorMessage(datagram);

    const int acks = fixture.ack.Drain();
    FUZZ_CHECK(acks <= 1);
    FUZZ_CHECK(fixture.callbacks <= acks);
    return 0;
}
