#include "app/VisitorMsgCtr.h"

#include "app/ChatHistoryStore.h"
#include "app/Helpers.h"
#include "app/MessageSet.h"
#include "app/ServiceSlot.h"
#include "app/Session.h"
#include "app/StoreBacklog.h"
#include "app/TrackList.h"
#include "app/UdpEndpoint.h"
#include "app/VisitorTable.h"
#include "data/AccessStore.h"
#include "platform/AnsiCodec.h"

#include <cstring>
#include <memory>

namespace velmora {
namespace {

enum VisitorMsgType {
    VISITOR_MSG_INFO = 0,
    VISITOR_MSG_STATE = 1,
    VISITOR_MSG_PAGE = 5,
    VISITOR_MSG_REFRESH = 6,
    VISITOR_MSG_CHAT = 8,
};

ServiceSlot<CVisitorMsgCtr>& slot() {
    static ServiceSlot<CVisitorMsgCtr> instance;
    return instance;
}

// The keys of a visitor event and the JSON type each must have when present.
enum class KeyKind { Int, Number, Text };
struct EventKey {
    const char* name;
    KeyKind kind;
};
constexpr EventKey kEventKeys[] = {
    {"type", KeyKind::Int},   {"code", KeyKind::Int},  {"sid", KeyKind::Text},  {"vid", KeyKind::Number},
    {"state", KeyKind::Int},  {"time", KeyKind::Text}, {"ip", KeyKind::Text},   {"address", KeyKind::Text},
    {"title", KeyKind::Text}, {"url", KeyKind::Text},  {"text", KeyKind::Text}, {"uName", KeyKind::Text},
    {"vName", KeyKind::Text}, {"count", KeyKind::Int}, {"uId", KeyKind::Int},   {"vInfo_i", KeyKind::Int},
};

// An absent key (or null) reads as 0 or ""; a key of another type means the datagram is not an event
// as the server sends them, and it is ignored whole rather than half-read.
bool KeysHaveTheirTypes(const Json::Value& root) {
    for (const EventKey& key : kEventKeys) {
        const Json::Value* v = root.find(key.name, key.name + std::strlen(key.name));
        if (!v || v->isNull())
            continue;
        const bool ok = key.kind == KeyKind::Int      ? v->isIntegral() && v->isInt()
                        : key.kind == KeyKind::Number ? v->isNumeric()
                                                      : v->isString();
        if (!ok)
            return false;
    }
    return true;
}

bool IsHandledType(int type) {
    return type == VISITOR_MSG_INFO || type == VISITOR_MSG_STATE || type == VISITOR_MSG_PAGE ||
           type == VISITOR_MSG_REFRESH || type == VISITOR_MSG_CHAT;
}

// The serving agent of a visitor who is not (or no longer) in a conversation has no name.
bool StateClearsServingName(int state) {
    return state == VISITOR_ON_SITE || state == VISITOR_REFUSED || state == VISITOR_CHAT_ENDED ||
           state == VISITOR_LEFT;
}

// Whether a state change from `oldState` to `newState` is taken.
bool AcceptsStateChange(int oldState, int newState) {
    switch (oldState) {
    case VISITOR_CHATTING:
    case VISITOR_ACTIVE_CHAT:
    case VISITOR_ACTIVE_CHAT2:
        return newState == VISITOR_CHAT_ENDED || newState == VISITOR_LEFT;
    case VISITOR_INVITED:
    case VISITOR_INVITED2:
        return newState == VISITOR_REFUSED || newState == VISITOR_CHATTING ||
               newState == VISITOR_ACTIVE_CHAT2 || newState == VISITOR_LEFT;
    default:
        return true;
    }
}

// Writes to the local store, which keeps what it cannot store yet; the event goes on either way.
void StoreInHistory(HistoryWrite write) {
    if (CStoreBacklog* backlog = CStoreBacklog::GetInstance())
        backlog->Write(std::move(write));
}

const char* EventCodeOf(int type) {
    switch (type) {
    case VISITOR_MSG_STATE:
        return VISITOR_EVENT_STATE;
    case VISITOR_MSG_CHAT:
        return VISITOR_EVENT_CHAT;
    case VISITOR_MSG_PAGE:
        return VISITOR_EVENT_PAGE;
    default:
        return VISITOR_EVENT_INFO;
    }
}

} // namespace

// --- Seen-message list ----------------------------------------------------------------------------

int SeenMessageList::CheckAndAdd(const QString& sid, quint32 tick) {
    std::lock_guard lock(m_mutex);
    if (m_index.contains(sid))
        return 1;
    m_index.insert(sid);
    m_entries.push_back(stChecksumV{sid, tick});
    return 0;
}

int SeenMessageList::Count() const {
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_entries.size());
}

