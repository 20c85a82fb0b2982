// Throughput of the visitor-event path: chat events decoded, acknowledged to a local UDP socket and
// stored in a real store file, beside the raw rate of single-row SQLite inserts on the same kind of
// file (WAL, one transaction per row).

#include "app/ChatHistoryStore.h"
#include "app/Session.h"
#include "app/TrackList.h"
#include "app/UdpEndpoint.h"
#include "app/VisitorMsgCtr.h"
#include "app/VisitorTable.h"
#include "data/AccessStore.h"
#include "platform/Paths.h"

#include <QFile>
#include <QTemporaryDir>
#include <arpa/inet.h>
#include <atomic>
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace velmora;

namespace {

// The template the build generated: in the program folder named by VELMORA_PROGRAM_DIR, else beside
// the benchmark's own folder.
QString TemplatePath() {
    QString dir = qEnvironmentVariable("VELMORA_PROGRAM_DIR");
    if (dir.isEmpty())
        dir = GetModuleDir() + QStringLiteral("/..");
    return dir + QStringLiteral("/Bin/UserData.mdb");
}

// A fresh store file in its own folder; empty when the template is missing.
QString FreshStoreFile(const QTemporaryDir& dir) {
    const QString target = dir.filePath(QStringLiteral("UserData.mdb"));
    return QFile::copy(TemplatePath(), target) ? target : QString();
}

// Plays the WEB server: counts the acknowledgements arriving on 127.0.0.1.
class AckSink {
public:
    AckSink() {
        m_fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int size = 8 << 20;
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        m_thread = std::thread([this] {
            char buffer[2048];
            while (::recv(m_fd, buffer, sizeof buffer, 0) > 0)
                ++m_received;
        });
    }
    ~AckSink() {
        ::shutdown(m_fd, SHUT_RDWR);
        m_thread.join();
        ::close(m_fd);
    }
    AckSink(const AckSink&) = delete;
    AckSink& operator=(const AckSink&) = delete;

    quint16 Port() const { return m_port; }
    uint64_t Received() const { return m_received.load(); }

private:
    int m_fd = -1;
    quint16 m_port = 0;
    std::thread m_thread;
    std::atomic<uint64_t> m_received{0};
};

void BM_DecodeAckStoreChat(benchmark::State& state) {
    QTemporaryDir dir;
    const QString file = FreshStoreFile(dir);
    if (file.isEmpty() || HaccessCtr::GetInstance()->Open(file) != 1) {
        state.SkipWithError("no store template (set VELMORA_PROGRAM_DIR to the build folder)");
        return;
    }
    AckSink sink;
    Session().orgId = 17;
    Session().uid = 1001;
    Session().webPort = sink.Port();
    Session().SetText(SessionText::WebAddress, QStringLiteral("127.0.0.1"));
    CUdpEndpoint::GetInstance()->Start();
    CVisitorMsgCtr* decoder = CVisitorMsgCtr::GetInstance();
    decoder->SetEnabled(1);
    uint64_t handled = 0;
    decoder->SetCallback([&](const VisitorEvent&) { ++handled; });
    decoder->ParseVisitorMessage(QByteArray(
        R"({"type":0,"code":0,"sid":"bench-info","vid":1371234567890,"state":3,"time":"09:05:00"})"));

    uint64_t n = 0;
    for (auto _ : state) {
        const QByteArray datagram =
            R"({"type":8,"code":0,"sid":"bench-)" + QByteArray::number(++n) +
            R"(","vid":1371234567890,"state":3,"uId":1001,"uName":"agent",)"
            R"("vName":"visitor","text":"hello, this is a chat line of moderate length"})";
        decoder->ParseVisitorMessage(datagram);
    }
    state.SetItemsProcessed(static_cast<int64_t>(n));
    state.counters["handled"] = static_cast<double>(handled);
    state.counters["stored"] = HaccessCtr::GetInstance()->CountChatLines(QStringLiteral("1371234567890"));

    CVisitorMsgCtr::ClearChecksumList();
    CUdpEndpoint::Shutdown();
    state.counters["acked"] = static_cast<double>(sink.Received());
    CVisitorTable::Destroy();
    CChatHistoryStore::Destroy();
    CTrackList::Destroy();
    HaccessCtr::DeleteInstance();
}
BENCHMARK(BM_DecodeAckStoreChat)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The machine's rate of single-row inserts into the chat table, one transaction each, on a file set up
// as the store sets it up.
void BM_RawSqliteChatInsert(benchmark::State& state) {
    QTemporaryDir dir;
    const QString file = FreshStoreFile(dir);
    sqlite3* db = nullptr;
    if (file.isEmpty() ||
        sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close_v2(db);
        state.SkipWithError("no store template (set VELMORA_PROGRAM_DIR to the build folder)");
        return;
    }
    sqlite3_busy_timeout(db, HaccessCtr::kBusyTimeoutMs);
    sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(
        db,
        "INSERT INTO chat (theDate, theTime, vid, name, userName, theText, theType, date_time) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
        -1, &stmt, nullptr);
    for (auto _ : state) {
        sqlite3_bind_text(stmt, 1, "2013-5-7", -1, SQLITE_STATIC);
        sqlite3_bind_text(stmt, 2, "09:05:00", -1, SQLITE_STATIC);
        sqlite3_bind_text(stmt, 3, "1371234567890", -1, SQLITE_STATIC);
        sqlite3_bind_text(stmt, 4, "visitor", -1, SQLITE_STATIC);
        sqlite3_bind_text(stmt, 5, "agent", -1, SQLITE_STATIC);
        sqlite3_bind_text(stmt, 6, "hello, this is a chat line of moderate length", -1, SQLITE_STATIC);
        sqlite3_bind_int(stmt, 7, 1);
        sqlite3_bind_text(stmt, 8, "2013-05-07 09:05:00", -1, SQLITE_STATIC);
        if (sqlite3_step(stmt) != SQLITE_DONE) {
            state.SkipWithError("insert failed");
            break;
        }
        sqlite3_reset(stmt);
    }
    state.SetItemsProcessed(state.iterations());
    sqlite3_finalize(stmt);
    sqlite3_close_v2(db);
}
BENCHMARK(BM_RawSqliteChatInsert)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace
