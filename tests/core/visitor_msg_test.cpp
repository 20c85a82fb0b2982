#include "app/VisitorMsgCtr.h"

#include "OrgDatabase.h"
#include "StoreFixture.h"
#include "TestSupport.h"
#include "app/ChatHistoryStore.h"
#include "app/LogFile.h"
#include "app/MessageSet.h"
#include "app/Session.h"
#include "app/StoreBacklog.h"
#include "app/TrackList.h"
#include "app/UdpEndpoint.h"
#include "app/VisitorTable.h"
#include "platform/AnsiCodec.h"

#include <QRegularExpression>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <optional>
#include <poll.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace velmora;
using namespace velmora::test;

namespace {

// These appear in each acknowledgement as orgId and uid, through the session fields set in SetUp.
constexpr int kOrgId = 17;
constexpr int kUid = 1001;

// Plays the WEB server's receiving side: a plain UDP socket on 127.0.0.2.
class AckReceiver {
public:
    // Binding port 0 lets the kernel choose a free port, and getsockname reads it back. If socket
    // or bind fails, the port stays 0, which SetUp asserts against.
    AckReceiver() {
        m_fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = inet_addr("127.0.0.2");
        if (m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
            socklen_t len = sizeof addr;
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len);
            m_port = ntohs(addr.sin_port);
        }
    }
    ~AckReceiver() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // Not copyable, since the object owns the descriptor and closes it in the destructor.
    AckReceiver(const AckReceiver&) = delete;
    AckReceiver& operator=(const AckReceiver&) = delete;

    quint16 Port() const { return m_port; }

    // The next datagram; nothing when none came within the deadline.
    std::optional<QByteArray> Next(int timeoutMs = 5000) {
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0)
            return std::nullopt;
        char buffer[2048];
        const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
        return n < 0 ? std::nullopt : std::optional<QByteArray>(QByteArray(buffer, n));
    }

private:
    int m_fd = -1;
    quint16 m_port = 0;
};

// The "sid" of an acknowledgement.
QString AckSid(const QByteArray& ack) {
    // Text that is not a JSON object gives "<not json>", which no marker's sid can equal.
    Json::Value root;
    return ParseJsonObject(ack, root) ? JsonText(root, "sid") : QStringLiteral("<not json>");
}

// A visitor event's datagram: type, sid and vid, then further key-value text.
QByteArray Msg(int type, const char* sid, const char* vid, const char* more = "") {
    QByteArray m =
        "{\"type\":" + QByteArray::number(type) + ",\"code\":0,\"sid\":\"" + sid + "\",\"vid\":" + vid;
    if (*more)
        m += QByteArray(",") + more;
    return m + "}\n";
}

class VisitorMsgTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        storePath = CopyTemplate(dir);
        ASSERT_EQ(HaccessCtr::GetInstance()->Open(storePath), 1);
        ASSERT_GT(web.Port(), 0);
        // The session is reset before its fields are set, so nothing from an earlier test leaks
        // in.
        Session().ResetForTesting();
        Session().orgId = kOrgId;
        Session().uid = kUid;
        Session().webPort = web.Port();
        Session().SetText(SessionText::WebAddress, QStringLiteral("127.0.0.2"));
        // The acknowledgements leave through this process-wide endpoint, so it must be running
        // before any datagram is parsed.
        CUdpEndpoint::GetInstance()->Start();
        ASSERT_GE(CUdpEndpoint::GetInstance()->Socket().Handle(), 0);

        decoder = CVisitorMsgCtr::GetInstance();
        decoder->SetEnabled(1);
        decoder->SetOwnUid(kUid);
        // Events are appended in the order they are delivered, and the tests read them by index.
        decoder->SetCallback([this](const VisitorEvent& e) { events.push_back(e); });
    }

    void TearDown() override {
        // Everything is torn down in this order, and the blacklist, the seen list and the session
        // are cleared as well, so repeated sids and visitors in the next test count as new.
        CStoreBacklog::Destroy();
        CVisitorMsgCtr::ClearChecksumList();
        CUdpEndpoint::Shutdown();
        CVisitorTable::Destroy();
        CChatHistoryStore::Destroy();
        CTrackList::Destroy();
        HaccessCtr::DeleteInstance();
        Blacklist().Clear();
        Session().ResetForTesting();
    }

    // Feeds one datagram and says whether it was acknowledged: a marker event that is always
    // acknowledged follows it, so the absence of an acknowledgement is seen without waiting.
    bool FeedAcked(const QByteArray& datagram) {
        // Each call uses a new marker sid, such as marker-3, so the marker is never dropped as a
        // repetition.
        const QByteArray marker = "marker-" + QByteArray::number(++markers);
        decoder->ParseVisitorMessage(datagram);
        const size_t before = events.size();
        const bool wasEnabled = decoder->IsEnabled();
        // The marker is parsed with the decoder enabled and the old setting is then restored, so a
        // test of the disabled state still gets the marker's acknowledgement.
        decoder->SetEnabled(1);
        decoder->ParseVisitorMessage(Msg(0, marker.constData(), "424242"));
        decoder->SetEnabled(wasEnabled);
        // The marker is always a type 0 info event parsed last, so when it produced an event that
        // event is the last one.
        if (events.size() > before)
            events.pop_back(); // the marker's own event
        const auto first = web.Next();
        if (!first)
            return false;
        // When the first acknowledgement already carries the marker's sid, the datagram before it
        // was not acknowledged.
        if (AckSid(*first) == QString::fromLatin1(marker))
            return false;
        const auto second = web.Next();
        // Otherwise the datagram's acknowledgement came first, and the marker's must follow as the
        // second.
        EXPECT_TRUE(second && AckSid(*second) == QString::fromLatin1(marker));
        return true;
    }

    QTemporaryDir dir;
    QString storePath;
    AckReceiver web;
    CVisitorMsgCtr* decoder = nullptr;
    std::vector<VisitorEvent> events;
    int markers = 0;
};

} // namespace

TEST_F(VisitorMsgTest, AcknowledgementBytesAndInfoEvent) {
    // The clock is fixed for the scope of ClockScope, so stored time stamps and the event date are
    // known exactly.
    ManualClock clock(QDateTime(QDate(2013, 5, 7), QTime(9, 5, 0)));
    ClockScope scope(clock);
    decoder->ParseVisitorMessage(
        Msg(0, "ab-1", "1371234567890",
            "\"state\":0,\"time\":\"10:11:12\",\"ip\":\"10.1.2.3\",\"address\":\"x\","
            "\"count\":4,\"uId\":77,\"uName\":\"Ann\",\"vInfo_i\":9,\"title\":\"T\","
            "\"url\":\"http://u/\",\"text\":\"t\",\"vName\":\"ignored\""));
    const auto ack = web.Next();
    ASSERT_TRUE(ack);
    // The acknowledgement is type 8 with its keys in alphabetical order, echoes the sid, and takes
    // orgId and uid from the session. The info text is compared as raw bytes.
    EXPECT_EQ(*ack, QByteArray("{\"code\":0,\"info\":\"") + FromHex("cffbcfa2c8b7c8cf") +
                        "\",\"orgId\":17,\"sid\":\"ab-1\",\"type\":8,\"uInfo_s\":\"\",\"uid\":1001}\n");

    ASSERT_EQ(events.size(), 1u);
    const VisitorEvent e = events[0];
    EXPECT_EQ(e.code, QStringLiteral("0x0000"));
    // The date has no leading zeros in month or day, while the time is the event's own "time"
    // value.
    EXPECT_EQ(e.date, QStringLiteral("2013-5-7"));
    EXPECT_EQ(e.time, QStringLiteral("10:11:12"));
    EXPECT_EQ(e.vid, QStringLiteral("1371234567890"));
    EXPECT_EQ(e.name, QString()) << "the name comes from the store, not from vName";
    EXPECT_EQ(e.ip, QStringLiteral("10.1.2.3"));
    EXPECT_EQ(e.address, QStringLiteral("x"));
    EXPECT_EQ(e.count, 4);
    EXPECT_EQ(e.chatFlag, 0);
    EXPECT_EQ(e.state, 0);
    EXPECT_EQ(e.visitorValue, 9);
    EXPECT_EQ(e.title, QStringLiteral("T"));
    EXPECT_EQ(e.url, QStringLiteral("http://u/"));
    EXPECT_EQ(e.ownUid, kUid);
    EXPECT_EQ(e.servingUid, 77);
    EXPECT_EQ(e.servingName, QStringLiteral("Ann")) << "type 0 keeps the name whatever the state";
    EXPECT_EQ(e.text, QStringLiteral("t"));

    // Stored once in the store (with the time of storing) and in the table; a second event only updates
    // the store's time stamp and takes the stored name.
    HaccessCtr* store = HaccessCtr::GetInstance();
    // A stored name for the visitor is set before the second event, so the event must take its
    // name from the store.
    store->UpdateVisitorName(e.vid, QStringLiteral("老王"), 1);
    clock.Advance(std::chrono::minutes(1));
    // One minute later the time stamp of the second event shows whether the store row was updated
    // or a new row was added.
    decoder->ParseVisitorMessage(Msg(6, "ab-2", "1371234567890", "\"state\":2,\"uName\":\"Ann\""));
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].code, QStringLiteral("0x0000"));
    EXPECT_EQ(events[1].name, QStringLiteral("老王"));
    EXPECT_EQ(events[1].servingName, QString()) << "type 6 in state 2 has no serving agent";
    EXPECT_EQ(CVisitorTable::GetInstance()->GetState(e.vid), 2);
    // The store is opened read-only with plain SQLite, so the check sees exactly what was written
    // to the file.
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open_v2(storePath.toUtf8().constData(), &raw, SQLITE_OPEN_READONLY, nullptr),
              SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(raw, "SELECT count(*), max(date_time) FROM visitor", -1, &stmt, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(stmt, 0), 1);
    // Still one row, and its time stamp is 09:06:00 from the second event, so the second event
    // updated the row rather than adding one.
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1)), "2013-5-7 09:06:00");
    sqlite3_finalize(stmt);
    sqlite3_close_v2(raw);
    const auto visitor = store->GetVisitor(e.vid);
    ASSERT_TRUE(visitor);
    EXPECT_EQ(visitor->ip, QStringLiteral("10.1.2.3"));
    EXPECT_EQ(visitor->theCount, 4);
}

TEST_F(VisitorMsgTest, OnlyWellFormedHandledEventsAreAcknowledged) {
    struct Case {
        const char* name;
        QByteArray datagram;
    };
    // Each of these is dropped without an acknowledgement: a type that is not handled, a nonzero
    // code, text that is not a whole JSON object, a key of the wrong JSON type, a fractional
    // state, a count beyond int, or binary bytes.
    const Case ignored[] = {
        {"type 2", Msg(2, "i1", "5")},
        {"type 7", Msg(7, "i2", "5")},
        {"type 9", Msg(9, "i3", "5")},
        {"code 1", "{\"type\":8,\"code\":1,\"sid\":\"i4\",\"vid\":5,\"text\":\"x\"}"},
        {"code 506", "{\"type\":1,\"code\":506,\"sid\":\"i5\",\"vid\":5,\"state\":3}"},
        {"not json", "type=8 sid=i6"},
        {"cut short", "{\"type\":8,\"code\":0,\"sid\":\"i7\",\"vid\":5,\"text\":\"x"},
        {"an array", "[8,0,\"i8\"]"},
        {"empty", ""},
        {"type as text", "{\"type\":\"8\",\"code\":0,\"sid\":\"i9\",\"vid\":5}"},
        {"vid as text", "{\"type\":8,\"code\":0,\"sid\":\"i10\",\"vid\":\"5\"}"},
        {"sid as number", "{\"type\":8,\"code\":0,\"sid\":11,\"vid\":5}"},
        {"text as object", Msg(8, "i12", "5", "\"text\":{\"a\":1}")},
        {"state fractional", Msg(1, "i13", "5", "\"state\":3.5")},
        {"count beyond int", Msg(0, "i14", "5", "\"count\":12345678901")},
        {"binary junk", QByteArray("\xff\xfe{\"type\":8\x00\x01", 12)},
    };
    for (const Case& c : ignored) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(FeedAcked(c.datagram));
        EXPECT_TRUE(events.empty());
    }
    // One visitor in the table: the markers' vid 424242, added by their type 0 info events.
    EXPECT_EQ(CVisitorTable::GetInstance()->Count(), 1) << "only the markers' visitor";
    EXPECT_EQ(CChatHistoryStore::GetInstance()->Count(), 0);
    EXPECT_EQ(HaccessCtr::GetInstance()->CountChatLines(QStringLiteral("5")), 0);

    // Absent keys read as 0 or "": a bare chat event is a chat line of visitor 0 with an empty text.
    EXPECT_TRUE(FeedAcked("{\"type\":8,\"sid\":\"bare\",\"text\":null}"));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].vid, QStringLiteral("0"));
    EXPECT_EQ(events[0].text, QString());

    // Off line: neither acknowledged nor remembered, so the event is taken once back on line.
    decoder->SetEnabled(0);
    // While disabled the event is neither acknowledged nor added to the seen list, so the same sid
    // is accepted once the decoder is enabled again.
    EXPECT_FALSE(FeedAcked(Msg(8, "later", "6", "\"text\":\"hi\"")));
    decoder->SetEnabled(1);
    EXPECT_TRUE(FeedAcked(Msg(8, "later", "6", "\"text\":\"hi\"")));
    EXPECT_EQ(events.size(), 2u);
}

