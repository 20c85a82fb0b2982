#include "app/StoreBacklog.h"

#include "StoreFixture.h"
#include "TestSupport.h"
#include "app/ChatHistoryStore.h"
#include "app/Helpers.h"
#include "app/LogFile.h"
#include "app/TrackList.h"
#include "app/VisitorMsgCtr.h"
#include "app/VisitorTable.h"
#include "platform/AnsiCodec.h"

#include <QTemporaryDir>
#include <atomic>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

using namespace velmora;
using namespace velmora::test;
using namespace std::chrono_literals;

namespace {

// The store refuses every write while full, as on a full disk: triggers (made on a second connection)
// abort each insert and update, and reads go on.
class DiskFull {
public:
    explicit DiskFull(const QString& path) : m_db(path) { sqlite3_busy_timeout(m_db.Handle(), 5000); }
    void Fill() {
        for (const char* sql :
             {"CREATE TRIGGER full_chat BEFORE INSERT ON chat BEGIN SELECT RAISE(ABORT, 'full'); END",
              "CREATE TRIGGER full_track BEFORE INSERT ON track BEGIN SELECT RAISE(ABORT, 'full'); END",
              "CREATE TRIGGER full_visitor BEFORE INSERT ON visitor BEGIN SELECT RAISE(ABORT, 'full'); END",
              "CREATE TRIGGER full_visitor_time BEFORE UPDATE ON visitor BEGIN SELECT RAISE(ABORT, 'full'); "
              "END"})
            m_db.Run(sql);
    }
    void Empty() {
        for (const char* sql : {"DROP TRIGGER full_chat", "DROP TRIGGER full_track",
                                "DROP TRIGGER full_visitor", "DROP TRIGGER full_visitor_time"})
            m_db.Run(sql);
    }
    RawDb& Db() { return m_db; }

private:
    RawDb m_db;
};

// Holds the retry thread at its look-up of the store until the test lets it through; the test's own
// threads mark themselves and pass.
class RetryGate {
public:
    static void PassFreely() { t_free = true; }
    void Pass() {
        if (t_free)
            return;
        std::unique_lock lock(m_mutex);
        ++m_arrived;
        m_cv.notify_all();
        m_cv.wait(lock, [this] { return m_passed < m_allowed; });
        ++m_passed;
    }
    bool WaitArrived(int count) {
        std::unique_lock lock(m_mutex);
        return m_cv.wait_for(lock, 5s, [&] { return m_arrived >= count; });
    }
    void Allow(int count) {
        {
            std::lock_guard lock(m_mutex);
            m_allowed += count;
        }
        m_cv.notify_all();
    }
    void AllowAll() { Allow(1 << 20); }

private:
    static inline thread_local bool t_free = false;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    int m_arrived = 0;
    int m_passed = 0;
    int m_allowed = 0;
};

// Lets the retry thread through at the end of a case, also one that failed, so that the writer can close.
struct OpenGateAtEnd {
    RetryGate& gate;
    ~OpenGateAtEnd() { gate.AllowAll(); }
};

QString LogText() {
    return AnsiToWide(ReadAll(CLogFile::GetInstance()->Path()));
}

// A program folder with a log, and a store on a copy of the template.
class StoreBacklogTest : public ::testing::Test {
protected:
    void SetUp() override {
        CLogFile::GetInstance()->Init();
        ASSERT_TRUE(dir.isValid());
        path = CopyTemplate(dir);
        ASSERT_EQ(store.Open(path), 1);
    }
    void TearDown() override { CLogFile::DeleteInstance(); }

