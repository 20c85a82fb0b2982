// Throughput of the visitor-event path: chat events decoded, acknowledged to a local UDP socket and
// stored in a real store file, beside the raw rate of single-row SQLite inserts on the same kind of
// file (WAL and the store's other settings, one transaction per row).
// Run: build/bench/decoder_bench [--store_dir=DIR] [--visitors=N] [benchmark flags] (BenchMain.h):
// N visitors (1 by default) are known to the visitor table before the chat events, which come from
// each of them in turn.

#include "app/ChatHistoryStore.h"
#include "app/Session.h"
#include "app/TrackList.h"
#include "app/UdpEndpoint.h"
#include "app/VisitorMsgCtr.h"
#include "app/VisitorTable.h"
#include "data/AccessStore.h"
#include "platform/Paths.h"

#include "BenchMain.h"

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

// Visitors known before the chat events (1 by default).
int Visitors() {
    return bench::TheFlags().visitors > 0 ? bench::TheFlags().visitors : 1;
}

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

// The number of chat rows in a store file, -1 when it cannot be read.
double ChatRows(const QString& file) {
    sqlite3* db = nullptr;
    double rows = -1;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READONLY, nullptr) ==
            SQLITE_OK &&
        sqlite3_prepare_v2(db, "SELECT count(*) FROM chat", -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW)
        rows = static_cast<double>(sqlite3_column_int64(stmt, 0));
    sqlite3_finalize(stmt);
    sqlite3_close_v2(db);
    return rows;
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

// The id of visitor i (13 digits, as the server sends them).
QByteArray VisitorId(int i) {
    return QByteArray::number(1371234567890LL + i);
}

void BM_DecodeAckStoreChat(benchmark::State& state) {
    QTemporaryDir dir(bench::StoreFolderPattern("decoder_bench"));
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
    // The visitors arrived earlier: the table knows them (their chat lines then do not touch the
    // store's visitor rows).
    for (int i = 0; i < Visitors(); ++i) {
        VisitorEvent arrival;
        arrival.code = QString::fromLatin1(VISITOR_EVENT_INFO);
        arrival.vid = QString::fromLatin1(VisitorId(i));
        arrival.state = VISITOR_CHATTING;
        CVisitorTable::GetInstance()->AddOrUpdate(arrival);
    }

    uint64_t n = 0;
    for (auto _ : state) {
        ++n;
        const QByteArray datagram =
            R"({"type":8,"code":0,"sid":"bench-)" + QByteArray::number(n) + R"(","vid":)" +
            VisitorId(static_cast<int>(n % static_cast<uint64_t>(Visitors()))) +
            R"(,"state":3,"uId":1001,"uName":"agent",)"
            R"("vName":"visitor","text":"hello, this is a chat line of moderate length"})";
        decoder->ParseVisitorMessage(datagram);
    }
    state.SetItemsProcessed(static_cast<int64_t>(n));
    state.counters["handled"] = static_cast<double>(handled);
    state.counters["visitors"] = CVisitorTable::GetInstance()->Count();

    CVisitorMsgCtr::ClearChecksumList();
    CUdpEndpoint::Shutdown();
    state.counters["acked"] = static_cast<double>(sink.Received());
    CVisitorTable::Destroy();
    CChatHistoryStore::Destroy();
    CTrackList::Destroy();
    HaccessCtr::DeleteInstance();
    state.counters["stored"] = ChatRows(file);
}
BENCHMARK(BM_DecodeAckStoreChat)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The machine's rate of single-row inserts into the chat table, one transaction each, on a file set up
// as the store sets it up.
void BM_RawSqliteChatInsert(benchmark::State& state) {
    QTemporaryDir dir(bench::StoreFolderPattern("decoder_bench"));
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
    sqlite3_exec(db, "PRAGMA mmap_size=268435456", nullptr, nullptr, nullptr);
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

VELMORA_BENCHMARK_MAIN()