TEST_F(VisitorMsgTest, RepetitionsAndBlockedVisitorsAreAcknowledgedButDropped) {
    // The repeated sid is acknowledged again, since the count stays 1 and FeedAcked returns true,
    // but it is not handed on a second time.
    EXPECT_TRUE(FeedAcked(Msg(8, "same", "31", "\"text\":\"one\"")));
    EXPECT_TRUE(FeedAcked(Msg(8, "same", "31", "\"text\":\"one\"")));
    EXPECT_EQ(events.size(), 1u);
    // An identifier stays seen for the whole run, across sign-outs.
    decoder->SetEnabled(0);
    decoder->SetEnabled(1);
    // Disabling and enabling again does not clear the seen list, so sid "same" is dropped even
    // with another type and vid.
    EXPECT_TRUE(FeedAcked(Msg(5, "same", "32")));
    EXPECT_EQ(events.size(), 1u);
    // The seen list holds "same" once plus one entry per marker sid fed so far.
    EXPECT_EQ(SeenMessages().Count(), 1 + markers);

    // Events of types 0, 1, 5 and 8 from the blocked vid 40 are acknowledged but give no event and
    // no table entry. Type 6 still passes and adds the visitor.
    Blacklist().Add(QStringLiteral("40"), QStringLiteral("2013-05-07 09:05"));
    const int types[] = {0, 1, 5, 8};
    for (int type : types) {
        SCOPED_TRACE(type);
        const QByteArray sid = "blocked-" + QByteArray::number(type);
        EXPECT_TRUE(FeedAcked(Msg(type, sid.constData(), "40", "\"state\":0,\"text\":\"x\"")));
    }
    EXPECT_EQ(events.size(), 1u);
    EXPECT_EQ(CVisitorTable::GetInstance()->Exists(QStringLiteral("40")), 0);
    EXPECT_TRUE(FeedAcked(Msg(6, "blocked-6", "40", "\"state\":0")));
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].vid, QStringLiteral("40"));
    EXPECT_EQ(CVisitorTable::GetInstance()->Exists(QStringLiteral("40")), 1);
}

