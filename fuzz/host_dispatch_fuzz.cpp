// The connection host's dispatch of every answer type, fed as the receive thread hands datagrams over,
// from the IMS server's address, the WEB server's, or a stranger's. Whatever the text: no crash or
// hang, and a stranger changes nothing the servers' answers may change (the agent's ids, the WEB
// server, a forced logout).
//
// Answers name servers and a database: run this target only inside a network namespace of its own
// with nothing but loopback (fuzz/run_target.sh does so), so a fuzzed address reaches nobody.
#include "FuzzSupport.h"
#include "app/ConnectionHost.h"
#include "app/HostWindows.h"
#include "app/LoginCtr.h"
#include "app/Session.h"
#include "app/SignInSupport.h"
#include "app/UdpEndpoint.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <arpa/inet.h>
#include <atomic>
#include <memory>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace velmora;
using namespace std::chrono_literals;

namespace {

// Windows that answer every question with Cancel (an OK to the forced logout would end the host).
class QuietWindows : public IHostWindows {
public:
    SignInFields fields;
    SignInFields ReadSignInFields() override { return fields; }
    void ShowSignIn(bool) override {}
    void StartConnecting() override {}
    void SetConnectingStatus(int) override {}
    void HideConnecting() override {}
    void ShowMainWindow() override {}
    void ActivateMainWindow() override {}
    void HideMainWindow() override {}
    void SetAgentToolTip(const QString&) override {}
    void SetStatusLine(const QString&) override {}
    void SetStatusLabel(const QString&) override {}
    void PostClose() override {}
    void EndMainDialog() override {}
    void AddTrayIcon(const QString&, int) override {}
    void RemoveTrayIcon() override {}
    void SetTrayIcon(int) override {}
    void SetTrayTip(const QString&) override {}
    void StartTrayFlashing() override {}
    int AskNow(const HostMessageBox&) override { return 2; }
    void AskLater(const HostMessageBox&, std::function<void(int)> answered) override { answered(2); }
    void ShowMessageLater(const HostMessageBox&) override {}
    void ShowTyping(const QString&, const QString&) override {}
    void ClearLeaveMessages() override {}
    void OnQueuedMessage(const stResendNotice&) override {}
    void OnVisitorEvent(const VisitorEvent&) override {}
    void OnConversationEvent(const stVisitorNotice&) override {}
    void OnAccessResult(VisitorRecord*) override {}
    void OnHistoryLine(const stChatLine&) override {}
    void OnLeaveMessageRow(const stLeaveMsg&) override {}
};

class NoFiles : public ISignInSupport {
public:
    bool HoldLockFile(const QString&) override { return true; }
    void ReleaseLockFile() override {}
    void RunEncrypt() override {}
    void WriteLoginXml(const QString&, const QString&, const QString&, bool, bool) override {}
    int ReadLocalVersion() override { return 1; }
    void CheckVersion(int, const QString&, const QString&) override {}
    void RestartProgram() override {}
};

// A socket on 127.0.0.1 that plays the IMS server's address for the sign-on's sends.
int BindSink() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
        fuzz::Fail("cannot bind the IMS sink");
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    return ntohs(addr.sin_port);
}

HostTiming FastTiming() {
    HostTiming t;
    t.reconnectPause = 1ms;
    t.encryptWait = 1ms;
    t.logoutGap = 1ms;
    t.signIn.answerWait = 2ms;
    t.signIn.retryPause = 1ms;
    t.signIn.attempts = 1;
    t.watchdog.stage = t.signIn;
    return t;
}

struct Fixture {
    Fixture() {
        // A program folder of its own, whose settings name no usable database driver.
        const QString dir = fuzz::Scratch().path();
        for (const char* sub : {"ini", "xml", "Bin", "Users", "Log", "s_org"})
            QDir(dir).mkpath(QString::fromLatin1(sub));
        fuzz::WriteFile(dir + QStringLiteral("/ini/System.ini"),
                        "[platform]\r\nodbcdriver=VelmoraFuzzNoDriver\r\n");
        SetModuleDirOverride(dir);
        SetCurrentDirOverride(dir);
        // No name is looked up: a fuzzed host name reaches no resolver.
        SetHostLookupForTesting([](const QByteArray&) -> uint32_t { return 0; });

        windows.fields = {QStringLiteral("7"),
                          QStringLiteral("8001"),
                          QStringLiteral("pw"),
                          QStringLiteral("127.0.0.1"),
                          QString::number(BindSink()),
                          false,
                          false};
        host = std::make_unique<CConnectionHost>(windows, files, QStringLiteral("00-11-22-33-44-55"),
                                                 FastTiming());
        host->Start();
        // A sign-in that the silent IMS sink lets fail: it leaves the IMS server's address known.
        host->OnLoginCommand(0);
        for (int i = 0; i < 2000 && CLoginCtr::GetInstance() && CLoginCtr::GetInstance()->IsRunning(); ++i)
            std::this_thread::sleep_for(1ms);
    }
    QuietWindows windows;
    NoFiles files;
    std::unique_ptr<CConnectionHost> host;
};

struct Snapshot {
    int uid;
    int orgId;
    int webPort;
    QByteArray webAddress;
    int forcedLogout;
    bool operator==(const Snapshot&) const = default;
};

Snapshot Take(const CConnectionHost& host) {
    CLoginCtr* login = CLoginCtr::GetInstance();
    return {Session().uid.load(), Session().orgId.load(), Session().webPort.load(),
            login ? login->WebAddress() : QByteArray(), host.ForcedLogoutFlag()};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Fixture fixture;
    if (fixture.host->IsClosed())
        fuzz::Fail("the host closed");
    const fuzz::Input input(data, size);
    // Every input starts from the same servers: the IMS answer of an earlier input may have named
    // another WEB server.
    if (CLoginCtr* login = CLoginCtr::GetInstance())
        login->SetWebServer("127.0.0.2", 1001, QString(), 9);
    Session().online = (input.selector & 4) ? 1 : 0;

    static const char* const kSenders[] = {"127.0.0.1", "127.0.0.2", "127.0.0.3"};
    const UdpSender from{QString::fromLatin1(kSenders[(input.selector & 3) % 3]), 4000};
    // The receive thread hands over at most 1024 bytes as zero-terminated text.
    const QByteArray text = input.rest.left(1024);
    const Snapshot before = Take(*fixture.host);
    fixture.host->OnUdpDatagram(text.constData(), from);
    if (from.ip == QLatin1String("127.0.0.3"))
        FUZZ_CHECK(Take(*fixture.host) == before);
    return 0;
}