    ChatLineWrite Line(const QString& text, const QString& vid = QStringLiteral("7")) {
        clock.Advance(1s);
        stChatLine line = MakeLine(vid, text);
        line.theTime = clock.LocalNow().toString(QStringLiteral("hh:mm:ss"));
        return ChatLineWrite{line, QString()};
    }
    ProgramFolder folder;
    ManualClock clock;
    ClockScope clockScope{clock};
    QTemporaryDir dir;
    QString path;
    HaccessCtr store;
};

// The decoder's and the agent's writes of a time the disk is full: the events go on at once, the agent
// is told once, and every write is stored late by the retry timer, once, in order, with its own time.
TEST_F(StoreBacklogTest, WritesOfAFullTimeAreStoredLateOnceInOrderWithTheirOwnTimes) {
    HaccessCtr* history = HaccessCtr::GetInstance();
    ASSERT_EQ(history->Open(path), 1);
    DiskFull full(path);
    CStoreBacklog* backlog = CStoreBacklog::CreateInstance({20ms, 1s, 1000});
    int told = 0;
    backlog->SetFailureCallback([&] { ++told; });
    CVisitorMsgCtr decoder;
    int raised = 0;
    decoder.SetCallback([&](const VisitorEvent&) { ++raised; });
    const auto event = [&](const char* vid, const QString& text = QString()) {
        clock.Advance(1s);
        VisitorEvent e;
        e.date = GetDateString();
        e.time = GetTimeString();
        e.vid = QString::fromLatin1(vid);
        e.text = text;
        e.title = QStringLiteral("Home");
        e.url = QStringLiteral("http://a/");
        return e;
    };
    const auto agentLine = [&](const char* vid, const QString& text) {
        clock.Advance(1s);
        const stChatLine line{GetDateString(),
                              GetTimeString(),
                              QString::fromLatin1(vid),
                              QString(),
                              QStringLiteral("客服小王"),
                              text,
                              CHAT_LINE_AGENT};
        return backlog->Write(ChatLineWrite{line, QString()});
    };

    decoder.OnVisitorInfo(event("88"));
    decoder.OnChatMessage(event("88", QStringLiteral("a0")));
    full.Fill();
    decoder.OnVisitorInfo(event("99"));
    decoder.OnChatMessage(event("99", QStringLiteral("b1")));
    decoder.OnPageTrack(event("99"));
    EXPECT_EQ(agentLine("99", QStringLiteral("r1")), CStoreBacklog::Outcome::Queued);
    decoder.OnChatMessage(event("88", QStringLiteral("a1")));
    decoder.OnVisitorInfo(event("99")); // met again: its stored time moves on
    EXPECT_EQ(raised, 7) << "every event went on, those of the full time too";
    EXPECT_EQ(told, 1);
    EXPECT_EQ(backlog->OwedCount(), 6u);
    EXPECT_EQ(history->CountChatLines(QStringLiteral("99")), 0);

    full.Empty();
    ASSERT_TRUE(WaitUntil([&] { return backlog->OwedCount() == 0; }));
    EXPECT_EQ(agentLine("99", QStringLiteral("r2")), CStoreBacklog::Outcome::Stored);

    EXPECT_EQ(full.Db().Column("SELECT vid || ' ' || theText || ' ' || theTime || ' ' || date_time FROM chat "
                               "ORDER BY date_time, rowid"),
              (QStringList{"88 a0 09:05:02 2013-05-07 09:05:02", "99 b1 09:05:04 2013-05-07 09:05:04",
                           "99 r1 09:05:06 2013-05-07 09:05:06", "88 a1 09:05:07 2013-05-07 09:05:07",
                           "99 r2 09:05:09 2013-05-07 09:05:09"}));
    EXPECT_EQ(full.Db().Column("SELECT vid || ' ' || date_time FROM visitor ORDER BY vid"),
              (QStringList{"88 2013-5-7 09:05:01", "99 2013-5-7 09:05:08"}));
    EXPECT_EQ(full.Db().Column("SELECT vid || ' ' || theTime FROM track"), QStringList{"99 09:05:05"});

    // Both pagers and the records page's list show the conversation whole.
    RowCollector rows;
    rows.Attach(*history);
    history->OpenChatPager(QStringLiteral("99"));
    history->OpenChatPager2(QStringLiteral("99"));
    QStringList paged;
    for (const VisitorRecord& row : rows.Take())
        paged << row.code + u' ' + row.theText;
    EXPECT_EQ(paged,
              (QStringList{"0x0002 b1", "0x0002 r1", "0x0002 r2", "0x0005 b1", "0x0005 r1", "0x0005 r2"}));
    history->LoadVisitorList();
    QStringList listed;
    for (const VisitorRecord& row : rows.Take())
        listed << row.vid + u' ' + QString::number(row.count);
    EXPECT_EQ(listed, (QStringList{"88 2", "99 3"}));
    history->SetCallback(nullptr, nullptr);

    EXPECT_EQ(told, 1);
    const QString log = LogText();
    EXPECT_EQ(log.count(QString::fromUtf16(kStoreWriteFailedText)), 1) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("visitor vid=99 2013-5-7 09:05:03"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("本地记录已补存 6 条"))) << log.toStdString();
    decoder.SetCallback(nullptr);
    CStoreBacklog::Destroy();
    CVisitorTable::Destroy();
    CChatHistoryStore::Destroy();
    CTrackList::Destroy();
    HaccessCtr::DeleteInstance();
}