TEST_F(VisitorMsgTest, StateChangeAcceptance) {
    const int states[] = {0, 1, 2, 3, 4, 5, 6, 12, 100, 110};
    // From 3, 6 or 100 only 4 or 5 is accepted; from 1 or 12 only 2, 3, 100 or 5; from any other
    // state every target is accepted. Example: 1 to 4 is refused and the table keeps 1.
    auto accepted = [](int from, int to) {
        if (from == 3 || from == 6 || from == 100)
            return to == 4 || to == 5;
        if (from == 1 || from == 12)
            return to == 2 || to == 3 || to == 100 || to == 5;
        return true;
    };
    int n = 0;
    for (int from : states) {
        for (int to : states) {
            SCOPED_TRACE(testing::Message() << from << " -> " << to);
            // Each pair gets a new vid, so the state of one pair never becomes the starting state
            // of the next.
            const QByteArray vid = QByteArray::number(1000 + ++n);
            const QByteArray sid = "st-" + vid;
            // A type 0 info event first puts the visitor in the table with the starting state.
            decoder->ParseVisitorMessage(Msg(0, (sid + "-info").constData(), vid.constData(),
                                             ("\"state\":" + QByteArray::number(from)).constData()));
            events.clear();
            decoder->ParseVisitorMessage(
                Msg(1, sid.constData(), vid.constData(),
                    ("\"state\":" + QByteArray::number(to) + ",\"uName\":\"Ann\"").constData()));
            const bool ok = accepted(from, to);
            ASSERT_EQ(events.size(), ok ? 1u : 0u);
            EXPECT_EQ(CVisitorTable::GetInstance()->GetState(QString::fromLatin1(vid)), ok ? to : from);
            if (ok) {
                EXPECT_EQ(events[0].code, QStringLiteral("0x0001"));
                // The serving name "Ann" is kept unless the new state is 0, 2, 4 or 5.
                const bool named = !(to == 0 || to == 2 || to == 4 || to == 5);
                EXPECT_EQ(events[0].servingName, named ? QStringLiteral("Ann") : QString());
            }
        }
    }
}

TEST_F(VisitorMsgTest, UnknownVisitorIsReportedOnceWhateverTheEvent) {
    // A state change or a chat line of a visitor not yet in the table is stored and handed on once.
    const int states[] = {0, 1, 2, 3, 4, 5, 6, 12, 100, 110};
    int n = 0;
    for (int state : states) {
        SCOPED_TRACE(state);
        const QByteArray vid = QByteArray::number(2000 + ++n);
        events.clear();
        // For a vid not yet in the table, type 1 is accepted for every state, unlike the
        // transitions above, and the visitor is also stored.
        decoder->ParseVisitorMessage(Msg(1, ("new-" + vid).constData(), vid.constData(),
                                         ("\"state\":" + QByteArray::number(state)).constData()));
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].code, QStringLiteral("0x0001"));
        EXPECT_EQ(CVisitorTable::GetInstance()->GetState(QString::fromLatin1(vid)), state);
        EXPECT_TRUE(HaccessCtr::GetInstance()->VisitorExists(QString::fromLatin1(vid)));
    }

    events.clear();
    decoder->ParseVisitorMessage(
        Msg(8, "chat-new", "3001", "\"state\":0,\"text\":\"first\",\"vName\":\"V\""));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].code, QStringLiteral("0x0002"));
    EXPECT_EQ(CVisitorTable::GetInstance()->GetState(QStringLiteral("3001")), 0) << "taken from the event";
    EXPECT_EQ(HaccessCtr::GetInstance()->GetVisitorName(QStringLiteral("3001")), QStringLiteral("V"));
    EXPECT_EQ(HaccessCtr::GetInstance()->CountChatLines(QStringLiteral("3001")), 1);
    EXPECT_EQ(CChatHistoryStore::GetInstance()->Count(), 1);
}

