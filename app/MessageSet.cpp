/*
 * Builds and reads the JSON datagrams of the IMS and WEB servers with jsoncpp. Text is converted
 * to ANSI bytes before it enters a Json::Value, and strings read back are converted from ANSI, so
 * values always hold bytes rather than UTF-16. The Make functions fill an stMsgPacket, which
 * BuildMessageBytes serialises with every key. The Build functions for IMS logout, IMS heartbeat
 * and typing write only their own keys. Writing and parsing use per-thread objects made from
 * shared static builders, and the readers fall back to 0 or empty text.
 */
#include "app/MessageSet.h"

#include "app/Helpers.h"
#include "platform/AnsiCodec.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <sstream>

namespace velmora {
namespace {

const Json::StreamWriterBuilder& writerBuilder() {
    static const Json::StreamWriterBuilder builder = [] {
        Json::StreamWriterBuilder b;
        b["indentation"] = "";
        b["emitUTF8"] = true;
        return b;
    }();
    return builder;
}

const Json::CharReaderBuilder& readerBuilder() {
    static const Json::CharReaderBuilder builder = [] {
        Json::CharReaderBuilder b;
        // Comments in incoming text are dropped rather than attached to the parsed value.
        b["collectComments"] = false;
        return b;
    }();
    return builder;
}

// Each thread makes its writer and reader once: making one reads the builder's settings, which costs
// about as much as writing or reading a whole datagram. Both start afresh at every call.
Json::StreamWriter& threadWriter() {
    thread_local const std::unique_ptr<Json::StreamWriter> writer(writerBuilder().newStreamWriter());
    return *writer;
}

Json::CharReader& threadReader() {
    thread_local const std::unique_ptr<Json::CharReader> reader(readerBuilder().newCharReader());
    return *reader;
}

// The member `key` of an object, or null when `object` is no object or lacks it.
const Json::Value* member(const Json::Value& object, const char* key) {
    if (!object.isObject())
        return nullptr;
    // Passing an explicit end keeps the key's length exact. A missing key gives nullptr.
    return object.find(key, key + std::strlen(key));
}

} // namespace

Json::Value AnsiJson(const QString& text) {
    const QByteArray bytes = WideToAnsi(text);
    // The begin/end constructor stores the exact byte count, so embedded zero bytes survive.
    return Json::Value(bytes.constData(), bytes.constData() + bytes.size());
}

QByteArray WriteJsonBytes(const Json::Value& value) {
    std::ostringstream out;
    threadWriter().write(value, &out);
    // The datagram's final line feed is added here, after the writer's output.
    out << '\n';
    const std::string s = out.str();
    return QByteArray(s.data(), static_cast<qsizetype>(s.size()));
}

QByteArray BuildMessageBytes(const stMsgPacket& p) {
    Json::Value v(Json::objectValue);
    v["sid"] = AnsiJson(p.sid);
    v["type"] = p.type;
    v["code"] = p.code;
    v["info"] = AnsiJson(p.info);
    v["vid"] = AnsiJson(p.vid);
    v["text"] = AnsiJson(p.text);
    v["time"] = AnsiJson(p.time);
    v["vInfo_i"] = p.vInfo_i;
    v["vInfo_s"] = AnsiJson(p.vInfo_s);
    v["orgId"] = p.orgId;
    v["orgname"] = AnsiJson(p.orgname);
    v["jopnumber"] = AnsiJson(p.jopnumber);
    v["pwd"] = AnsiJson(p.pwd);
    v["uid"] = p.uid;
    v["uName"] = AnsiJson(p.uName);
    v["state"] = p.state;
    v["uInfo_i"] = p.uInfo_i;
    v["uInfo_s"] = AnsiJson(p.uInfo_s);
    v["adapter"] = AnsiJson(p.adapter);
    v["version"] = p.version;
    v["ip"] = AnsiJson(p.ip);
    v["port"] = p.port;
    return WriteJsonBytes(v);
}

QString BuildMessageJson(const stMsgPacket& packet) {
    // The trailing line feed is converted along with the rest.
    return AnsiToWide(BuildMessageBytes(packet));
}

stMsgPacket MakeAgentLoginPacket(const QString& orgIdText, const QString& agentNumber,
                                 const QString& password, const QString& adapter,
                                 const QString& sessionAgentNumber, int version) {
    stMsgPacket p;
    p.type = MSG_AGENT_LOGIN;
    p.info = QStringLiteral("客服登陆");
    // The login packet gets a fresh GUID as sid. The heartbeat packet below leaves sid at its
    // default, and visitor requests take the caller's sid.
    p.sid = NewGuidString();
    p.orgname = orgIdText;
    p.jopnumber = agentNumber;
    p.pwd = password;
    p.adapter = adapter;
    // uInfo_s here carries the session agent number, not the agent number given as jopnumber.
    p.uInfo_s = sessionAgentNumber;
    p.version = version;
    return p;
}

stMsgPacket MakeWebHeartbeatPacket(int orgId, int uid, const QString& nickname, const QString& agentNumber,
                                   const QString& adapter) {
    stMsgPacket p;
    p.type = MSG_WEB_HEARTBEAT;
    p.info = QStringLiteral("WEB心跳");
    p.orgId = orgId;
    p.uid = uid;
    p.uName = nickname;
    p.uInfo_s = agentNumber;
    p.adapter = adapter;
    return p;
}

stMsgPacket MakeVisitorRequestPacket(int type, const QString& sid, const QString& vid, const QString& text,
                                     int orgId, int uid, const QString& nickname, const QString& agentNumber,
                                     int vInfo_i) {
    stMsgPacket p;
    p.type = type;
    p.info = QStringLiteral("UDP消息");
    p.sid = sid;
    p.vid = vid;
    p.text = text;
    p.orgId = orgId;
    p.uid = uid;
    p.uName = nickname;
    p.uInfo_s = agentNumber;
    p.vInfo_i = vInfo_i;
    return p;
}

stMsgPacket MakeWebLogoutPacket(int orgId, int uid, const QString& nickname, const QString& agentNumber) {
    stMsgPacket p;
    p.type = MSG_WEB_LOGOUT;
    p.info = QStringLiteral("退出WEB登录");
    p.sid = NewGuidString();
    p.orgId = orgId;
    p.uid = uid;
    p.uName = nickname;
    p.uInfo_s = agentNumber;
    return p;
}

stMsgPacket MakeReconnectPacket(int orgId, int uid, const QString& nickname, const QString& adapter,
                                const QString& agentNumber) {
    stMsgPacket p;
    p.type = MSG_RECONNECT;
    p.info = QStringLiteral("重连");
    p.sid = NewGuidString();
    p.orgId = orgId;
    p.uid = uid;
    p.uName = nickname;
    p.adapter = adapter;
    p.uInfo_s = agentNumber;
    return p;
}

stMsgPacket MakeAgentStatePacket(int uid, const QString& agentNumber, int state) {
    stMsgPacket p;
    p.type = MSG_AGENT_STATE;
    p.info = QStringLiteral("客服状态");
    p.sid = NewGuidString();
    p.uid = uid;
    p.uInfo_s = agentNumber;
    p.state = state;
    return p;
}

QByteArray BuildImsLogout(const QString& adapter, int uid, const QString& orgIdText,
                          const QString& agentNumber) {
    Json::Value v(Json::objectValue);
    v["type"] = MSG_IMS_LOGOUT;
    v["code"] = 0;
    v["sid"] = AnsiJson(NewGuidString());
    v["info"] = AnsiJson(QStringLiteral("退出IMS登录"));
    v["adapter"] = AnsiJson(adapter);
    v["uid"] = uid;
    v["state"] = 0;
    v["orgname"] = AnsiJson(orgIdText);
    v["jopnumber"] = AnsiJson(agentNumber);
    return WriteJsonBytes(v);
}

QByteArray BuildImsHeartbeat(const QString& adapter, int uid) {
    Json::Value v(Json::objectValue);
    v["type"] = MSG_IMS_HEARTBEAT;
    v["code"] = 0;
    // The IMS heartbeat sends an empty sid, not a GUID.
    v["sid"] = "";
    v["info"] = AnsiJson(QStringLiteral("IMS心跳"));
    v["adapter"] = AnsiJson(adapter);
    // The uid goes under "orgUserId" here, not "uid".
    v["orgUserId"] = uid;
    return WriteJsonBytes(v);
}

QByteArray BuildTypingNotice(int orgId, int uid, const QString& vid) {
    Json::Value v(Json::objectValue);
    v["orgId"] = orgId;
    v["uid"] = uid;
    // The typing notice sends an empty uInfo_s, whatever the agent.
    v["uInfo_s"] = "";
    v["type"] = MSG_TYPING;
    v["code"] = 0;
    v["sid"] = "";
    v["info"] = AnsiJson(QStringLiteral("正在输入"));
    v["vid"] = AnsiJson(vid);
    return WriteJsonBytes(v);
}

bool ParseJsonObject(const char* data, size_t size, Json::Value& root) {
    // The result is reset first, so every false return leaves a null value.
    root = Json::Value();
    if (!data || size == 0)
        return false;
    // Any std::exception thrown while parsing ends as false instead of leaving this function.
    try {
        std::string errors;
        if (!threadReader().parse(data, data + size, &root, &errors)) {
            root = Json::Value();
            return false;
        }
    } catch (const std::exception&) {
        root = Json::Value();
        return false;
    }
    // Valid JSON that is not an object, such as "[1]" or "5", returns false, but root keeps the
    // parsed value.
    return root.isObject();
}

bool ParseJsonObject(const QByteArray& bytes, Json::Value& root) {
    return ParseJsonObject(bytes.constData(), static_cast<size_t>(bytes.size()), root);
}

int JsonInt(const Json::Value& object, const char* key) {
    const Json::Value* v = member(object, key);
    if (!v || !v->isIntegral())
        return 0;
    // A value can be integral yet out of int range. For example, 3000000000 passes isIntegral but
    // fails isInt, so it reads as 0.
    if (v->isInt())
        return v->asInt();
    return 0;
}

QString JsonText(const Json::Value& object, const char* key) {
    const Json::Value* v = member(object, key);
    if (!v || !v->isString())
        return QString();
    const char* begin = nullptr;
    const char* end = nullptr;
    // getString gives the raw byte range, so the conversion sees every byte, including zeros.
    if (!v->getString(&begin, &end) || !begin)
        return QString();
    return AnsiToWide(QByteArray(begin, static_cast<qsizetype>(end - begin)));
}

QString JsonNumberText(const Json::Value& object, const char* key) {
    const Json::Value* v = member(object, key);
    if (!v || !v->isNumeric())
        return QString();
    const double d = v->asDouble();
    if (!std::isfinite(d))
        return QString();
    // "%.0f" rounds and is not limited to int range. For example, 20000000000 gives "20000000000",
    // and 12345.6 gives "12346".
    return QString::asprintf("%.0f", d);
}

} // namespace velmora