// A write that comes while others are owed goes behind them and has them tried at once: the timer
// here would wait an hour.
TEST_F(StoreBacklogTest, ANewWriteGoesBehindTheOwedOnes) {
    DiskFull full(path);
    CStoreBacklog backlog([this] { return &store; }, {1h, 1s, 1000});
    full.Fill();
    EXPECT_EQ(backlog.Write(Line(QStringLiteral("1"))), CStoreBacklog::Outcome::Owed);
    EXPECT_EQ(backlog.Write(Line(QStringLiteral("2"))), CStoreBacklog::Outcome::Queued);
    full.Empty();
    backlog.Write(Line(QStringLiteral("3")));
    ASSERT_TRUE(WaitUntil([&] { return backlog.OwedCount() == 0; }));
    EXPECT_EQ(backlog.Write(Line(QStringLiteral("4"))), CStoreBacklog::Outcome::Stored);
    EXPECT_EQ(full.Db().Column("SELECT theText || ' ' || date_time FROM chat ORDER BY rowid"),
              (QStringList{"1 2013-05-07 09:05:01", "2 2013-05-07 09:05:02", "3 2013-05-07 09:05:03",
                           "4 2013-05-07 09:05:04"}));
}

// Every run of refusals is retried on the timer, not only the first: a line refused with nothing
// written after it is stored once the store takes writes again, in each run.
TEST_F(StoreBacklogTest, EveryRunOfRefusalsIsRetriedOnTheTimer) {
    DiskFull full(path);
    CStoreBacklog backlog([this] { return &store; }, {20ms, 1s, 1000});
    for (const char* text : {"1", "2", "3"}) {
        SCOPED_TRACE(text);
        full.Fill();
        EXPECT_EQ(backlog.Write(Line(QString::fromLatin1(text))), CStoreBacklog::Outcome::Owed);
        full.Empty();
        ASSERT_TRUE(WaitUntil([&] { return backlog.OwedCount() == 0; }));
        EXPECT_EQ(full.Db().Column("SELECT theText FROM chat ORDER BY rowid").last(),
                  QString::fromLatin1(text));
    }
}

