/*
 * Tests the datagram form made by MessageSet and the readers that take datagrams apart.
 * BuildMessageBytes writes a packet as one JSON line: every field present, keys sorted by byte
 * value (so orgId comes before orgname), -1 or "" for anything unset, non-ASCII text as ANSI
 * bytes, and a closing newline. The Build functions write only their own keys. ParseJsonObject
 * with JsonInt, JsonText and JsonNumberText must turn malformed or wrongly typed input into zero
 * or empty, not fail. Expected bytes are compared exactly, and hex dumps make a mismatch readable.
 */
#include "app/MessageSet.h"
#include "platform/AnsiCodec.h"

#include <gtest/gtest.h>

using namespace velmora;

namespace {

// The datagram's bytes, checked against hand-written expectations.
void ExpectWireForm(const QByteArray& bytes) {
    // A NUL inside would end the text early wherever the datagram is treated as a C string.
    ASSERT_FALSE(bytes.isEmpty());
    EXPECT_EQ(bytes.back(), '\n');
    EXPECT_FALSE(bytes.contains('\0'));
}

} // namespace

// Only orgId 8, uid 1001, uName, uInfo_s, adapter and type 1 come from the builder. Every other
// one of the 22 keys holds its default. Both sides are compared as hex, so a wrong non-ASCII byte
// shows plainly.
TEST(MessageSet, WebHeartbeatCarriesAll22KeysWithDefaults) {
    const QByteArray bytes = BuildMessageBytes(MakeWebHeartbeatPacket(
        8, 1001, QStringLiteral("客服"), QStringLiteral("007"), QStringLiteral("001A-2B3C-4D5E")));
    const QByteArray expected(
        "{\"adapter\":\"001A-2B3C-4D5E\",\"code\":-1,\"info\":\"WEB\xD0\xC4\xCC\xF8\",\"ip\":\"\","
        "\"jopnumber\":\"\",\"orgId\":8,\"orgname\":\"\",\"port\":-1,\"pwd\":\"\",\"sid\":\"\",\"state\":-1,"
        "\"text\":\"\",\"time\":\"\",\"type\":1,\"uInfo_i\":-1,\"uInfo_s\":\"007\",\"uName\":"
        "\"\xBF\xCD\xB7\xFE\","
        "\"uid\":1001,\"vInfo_i\":-1,\"vInfo_s\":\"\",\"version\":-1,\"vid\":\"\"}\n");
    EXPECT_EQ(bytes.toHex(' '), expected.toHex(' '));
    ExpectWireForm(bytes);
}

// Every number on a default packet starts at -1, orgId and uid included, and every text starts
// empty.
TEST(MessageSet, FreshPacketWithOnlyTypeSerialisesDefaults) {
    stMsgPacket p;
    p.type = 1;
    EXPECT_EQ(
        BuildMessageBytes(p),
        QByteArray("{\"adapter\":\"\",\"code\":-1,\"info\":\"\",\"ip\":\"\",\"jopnumber\":\"\",\"orgId\":-1,"
                   "\"orgname\":\"\",\"port\":-1,\"pwd\":\"\",\"sid\":\"\",\"state\":-1,\"text\":\"\","
                   "\"time\":\"\",\"type\":1,\"uInfo_i\":-1,\"uInfo_s\":\"\",\"uName\":\"\",\"uid\":-1,"
                   "\"vInfo_i\":-1,\"vInfo_s\":\"\",\"version\":-1,\"vid\":\"\"}\n"));
}

// Quote, backslash and newline are escaped JSON-style, while Chinese text goes out as raw ANSI
// bytes. JsonText then recovers the original QString from both forms.
TEST(MessageSet, ChatLineEscapesAndCarriesGbkBytes) {
    struct Case {
        QString text;
        QByteArray wire; // the "text" value as it stands in the datagram
    };
    const Case cases[] = {
        {QStringLiteral("a\"b\\c\nd你好"), QByteArray("a\\\"b\\\\c\\nd\xC4\xE3\xBA\xC3")},
        // The GBK trail byte 0x5C is escaped like any backslash.
        {QStringLiteral("嘰"), QByteArray("\x87\x5C\x5C")},
    };
    for (const Case& c : cases) {
        const stMsgPacket p =
            MakeVisitorRequestPacket(4, QStringLiteral("S-1"), QStringLiteral("1234567890123"), c.text, 8,
                                     1001, QStringLiteral("nick"), QStringLiteral("007"), 3);
        const QByteArray bytes = BuildMessageBytes(p);
        ExpectWireForm(bytes);
        // The comma after the value pins its end, so extra bytes after the expected text would
        // fail the check.
        EXPECT_TRUE(bytes.contains("\"text\":\"" + c.wire + "\",")) << bytes.toHex(' ').constData();
        EXPECT_TRUE(bytes.contains("\"info\":\"UDP\xCF\xFB\xCF\xA2\""));
        EXPECT_TRUE(bytes.contains("\"sid\":\"S-1\",\"state\":-1"));
        EXPECT_TRUE(bytes.contains("\"vInfo_i\":3,"));

        Json::Value root;
        ASSERT_TRUE(ParseJsonObject(bytes, root));
        EXPECT_EQ(JsonText(root, "text"), c.text);
        EXPECT_EQ(JsonText(root, "vid"), QStringLiteral("1234567890123"));
        EXPECT_EQ(JsonInt(root, "type"), 4);
    }
}