void SeenMessageList::Clear() {
    std::lock_guard lock(m_mutex);
    m_entries.clear();
    m_index.clear();
}

SeenMessageList& SeenMessages() {
    static SeenMessageList list;
    return list;
}

// --- Decoder --------------------------------------------------------------------------------------

QByteArray BuildVisitorAck(int orgId, int uid, const QString& sid) {
    Json::Value ack(Json::objectValue);
    ack["orgId"] = orgId;
    ack["uid"] = uid;
    ack["uInfo_s"] = AnsiJson(QString());
    ack["type"] = MSG_VISITOR_ACK;
    ack["code"] = 0;
    ack["sid"] = AnsiJson(sid);
    ack["info"] = AnsiJson(QStringLiteral("消息确认"));
    return WriteJsonBytes(ack);
}

CVisitorMsgCtr* CVisitorMsgCtr::GetInstance() {
    return slot().Get();
}

void CVisitorMsgCtr::ClearChecksumList() {
    SeenMessages().Clear();
    slot().Take().reset();
}

void CVisitorMsgCtr::SetCallback(VisitorEventProc callback) {
    std::lock_guard lock(m_callbackMutex);
    m_callback = std::move(callback);
}

void CVisitorMsgCtr::ParseVisitorMessage(const QByteArray& text) {
    Json::Value root;
    if (!ParseJsonObject(text, root) || !KeysHaveTheirTypes(root))
        return;
    const int type = JsonInt(root, "type");
    const int code = JsonInt(root, "code");
    QString vid = JsonNumberText(root, "vid");
    if (vid.isEmpty())
        vid = QStringLiteral("0"); // an absent number reads as 0
    if (!IsHandledType(type) || code != 0)
        return;
    const QString sid = JsonText(root, "sid");
    if (!m_enabled.load())
        return;

    // Every event that gets this far is acknowledged, repetitions and blocked visitors included, so
    // that the server stops sending it.
    SendMsgConfirm(sid);
    if (IsDuplicateSid(sid))
        return;
    if (type != VISITOR_MSG_REFRESH && IsBlackListed(vid))
        return;

    // Heard of before anything of it is recorded: a departure still waiting for the windows no longer
    // stands, and cannot take away what this event brings.
    if (CVisitorTable* table = CVisitorTable::GetInstance())
        table->NoteHeardOf(vid);

    VisitorEvent event;
    event.code = QString::fromLatin1(EventCodeOf(type));
    event.date = GetDateString();
    const bool stampedOnReceipt = type == VISITOR_MSG_PAGE || type == VISITOR_MSG_CHAT;
    event.time = stampedOnReceipt ? GetTimeString() : JsonText(root, "time");
    event.vid = vid;
    if (type == VISITOR_MSG_CHAT) {
        event.name = JsonText(root, "vName");
    } else if (HaccessCtr* store = HaccessCtr::GetInstance()) {
        if (const auto stored = store->GetVisitor(vid))
            event.name = stored->name;
    }
    event.ip = JsonText(root, "ip");
    event.address = JsonText(root, "address");
    event.count = JsonInt(root, "count");
    event.chatFlag = type == VISITOR_MSG_CHAT ? 1 : 0;
    event.state = JsonInt(root, "state");
    event.visitorValue = JsonInt(root, "vInfo_i");
    event.title = JsonText(root, "title");
    event.url = JsonText(root, "url");
    event.ownUid = m_ownUid.load();
    event.servingUid = JsonInt(root, "uId");
    if (type == VISITOR_MSG_INFO || !StateClearsServingName(event.state))
        event.servingName = JsonText(root, "uName");
    event.text = JsonText(root, "text");
    event.receivedTick = CurrentTickCount();

    switch (type) {
    case VISITOR_MSG_INFO:
    case VISITOR_MSG_REFRESH:
        return OnVisitorInfo(event);
    case VISITOR_MSG_STATE:
        return OnStateChange(event);
    case VISITOR_MSG_CHAT:
        return OnChatMessage(event);
    case VISITOR_MSG_PAGE:
        return OnPageTrack(event);
    default:
        return;
    }
}