// Without a retry thread nothing owed is lost: the log says so, each new write retries the owed ones
// itself and asks for the thread again, and the close makes its last attempt as ever.
TEST_F(StoreBacklogTest, WithoutARetryThreadTheNextWriteAndTheCloseRetry) {
    DiskFull full(path);
    {
        CStoreBacklog backlog([this] { return &store; }, {20ms, 1s, 1000});
        backlog.SetThreadStarterForTesting(FailingThreadStarter(0));
        full.Fill();
        EXPECT_EQ(backlog.Write(Line(QStringLiteral("1"))), CStoreBacklog::Outcome::Owed);
        EXPECT_EQ(backlog.Write(Line(QStringLiteral("2"))), CStoreBacklog::Outcome::Queued);
        full.Empty();
        EXPECT_EQ(backlog.Write(Line(QStringLiteral("3"))), CStoreBacklog::Outcome::Stored);
        EXPECT_EQ(backlog.OwedCount(), 0u);
        full.Fill();
        EXPECT_EQ(backlog.Write(Line(QStringLiteral("4"))), CStoreBacklog::Outcome::Owed);
        full.Empty();
    }
    const QString log = LogText();
    EXPECT_EQ(log.count(QStringLiteral("本地记录补存线程无法启动")), 3) << log.toStdString();
    {
        // The thread can be had again: the next write starts it, and its timer stores both lines.
        CStoreBacklog backlog([this] { return &store; }, {20ms, 1s, 1000});
        backlog.SetThreadStarterForTesting(FailingThreadStarter(0));
        full.Fill();
        EXPECT_EQ(backlog.Write(Line(QStringLiteral("5"))), CStoreBacklog::Outcome::Owed);
        backlog.SetThreadStarterForTesting(nullptr);
        EXPECT_EQ(backlog.Write(Line(QStringLiteral("6"))), CStoreBacklog::Outcome::Queued);
        full.Empty();
        ASSERT_TRUE(WaitUntil([&] { return backlog.OwedCount() == 0; }));
    }
    EXPECT_EQ(full.Db().Column("SELECT theText FROM chat ORDER BY date_time, rowid"),
              (QStringList{"1", "2", "3", "4", "5", "6"}));
}

// The records page's delete takes the visitor's chat lines still owed with those stored, and nothing
// else: the visitor's row and page visit, and another visitor's line, are stored when the disk has room.
TEST_F(StoreBacklogTest, ADeletedConversationDoesNotComeBack) {
    DiskFull full(path);
    CStoreBacklog backlog([this] { return &store; }, {20ms, 1s, 1000});
    EXPECT_EQ(backlog.Write(Line(QStringLiteral("stored"))), CStoreBacklog::Outcome::Stored);
    full.Fill();
    stVisitorInfo visitor;
    visitor.vid = QStringLiteral("7");
    visitor.date_time = QStringLiteral("2013-5-7 09:06:00");
    backlog.Write(VisitorWrite{visitor});
    backlog.Write(Line(QStringLiteral("owed")));
    backlog.Write(TrackWrite{stTrackInfo{QStringLiteral("2013-5-7"), QStringLiteral("09:06:01"),
                                         QStringLiteral("7"), QStringLiteral("t"), QStringLiteral("u"), 0}});
    backlog.Write(Line(QStringLiteral("other"), QStringLiteral("8")));
    backlog.Write(Line(QStringLiteral("owed too")));
    backlog.DeleteChatLines(QStringLiteral("7"));
    EXPECT_EQ(backlog.OwedCount(), 3u);
    full.Empty();
    ASSERT_TRUE(WaitUntil([&] { return backlog.OwedCount() == 0; }));
    EXPECT_EQ(full.Db().Column("SELECT vid || ' ' || theText FROM chat"), QStringList{"8 other"});
    EXPECT_EQ(full.Db().Column("SELECT vid FROM visitor"), QStringList{"7"});
    EXPECT_EQ(full.Db().Column("SELECT vid || ' ' || theTime FROM track"), QStringList{"7 09:06:01"});
}