TEST(MessageSet, KeyByKeyMessages) {
    // Type 108 carries just six keys, and the uid goes under orgUserId instead of uid.
    const QByteArray heartbeat = BuildImsHeartbeat(QStringLiteral("001A-2B3C-4D5E"), 1001);
    EXPECT_EQ(heartbeat,
              QByteArray("{\"adapter\":\"001A-2B3C-4D5E\",\"code\":0,\"info\":\"IMS\xD0\xC4\xCC\xF8\","
                         "\"orgUserId\":1001,\"sid\":\"\",\"type\":108}\n"));

    const QByteArray logout =
        BuildImsLogout(QStringLiteral("001A-2B3C-4D5E"), 1001, QStringLiteral("8"), QStringLiteral("007"));
    ExpectWireForm(logout);
    const QByteArray prefix(
        "{\"adapter\":\"001A-2B3C-4D5E\",\"code\":0,\"info\":\"\xCD\xCB\xB3\xF6IMS\xB5\xC7\xC2\xBC\","
        "\"jopnumber\":\"007\",\"orgname\":\"8\",\"sid\":\"");
    ASSERT_TRUE(logout.startsWith(prefix)) << logout.constData();
    // a fresh GUID, then the remaining keys in order
    EXPECT_EQ(logout.mid(prefix.size() + 36), QByteArray("\",\"state\":0,\"type\":101,\"uid\":1001}\n"));

    EXPECT_EQ(
        BuildTypingNotice(8, 1001, QStringLiteral("42")),
        QByteArray(
            "{\"code\":0,\"info\":\"\xD5\xFD\xD4\xDA\xCA\xE4\xC8\xEB\",\"orgId\":8,\"sid\":\"\",\"type\":12,"
            "\"uInfo_s\":\"\",\"uid\":1001,\"vid\":\"42\"}\n"));
}

// The login packet keeps uid at the default -1, and the last argument becomes version.
TEST(MessageSet, PacketBuildersSetTheirKeys) {
    const stMsgPacket login = MakeAgentLoginPacket(QStringLiteral("8"), QStringLiteral("007"),
                                                   QStringLiteral("pw"), QStringLiteral("AD"), QString(), 3);
    EXPECT_EQ(login.type, 0);
    EXPECT_EQ(login.info, QStringLiteral("客服登陆"));
    EXPECT_EQ(login.sid.size(), 36);
    EXPECT_EQ(login.orgname, QStringLiteral("8"));
    EXPECT_EQ(login.jopnumber, QStringLiteral("007"));
    EXPECT_EQ(login.pwd, QStringLiteral("pw"));
    EXPECT_EQ(login.version, 3);
    EXPECT_EQ(login.uid, -1);

    const stMsgPacket state = MakeAgentStatePacket(1001, QStringLiteral("007"), 1);
    EXPECT_EQ(state.type, 10);
    EXPECT_EQ(state.state, 1);
    EXPECT_EQ(state.info, QStringLiteral("客服状态"));
    EXPECT_EQ(MakeReconnectPacket(8, 1, QString(), QString(), QString()).info, QStringLiteral("重连"));
    EXPECT_EQ(MakeWebLogoutPacket(8, 1, QString(), QString()).info, QStringLiteral("退出WEB登录"));
}

TEST(MessageSet, UntrustedInputReadsAsZeroOrEmpty) {
    const char* notObjects[] = {"", "[1,2]", "42", "\"text\"", "{\"type\":", "null", "{\"a\":1}garbage{"};
    for (const char* text : notObjects) {
        Json::Value root;
        const bool parsed = ParseJsonObject(QByteArray(text), root);
        if (parsed) // trailing garbage after an object is tolerated, as the reader does
            EXPECT_TRUE(root.isObject()) << text;
        else
            EXPECT_FALSE(root.isObject()) << text;
    }

    Json::Value root;
    ASSERT_TRUE(
        ParseJsonObject(QByteArray("{\"type\":\"8\",\"code\":1.5,\"uid\":99999999999,\"vid\":1234567890123,"
                                   "\"sid\":7,\"flag\":true,\"n\":[1],\"ok\":-3}"),
                        root));
    // JsonInt reads only integral numbers that fit in an int, and falls back to 0 for anything
    // else.
    EXPECT_EQ(JsonInt(root, "type"), 0); // a string
    EXPECT_EQ(JsonInt(root, "code"), 0); // not integral
    EXPECT_EQ(JsonInt(root, "uid"), 0);  // out of range
    EXPECT_EQ(JsonInt(root, "flag"), 0); // a boolean
    EXPECT_EQ(JsonInt(root, "ok"), -3);
    EXPECT_EQ(JsonInt(root, "missing"), 0);
    EXPECT_EQ(JsonText(root, "sid"), QString());
    EXPECT_EQ(JsonText(root, "n"), QString());
    // JsonNumberText gives a number as decimal text, even one as wide as this vid, and gives
    // nothing for a string. JsonText gives nothing for a number.
    EXPECT_EQ(JsonNumberText(root, "vid"), QStringLiteral("1234567890123"));
    EXPECT_EQ(JsonNumberText(root, "sid"), QStringLiteral("7"));
    EXPECT_EQ(JsonNumberText(root, "type"), QString());

    // Deep nesting within a datagram's size never throws.
    QByteArray deep = "{\"a\":" + QByteArray(1000, '[');
    // The text is both deep and unterminated. The call only has to return false.
    EXPECT_FALSE(ParseJsonObject(deep, root));
}