void CVisitorMsgCtr::SendMsgConfirm(const QString& sid) {
    SessionInfo& session = Session();
    const QByteArray bytes = BuildVisitorAck(session.orgId.load(), session.uid.load(), sid);
    const QByteArray host = WideToAnsi(session.Text(SessionText::WebAddress));
    if (CUdpEndpoint* endpoint = CUdpEndpoint::GetInstance())
        endpoint->Socket().SendTo(host, bytes, session.webPort.load() & 0xFFFF);
}

int CVisitorMsgCtr::IsDuplicateSid(const QString& sid) {
    return SeenMessages().CheckAndAdd(sid, CurrentTickCount());
}

int CVisitorMsgCtr::IsBlackListed(const QString& vid) {
    return Blacklist().IsBlackListed(vid);
}

void CVisitorMsgCtr::Raise(const VisitorEvent& event) {
    VisitorEventProc callback;
    {
        std::lock_guard lock(m_callbackMutex);
        callback = m_callback;
    }
    if (callback)
        callback(event);
}

// Keeps the visitor in the local store and the visitor table (without telling the windows).
void CVisitorMsgCtr::StoreVisitor(const VisitorEvent& event) {
    stVisitorInfo visitor;
    visitor.theDate = event.date;
    visitor.theTime = event.time;
    visitor.vid = event.vid;
    visitor.name = event.name;
    visitor.ip = event.ip;
    visitor.address = event.address;
    visitor.theCount = event.count;
    visitor.date_time = GetDateTimeString(); // the row's, or the stored row's new time stamp
    StoreInHistory(VisitorWrite{visitor});
    if (CVisitorTable* table = CVisitorTable::GetInstance())
        table->AddOrUpdate(event);
}

void CVisitorMsgCtr::OnVisitorInfo(const VisitorEvent& event) {
    StoreVisitor(event);
    Raise(event);
}

void CVisitorMsgCtr::OnStateChange(const VisitorEvent& event) {
    CVisitorTable* table = CVisitorTable::GetInstance();
    if (!table)
        return; // the services are closing
    // A visitor first heard of by its state change is taken as it comes, and reported once.
    if (!table->Exists(event.vid)) {
        OnVisitorInfo(event);
        return;
    }
    if (!AcceptsStateChange(table->GetState(event.vid), event.state))
        return;
    table->AddOrUpdate(event);
    Raise(event);
}

void CVisitorMsgCtr::OnChatMessage(const VisitorEvent& event) {
    CVisitorTable* table = CVisitorTable::GetInstance();
    if (!table)
        return; // the services are closing
    if (!table->Exists(event.vid))
        StoreVisitor(event); // the line itself is reported below, once
    else
        table->SetState(event.vid, VISITOR_CHATTING);

    const stChatLine line = ChatLineOf(event, event.text, CHAT_LINE_VISITOR);
    VisitorEvent numbered = event;
    if (CChatHistoryStore* history = CChatHistoryStore::GetInstance())
        numbered.historyNo = history->AddLine(line);
    // Acknowledged already: a line the store cannot take now is still shown, and stored later.
    StoreInHistory(ChatLineWrite{line, QString()});
    Raise(numbered);
}

void CVisitorMsgCtr::OnPageTrack(const VisitorEvent& event) {
    stTrackInfo track;
    track.theDate = event.date;
    track.theTime = event.time;
    track.vid = event.vid;
    track.title = event.title;
    track.url = event.url;
    track.theType = 0;
    if (CTrackList* tracks = CTrackList::GetInstance())
        tracks->AddTrack(track);
    StoreInHistory(TrackWrite{track});
    Raise(event);
}

} // namespace velmora