// A deletion the store refuses (the disk is full for the delete too) reports it and drops nothing: the
// stored lines and the owed ones stay together, and the owed ones are stored once space comes back.
TEST_F(StoreBacklogTest, ARefusedDeletionKeepsTheConversationWhole) {
    DiskFull full(path);
    CStoreBacklog backlog([this] { return &store; }, {20ms, 1s, 1000});
    EXPECT_EQ(backlog.Write(Line(QStringLiteral("stored"))), CStoreBacklog::Outcome::Stored);
    full.Fill();
    full.Db().Run("CREATE TRIGGER full_delete BEFORE DELETE ON chat BEGIN SELECT RAISE(ABORT, 'full'); END");
    backlog.Write(Line(QStringLiteral("owed")));
    EXPECT_FALSE(backlog.DeleteChatLines(QStringLiteral("7")));
    EXPECT_EQ(backlog.OwedCount(), 1u);
    full.Empty();
    full.Db().Run("DROP TRIGGER full_delete");
    ASSERT_TRUE(WaitUntil([&] { return backlog.OwedCount() == 0; }));
    EXPECT_EQ(full.Db().Column("SELECT theText FROM chat ORDER BY rowid"), (QStringList{"stored", "owed"}));
    EXPECT_TRUE(backlog.DeleteChatLines(QStringLiteral("7")));
    EXPECT_TRUE(full.Db().Column("SELECT theText FROM chat").isEmpty());
}

// A deletion while the visitor's line is being retried waits for that line, and for it alone: stored,
// it is deleted with the rest; refused, it is dropped. The retry then goes on with the next write.
TEST_F(StoreBacklogTest, ADeletionWaitsForTheLineBeingRetried) {
    RetryGate::PassFreely();
    for (const bool storedByRetry : {true, false}) {
        SCOPED_TRACE(storedByRetry ? "the retry stores it" : "the retry is refused");
        QTemporaryDir caseDir;
        HaccessCtr caseStore;
        ASSERT_EQ(caseStore.Open(CopyTemplate(caseDir)), 1);
        DiskFull full(caseDir.filePath(QStringLiteral("UserData.mdb")));
        RetryGate gate;
        CStoreBacklog backlog(
            [&] {
                gate.Pass();
                return &caseStore;
            },
            {20ms, 1s, 1000});
        std::atomic<bool> waited = false;
        backlog.SetDeletionWaitHookForTesting([&] {
            waited = true;
            gate.Allow(1);
        });
        std::atomic<bool> deleted = false;
        std::jthread deleter;
        const OpenGateAtEnd openAtEnd{gate};

        full.Fill();
        EXPECT_EQ(backlog.Write(Line(QStringLiteral("a"))), CStoreBacklog::Outcome::Owed);
        EXPECT_EQ(backlog.Write(Line(QStringLiteral("b"), QStringLiteral("8"))),
                  CStoreBacklog::Outcome::Queued);
        ASSERT_TRUE(gate.WaitArrived(1)); // the retry took line a out of the list
        if (storedByRetry)
            full.Empty();
        deleter = std::jthread([&] {
            RetryGate::PassFreely();
            backlog.DeleteChatLines(QStringLiteral("7"));
            deleted = true;
        });
        EXPECT_TRUE(WaitUntil([&] { return deleted.load(); }))
            << "it waited for more than the line in flight";
        EXPECT_TRUE(waited);
        EXPECT_EQ(caseStore.CountChatLines(QStringLiteral("7")), 0);
        EXPECT_EQ(backlog.OwedCount(), 1u);

        if (!storedByRetry)
            full.Empty();
        gate.AllowAll();
        ASSERT_TRUE(WaitUntil([&] { return backlog.OwedCount() == 0; }));
        EXPECT_EQ(full.Db().Column("SELECT vid || ' ' || theText FROM chat"), QStringList{"8 b"});
    }
}