TEST_F(VisitorMsgTest, ChatLineIsStoredTwiceAndHandedOnOnce) {
    ManualClock clock(QDateTime(QDate(2013, 5, 7), QTime(9, 5, 0)));
    ClockScope scope(clock);
    decoder->ParseVisitorMessage(Msg(0, "c0", "55", "\"state\":1"));
    events.clear();
    clock.Advance(std::chrono::seconds(30));

    QByteArray chat = Msg(8, "c1", "55", "\"state\":0,\"time\":\"01:02:03\",\"uName\":\"Ann\",\"vName\":\"");
    chat.chop(2); // reopen the object to append ANSI text
    // The name and the text go in as ANSI bytes and come out as wide text in the event. The
    // escaped quotes in the JSON text arrive as plain quotes.
    chat += WideToAnsi(QStringLiteral("张三")) + "\",\"text\":\"" +
            WideToAnsi(QStringLiteral("你好 100% \\\"q\\\"")) + "\"}\n";
    decoder->ParseVisitorMessage(chat);

    ASSERT_EQ(events.size(), 1u);
    const VisitorEvent& e = events[0];
    EXPECT_EQ(e.code, QStringLiteral("0x0002"));
    EXPECT_EQ(e.chatFlag, 1);
    // The clock was advanced 30 seconds, and the chat line takes the time of receipt, not its own
    // "time" value of 01:02:03.
    EXPECT_EQ(e.time, QStringLiteral("09:05:30")) << "the time of receipt";
    EXPECT_EQ(e.name, QStringLiteral("张三"));
    EXPECT_EQ(e.text, QStringLiteral("你好 100% \"q\""));
    EXPECT_EQ(e.servingName, QString()) << "state 0: no serving agent";
    // This chat line moves visitor 55 from state 1, set by the info event above, to 3.
    EXPECT_EQ(CVisitorTable::GetInstance()->GetState(QStringLiteral("55")), 3);

    std::vector<stChatLine> replayed;
    CChatHistoryStore::GetInstance()->SetCallback([&](const stChatLine& l) { replayed.push_back(l); });
    // The chat history holds the line once for vid 55, with the visitor line type and the same
    // time.
    ASSERT_EQ(CChatHistoryStore::GetInstance()->ReplayForVisitor(QStringLiteral("55")), 1);
    EXPECT_EQ(replayed[0].theText, e.text);
    EXPECT_EQ(replayed[0].name, QStringLiteral("张三"));
    EXPECT_EQ(replayed[0].theType, CHAT_LINE_VISITOR);
    EXPECT_EQ(replayed[0].theTime, QStringLiteral("09:05:30"));
    // The event carries the stored line's number, so a window can tell it from the replayed copy.
    EXPECT_GT(e.historyNo, 0);
    EXPECT_EQ(replayed[0].historyNo, e.historyNo);

    // The exported text puts the visitor's id, date and time on one line, then the text indented
    // three spaces, each line ending in CR LF.
    EXPECT_EQ(HaccessCtr::GetInstance()->ExportChatText(QStringLiteral("55")),
              QStringLiteral("访客[55] (2013-5-7 09:05:30) \r\n   你好 100% \"q\"\r\n"));
}

TEST_F(VisitorMsgTest, PageVisitIsStoredWithoutATableEntry) {
    ManualClock clock(QDateTime(QDate(2013, 5, 7), QTime(9, 5, 0)));
    ClockScope scope(clock);
    // A page visit, type 5, gets code 0x0003 and the clock's time instead of its own "time" value
    // "x", and adds no table entry.
    decoder->ParseVisitorMessage(
        Msg(5, "p1", "77", "\"title\":\"Home 'x'\",\"url\":\"http://a/?q=1\",\"time\":\"x\""));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].code, QStringLiteral("0x0003"));
    EXPECT_EQ(events[0].time, QStringLiteral("09:05:00"));
    EXPECT_EQ(CVisitorTable::GetInstance()->Exists(QStringLiteral("77")), 0);

    const auto tracks = CTrackList::GetInstance()->Snapshot();
    ASSERT_EQ(tracks.size(), 1u);
    EXPECT_EQ(tracks[0].title, QStringLiteral("Home 'x'"));
    // The collector receives the rows that LoadTrack reads from the store for vid 77, which has
    // type 0.
    RowCollector rows;
    rows.Attach(*HaccessCtr::GetInstance());
    HaccessCtr::GetInstance()->LoadTrack(QStringLiteral("77"));
    ASSERT_EQ(rows.rows.size(), 1u);
    EXPECT_EQ(rows.rows[0].theDate, QStringLiteral("2013-5-7"));
    EXPECT_EQ(rows.rows[0].theTime, QStringLiteral("09:05:00"));
    EXPECT_EQ(rows.rows[0].url, QStringLiteral("http://a/?q=1"));
    EXPECT_EQ(rows.rows[0].theType, 0);
}

