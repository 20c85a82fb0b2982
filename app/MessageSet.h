#pragma once

#include "app/Records.h"

#include <QByteArray>
#include <QString>
#include <json/json.h>

// The wire form of the IMS and WEB servers: one JSON object per datagram, in ANSI bytes, keys in
// ascending byte order, no blanks, one line feed at the end.
namespace velmora {

enum MsgType {
    MSG_AGENT_LOGIN = 0,   // to IMS, then WEB
    MSG_WEB_HEARTBEAT = 1, // to WEB; the WEB server answers with 3
    MSG_INVITE = 2,        // queued requests 2..6 and 11
    MSG_ACTIVE_CHAT = 3,
    MSG_CHAT_LINE = 4, // also the WEB server's acknowledgement of a queued request
    MSG_END_CHAT = 5,
    MSG_REFRESH_VISITOR = 6,
    MSG_WEB_LOGOUT = 7, // also the WEB server's sign-in answer
    MSG_VISITOR_ACK = 8,
    MSG_RECONNECT = 9,
    MSG_AGENT_STATE = 10,
    MSG_AGENT_CHANGED = 11,
    MSG_TYPING = 12,
    MSG_IMS_LOGIN_ANSWER = 100,
    MSG_IMS_LOGOUT = 101,
    MSG_IMS_KICKED = 106,
    MSG_IMS_HEARTBEAT = 108,
    MSG_IMS_RECONNECT_ANSWER = 109,
    MSG_IGNORED = 110,
};

// --- Writing ----------------------------------------------------------------------------------

// A JSON string value holding the ANSI bytes of `text`.
Json::Value AnsiJson(const QString& text);
// The compact text of `value` with a line feed appended, bytes from 0x80 unchanged.
QByteArray WriteJsonBytes(const Json::Value& value);

// All 22 keys of the packet, as the datagram's bytes.
QByteArray BuildMessageBytes(const stMsgPacket& packet);
// The same message as a UTF-16 text (the bytes read back from ANSI).
QString BuildMessageJson(const stMsgPacket& packet);

// Messages built from a packet (keys not set keep their defaults).
stMsgPacket MakeAgentLoginPacket(const QString& orgIdText, const QString& agentNumber,
                                 const QString& password, const QString& adapter,
                                 const QString& sessionAgentNumber, int version);
stMsgPacket MakeWebHeartbeatPacket(int orgId, int uid, const QString& nickname, const QString& agentNumber,
                                   const QString& adapter);
// Types 2, 3, 4, 5, 6 and 11 (the queued visitor requests); `text` only for type 4.
stMsgPacket MakeVisitorRequestPacket(int type, const QString& sid, const QString& vid, const QString& text,
                                     int orgId, int uid, const QString& nickname, const QString& agentNumber,
                                     int vInfo_i);
stMsgPacket MakeWebLogoutPacket(int orgId, int uid, const QString& nickname, const QString& agentNumber);
stMsgPacket MakeReconnectPacket(int orgId, int uid, const QString& nickname, const QString& adapter,
                                const QString& agentNumber);
stMsgPacket MakeAgentStatePacket(int uid, const QString& agentNumber, int state);

// Messages written key by key.
QByteArray BuildImsLogout(const QString& adapter, int uid, const QString& orgIdText,
                          const QString& agentNumber);
QByteArray BuildImsHeartbeat(const QString& adapter, int uid);
QByteArray BuildTypingNotice(int orgId, int uid, const QString& vid);

// --- Reading ----------------------------------------------------------------------------------

// Parses a datagram's bytes; true only for a JSON object. Never throws.
bool ParseJsonObject(const char* data, size_t size, Json::Value& root);
bool ParseJsonObject(const QByteArray& bytes, Json::Value& root);

// Reads a key of an object: an integer in int range (else 0), a string converted from ANSI (else ""),
// a number written "%.0f" (else ""). A missing key or a value of another type reads as 0 or "".
int JsonInt(const Json::Value& object, const char* key);
QString JsonText(const Json::Value& object, const char* key);
QString JsonNumberText(const Json::Value& object, const char* key);

} // namespace velmora