// Past the bound the oldest owed write is dropped, and the log names it; the rest are stored.
TEST_F(StoreBacklogTest, PastTheBoundTheOldestIsDroppedWithALogLine) {
    DiskFull full(path);
    CStoreBacklog backlog([this] { return &store; }, {20ms, 1s, 3});
    full.Fill();
    for (const char* text : {"1", "2", "3", "4", "5"})
        backlog.Write(Line(QString::fromLatin1(text)));
    // A retry going on may hold one more for a moment: it either stores it or puts it back as the oldest.
    ASSERT_TRUE(WaitUntil([&] { return backlog.OwedCount() == 3; }));
    full.Empty();
    ASSERT_TRUE(WaitUntil([&] { return backlog.OwedCount() == 0; }));
    EXPECT_EQ(full.Db().Column("SELECT theText FROM chat ORDER BY date_time, rowid"),
              (QStringList{"3", "4", "5"}));
    const QString log = LogText();
    for (const char* dropped : {"chat vid=7 2013-5-7 09:05:01", "chat vid=7 2013-5-7 09:05:02"})
        EXPECT_TRUE(
            log.contains(QStringLiteral("本地记录待保存条数已满，丢弃最早的一条: ") + QLatin1String(dropped)))
            << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("丢弃最早的一条: chat vid=7 2013-5-7 09:05:03")))
        << log.toStdString();
}

// The close makes one last attempt: what the store takes by then is stored, the rest is named in the
// log by visitor and time. The retry timer never ran.
TEST_F(StoreBacklogTest, TheCloseMakesOneLastAttemptAndNamesWhatItCouldNotStore) {
    for (const bool freedBeforeClose : {true, false}) {
        SCOPED_TRACE(freedBeforeClose ? "freed" : "still full");
        QTemporaryDir caseDir;
        const QString casePath = CopyTemplate(caseDir);
        HaccessCtr caseStore;
        ASSERT_EQ(caseStore.Open(casePath), 1);
        DiskFull full(casePath);
        const QString logBefore = LogText();
        {
            CStoreBacklog backlog([&] { return &caseStore; }, {1h, 1s, 1000});
            full.Fill();
            backlog.Write(Line(QStringLiteral("1")));
            backlog.Write(
                TrackWrite{stTrackInfo{QStringLiteral("2013-5-7"), QStringLiteral("09:06:00"),
                                       QStringLiteral("8"), QStringLiteral("t"), QStringLiteral("u"), 0}});
            if (freedBeforeClose)
                full.Empty();
        }
        const QString log = LogText().mid(logBefore.size());
        if (freedBeforeClose) {
            EXPECT_EQ(caseStore.CountChatLines(QStringLiteral("7")), 1);
            EXPECT_EQ(full.Db().Column("SELECT count(*) FROM track"), QStringList{"1"});
            EXPECT_TRUE(log.contains(QStringLiteral("本地记录已补存 2 条"))) << log.toStdString();
            EXPECT_FALSE(log.contains(QStringLiteral("仍未保存"))) << log.toStdString();
        } else {
            EXPECT_EQ(caseStore.CountChatLines(QStringLiteral("7")), 0);
            EXPECT_TRUE(log.contains(QStringLiteral("退出时本地记录仍未保存: chat vid=7 2013-5-7 09:05:")))
                << log.toStdString();
            EXPECT_TRUE(log.contains(QStringLiteral("退出时本地记录仍未保存: track vid=8 2013-5-7 09:06:00")))
                << log.toStdString();
            EXPECT_TRUE(log.contains(QStringLiteral("本地记录共 2 条未能保存"))) << log.toStdString();
            full.Empty();
        }
    }
}

// A store refused at the sign-in has nothing to retry into: its writes fail and are not kept.
TEST_F(StoreBacklogTest, WithoutAStoreNothingIsKept) {
    store.Open(QString());
    int told = 0;
    CStoreBacklog backlog([this] { return &store; }, {1h, 1s, 1000});
    backlog.SetFailureCallback([&] { ++told; });
    EXPECT_EQ(backlog.Write(Line(QStringLiteral("1"))), CStoreBacklog::Outcome::Failed);
    EXPECT_EQ(backlog.Write(Line(QStringLiteral("2"))), CStoreBacklog::Outcome::Failed);
    EXPECT_EQ(backlog.OwedCount(), 0u);
    EXPECT_EQ(told, 1);
}

} // namespace