TEST_F(VisitorMsgTest, StoreFailureDoesNotStopTheEvent) {
    // Open gives 0 for the missing file, yet the event still reaches the callback, the table, the
    // chat history and the acknowledgement.
    ASSERT_EQ(HaccessCtr::GetInstance()->Open(dir.filePath(QStringLiteral("missing.mdb"))), 0);
    decoder->ParseVisitorMessage(Msg(8, "f1", "88", "\"text\":\"x\""));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(CVisitorTable::GetInstance()->Exists(QStringLiteral("88")), 1);
    EXPECT_EQ(CChatHistoryStore::GetInstance()->Count(), 1);
    ASSERT_TRUE(web.Next());
}

TEST_F(VisitorMsgTest, LinesTheStoreCannotKeepAreShownToldOncePerRunAndStoredLater) {
    ProgramFolder folder;
    CLogFile::GetInstance()->Init();
    int told = 0;
    CStoreBacklog* backlog = CStoreBacklog::GetInstance();
    backlog->SetFailureCallback([&] { ++told; });
    HaccessCtr* store = HaccessCtr::GetInstance();
    // A page limit of 1 makes writes that need new pages fail, like a full store, and 100000 gives
    // room again.
    const auto setFull = [&](bool full) {
        ASSERT_EQ(store->Execute(full ? "PRAGMA max_page_count = 1" : "PRAGMA max_page_count = 100000"), 1);
    };
    // Lines too long for the room left (the file may not grow while full), each of its own letter.
    const auto text = [](char letter) { return "\"text\":\"" + QByteArray(10000, letter) + "\""; };
    const QByteArray title = "\"title\":\"" + QByteArray(10000, 't') + "\",\"url\":\"http://a/\"";
    // The visitor is stored before the store is made full.
    decoder->ParseVisitorMessage(Msg(0, "v", "88"));

    setFull(true);
    decoder->ParseVisitorMessage(Msg(8, "c1", "88", text('a').constData()));
    decoder->ParseVisitorMessage(Msg(8, "c2", "88", text('b').constData()));
    decoder->ParseVisitorMessage(Msg(5, "p1", "88", title.constData()));
    // Three failed writes (c1, c2 and p1) are told once and all three are owed.
    EXPECT_EQ(told, 1);
    EXPECT_EQ(backlog->OwedCount(), 3u);
    setFull(false);
    // c3 comes after the store has room again, and it is queued behind the three owed writes so
    // the stored order stays a, b, c.
    decoder->ParseVisitorMessage(Msg(8, "c3", "88", text('c').constData())); // behind the three owed
    ASSERT_TRUE(WaitUntil([&] { return backlog->OwedCount() == 0; }));
    EXPECT_EQ(told, 1);
    setFull(true);
    decoder->ParseVisitorMessage(Msg(8, "c4", "88", text('d').constData()));
    // Once everything owed has been stored, a new failure starts a new run and is told again.
    EXPECT_EQ(told, 2); // a new run once everything owed was stored

    // Every event went on to the windows all the same; the lines of the full time were stored late.
    EXPECT_EQ(events.size(), 6u);
    // The chat history holds all four chat lines, while the store holds only a, b and c, since c4
    // is still owed.
    EXPECT_EQ(CChatHistoryStore::GetInstance()->Count(), 4);
    EXPECT_EQ(store->CountChatLines(QStringLiteral("88")), 3);
    // In the order they came. The retry that the full time's last writes asked for may run only once the
    // store takes writes again (a busy machine), before the next line comes: then three were stored late,
    // else four.
    EXPECT_EQ(
        QueryFile(storePath,
                  QStringLiteral("select substr(theText, 1, 1) from chat where vid = '88' order by rowid")),
        (std::vector<QStringList>{{QStringLiteral("a")}, {QStringLiteral("b")}, {QStringLiteral("c")}}));
    const QString log = AnsiToWide(ReadAll(CLogFile::GetInstance()->Path()));
    // The failure text is logged once per run, twice in all, and the log also names the failed
    // chat line and gives a stored-later count of 3 or 4.
    EXPECT_EQ(log.count(QString::fromUtf16(kStoreWriteFailedText)), 2) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("chat vid=88"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QRegularExpression(QStringLiteral("本地记录已补存 [34] 条"))))
        << log.toStdString();
    CStoreBacklog::Destroy();
    CLogFile::DeleteInstance();
}
