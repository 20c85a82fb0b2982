// Chat pager moves on a large store: a generated file of 2,000,000 chat lines, in which four visitors
// hold 890, 10,000, 100,000 and 1,000,000 lines interleaved in time with the lines of 8,000 others.
// Each move is timed as the pages call it (the store's lock held throughout); the counter "peak_kB" is
// the most heap memory one move held at once above what was in use before it.
// Run: build/bench/pager_bench [--store_dir=DIR] [benchmark flags] (BenchMain.h).

#include "data/AccessStore.h"
#include "platform/Paths.h"

#include "../tests/support/ChatLineWriter.h"
#include "../tests/support/HeapPeak.h"
#include "BenchMain.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <memory>

using namespace velmora;

namespace {

constexpr int kTotalLines = 2000000;
const QString kVisitors[] = {QStringLiteral("visitor-890"), QStringLiteral("visitor-10000"),
                             QStringLiteral("visitor-100000"), QStringLiteral("visitor-1000000")};

QString TemplatePath() {
    QString dir = qEnvironmentVariable("VELMORA_PROGRAM_DIR");
    if (dir.isEmpty())
        dir = GetModuleDir() + QStringLiteral("/..");
    return dir + QStringLiteral("/Bin/UserData.mdb");
}

// The visitor of line i: every 2nd line is the largest visitor's, every 20th (offset 1) the next
// one's, every 200th (offset 3) the next, every 2000th (offset 5) of the first 1,780,000 the smallest
// one's, the rest go round 8,000 others.
QByteArray VisitorOfLine(int i) {
    if (i % 2 == 0)
        return kVisitors[3].toUtf8();
    if (i % 20 == 1)
        return kVisitors[2].toUtf8();
    if (i % 200 == 3)
        return kVisitors[1].toUtf8();
    if (i % 2000 == 5 && i < 1780000)
        return kVisitors[0].toUtf8();
    return "other-" + QByteArray::number(i % 8000);
}

bool Generate(const QString& path) {
    if (!QFile::copy(TemplatePath(), path))
        return false;
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    return test::WriteChatLines(path, kTotalLines, VisitorOfLine,
                                QDateTime(QDate(2013, 5, 7), QTime(9, 0, 0)), 20);
}

// The generated store, opened once for all benchmarks.
HaccessCtr* Store() {
    static QTemporaryDir dir(bench::StoreFolderPattern("pager_bench"));
    static std::unique_ptr<HaccessCtr> store = [] {
        auto s = std::make_unique<HaccessCtr>();
        const QString path = dir.filePath(QStringLiteral("UserData.mdb"));
        if (!dir.isValid() || !Generate(path) || s->Open(path) != 1)
            return std::unique_ptr<HaccessCtr>();
        return s;
    }();
    return store.get();
}

int g_delivered = 0;
void CountRow(VisitorRecord*, void*) {
    ++g_delivered;
}

enum Move { Open, OpenAsThePagesDo, First, PrevNext, GotoMiddle, Last, GotoFar, OpenAsThePagesDoUncounted };

// A row written and deleted through Execute: the store counts every visitor's lines afresh after it.
void ForgetCounts(HaccessCtr* store) {
    store->Execute("INSERT INTO track (vid) VALUES ('bench')");
    store->Execute("DELETE FROM track WHERE vid = 'bench'");
}

void BM_ChatPager(benchmark::State& state) {
    HaccessCtr* store = Store();
    if (store == nullptr) {
        state.SkipWithError("no store (set VELMORA_PROGRAM_DIR to the build folder)");
        return;
    }
    store->SetCallback(&CountRow, nullptr);
    const QString vid = kVisitors[state.range(1)];
    const auto move = static_cast<Move>(state.range(0));
    store->OpenChatPager(vid);
    const int pages = store->Pager(1).pageCount;
    const int middle = std::max(1, pages / 2);
    store->GotoPage(middle);

    bool forward = true;
    const auto once = [&] {
        switch (move) {
        case Open:
            return store->OpenChatPager(vid);
        case OpenAsThePagesDoUncounted: // the same for a visitor whose lines the store has not counted
        case OpenAsThePagesDo:          // open, count the pages for the bar, show the last page
            store->OpenChatPager(vid);
            if (store->GetChatPageCount(vid) > 1)
                store->LastPage();
            return;
        case First:
            return store->FirstPage();
        case PrevNext:
            forward ? store->NextPage() : store->PrevPage();
            forward = !forward;
            return;
        case GotoMiddle:
            forward ? store->GotoPage(middle + 1) : store->GotoPage(middle);
            forward = !forward;
            return;
        case Last:
            return store->LastPage();
        case GotoFar: // half the history away, a quarter from either end
            forward ? store->GotoPage(std::max(1, pages / 4)) : store->GotoPage(std::max(1, 3 * pages / 4));
            forward = !forward;
            return;
        }
    };
    if (move == OpenAsThePagesDoUncounted)
        ForgetCounts(store);
    state.counters["peak_kB"] = static_cast<double>(test::HeapPeakOf(once)) / 1024.0;
    g_delivered = 0;
    for (auto _ : state) {
        if (move == OpenAsThePagesDoUncounted) {
            state.PauseTiming();
            ForgetCounts(store);
            state.ResumeTiming();
        }
        once();
    }
    state.counters["rows_per_move"] =
        benchmark::Counter(static_cast<double>(g_delivered), benchmark::Counter::kAvgIterations);
    state.counters["lines"] = store->CountChatLines(vid);
}

void Arguments(benchmark::internal::Benchmark* b) {
    b->ArgNames({"move", "visitor"});
    for (int move :
         {Open, OpenAsThePagesDo, OpenAsThePagesDoUncounted, First, PrevNext, GotoMiddle, Last, GotoFar})
        for (int visitor : {0, 1, 2, 3})
            b->Args({move, visitor});
}

} // namespace

BENCHMARK(BM_ChatPager)->Apply(Arguments)->Unit(benchmark::kMillisecond);

VELMORA_BENCHMARK_MAIN()
