#pragma once

#include <QString>

namespace velmora {

// One outgoing message before serialisation: every field is written, unset ones with their default.
struct stMsgPacket {
    QString sid;
    int type = -1;
    int code = -1;
    QString info;
    QString vid;
    QString text;
    QString time;
    int vInfo_i = -1;
    QString vInfo_s;
    int orgId = -1;
    QString orgname;
    QString jopnumber;
    QString pwd;
    int uid = -1;
    QString uName;
    int state = -1;
    int uInfo_i = -1;
    QString uInfo_s;
    QString adapter;
    int version = -1;
    QString ip;
    int port = -1;
};

enum ChatLineKind { CHAT_LINE_SYSTEM = 0, CHAT_LINE_VISITOR = 1, CHAT_LINE_AGENT = 2 };

// One line of a conversation, in the column order of the local "chat" table.
struct stChatLine {
    QString theDate;
    QString theTime;
    QString vid;
    QString name;
    QString userName;
    QString theText;
    int theType = CHAT_LINE_SYSTEM;
    // The chat-history store's number of the line (1, 2, ... in the order stored); 0 for a line that
    // is not in the store. The conversation panel uses it to skip a queued line a replay already showed.
    int historyNo = 0;
};

// One visitor as the local store and the organisation database keep it, with the agent's notes.
struct stVisitorInfo {
    QString info;
    QString theDate;
    QString theTime;
    QString vid;
    QString name;
    QString ip;
    QString address;
    int theCount = 0;
    int sex = 0;
    QString phone;
    QString mobile;
    QString qq;
    QString tel;
    QString email;
    int orgUser_id = 0;
    int organ_id = 0;
    int oldMan = 0;
    QString date_time;
};

// Kinds of rows the local store hands to its callback.
inline constexpr const char* ACCESS_VISITOR_ROW = "0x0001";
inline constexpr const char* ACCESS_CHAT_ROW = "0x0002";
inline constexpr const char* ACCESS_TRACK_ROW = "0x0003";
inline constexpr const char* ACCESS_SAVED_VISITOR_ROW = "0x0004";
inline constexpr const char* ACCESS_CHAT_ROW2 = "0x0005";

// One result row of the local store (eighteen fields; the unnamed ones are never filled).
struct VisitorRecord {
    QString code;
    QString theDate;
    QString theTime;
    QString date_time;
    QString vid;
    QString name;
    QString field6;
    QString field7;
    int count = 0;
    int field9 = 0;
    int theType = 0;
    QString field11;
    QString field12;
    QString title;
    QString url;
    QString userName;
    QString theText;
    QString field17;
};

// One line of the records page's visitor list.
struct tgListCtrlNode {
    QString vid;
    QString note;
    QString lastChatTime;
    int count = 0;
    int image = 0;
};

} // namespace velmora
