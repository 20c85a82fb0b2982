#pragma once

#include "app/NetCtr.h"
#include "app/Records.h"
#include "app/ResendQueue.h"
#include "app/VisitorEvent.h"
#include "app/VisitorTable.h"
#include "data/DbOperator.h"

#include <QString>
#include <functional>

namespace velmora {

// Tray icons of the connection states.
enum TrayIconId {
    TRAY_ICON_ONLINE = 128,
    TRAY_ICON_AWAY = 143,
    TRAY_ICON_OFFLINE = 144,
};

// A message box the connection host asks the agent. `style` and the answers carry the window kit's
// values (controls/MessageBox.h: MbOk 0x00, MbOkCancel 0x01, MbIconWarning 0x30; IdOk 1, IdCancel 2);
// an empty caption stands for the application's name.
struct HostMessageBox {
    static constexpr int kOk = 0x00;
    static constexpr int kOkCancel = 0x01;
    static constexpr int kExclamation = 0x30;
    static constexpr int kAnswerOk = 1;
    static constexpr int kAnswerCancel = 2;

    QString text;
    QString caption;
    int style = kOk;
};

// What the sign-in window holds as the agent typed it, copied once when the sign-in starts.
struct SignInFields {
    QString orgIdText;
    QString agentNumber;
    QString password;
    QString imsHost;       // [ims] address as the window holds it: dotted or a host name
    QString imsPortText;   // read base 10
    bool remember = false; // "re_passwd" of the remembered sign-in
    bool autoSignIn = false;
};

// The windows as the connection host sees them. The main window implements it; tests record it.
//
// Threads: "UI" methods are called on the user-interface thread only and may act at once. "Any"
// methods are also called on worker threads (sign-on, receive, watchdog, re-registration, resend,
// visitor watchdog): each must carry its work whole to the user-interface thread (a queued call with
// copies of the arguments), keep the order of the calls made from one thread, and return without
// waiting for that thread. None is called with a lock of the host held.
class IHostWindows {
public:
    virtual ~IHostWindows() = default;

    // --- Sign-in and connecting windows ---
    // UI. The sign-in window's fields as typed (read once per start of a sign-in).
    virtual SignInFields ReadSignInFields() = 0;
    // Any. Shows (true) or hides (false) the sign-in window.
    virtual void ShowSignIn(bool show) = 0;
    // UI. Hides the connecting window, repaints it with status 0, centres it on the screen (size kept)
    // and shows it.
    virtual void StartConnecting() = 0;
    // Any. Repaints the connecting window with this status (1 hides it; 2..7 leave it as it is).
    virtual void SetConnectingStatus(int status) = 0;
    // Any. Hides the connecting window.
    virtual void HideConnecting() = 0;

    // --- Main window ---
    // Any. Removes the tool-window style, makes the main window 980 x 600, centres and shows it.
    virtual void ShowMainWindow() = 0;
    // Any. Brings the main window to the foreground and gives it the focus.
    virtual void ActivateMainWindow() = 0;
    // Any. Hides the main window.
    virtual void HideMainWindow() = 0;
    // Any. Sets the tool tip of the agent's name control (1033).
    virtual void SetAgentToolTip(const QString& tip) = 0;
    // Any. Sets the status line (1132): "状态:通信正常" or "状态:通信失败".
    virtual void SetStatusLine(const QString& text) = 0;
    // Any. Sets the status text beside the nickname ("[在线]", "[离开]", "[离线]") and repaints the
    // header.
    virtual void SetStatusLabel(const QString& text) = 0;
    // Any. Hands a close of the main window to the user-interface thread: there it calls the host's
    // OnClose, as WM_CLOSE would.
    virtual void PostClose() = 0;
    // UI. The main dialog ends (the host has stopped and released every service before): the UI
    // thread's loop ends, and no window work queued before runs any more.
    virtual void EndMainDialog() = 0;

    // --- Tray ---
    // Any. Adds the tray icon with this tip and icon.
    virtual void AddTrayIcon(const QString& tip, int iconId) = 0;
    // Any. Removes the tray icon.
    virtual void RemoveTrayIcon() = 0;
    // Any. Stops any flashing, then shows this icon.
    virtual void SetTrayIcon(int iconId) = 0;
    // Any. Sets the tray tip.
    virtual void SetTrayTip(const QString& tip) = 0;
    // Any. Starts the main window's timer 1 (10 ms), which starts the tray flashing.
    virtual void StartTrayFlashing() = 0;

    // --- Message boxes ---
    // UI. Shows the box modally and returns the answer.
    virtual int AskNow(const HostMessageBox& box) = 0;
    // Any, called on worker threads. Shows the box on the user-interface thread and returns at once;
    // `answered` is called once with the answer (on any thread). The host waits for it with no lock
    // held, and stops waiting when it closes: a late answer is harmless.
    virtual void AskLater(const HostMessageBox& box, std::function<void(int answer)> answered) = 0;
    // Any. Shows the box on the user-interface thread without waiting for it: nothing is asked, and no
    // thread waits for the agent to close it.
    virtual void ShowMessageLater(const HostMessageBox& box) = 0;

    // --- Pages ---
    // Any (receive thread). The conversation panel shows that this visitor is typing this text.
    virtual void ShowTyping(const QString& vid, const QString& text) = 0;
    // Any (sign-on thread). Empties the left-message page's list and sets its row counter to 0.
    virtual void ClearLeaveMessages() = 0;

    // --- The services' callbacks, handed on ---
    // Any (resend thread). Every notice but "0x0001" (send now), which the host sends itself.
    virtual void OnQueuedMessage(const stResendNotice& notice) = 0;
    // Any (receive thread, inside the decoder). One decoded visitor event.
    virtual void OnVisitorEvent(const VisitorEvent& event) = 0;
    // Any (visitor watchdog thread). The visitor table's idle notices.
    virtual void OnConversationEvent(const stVisitorNotice& notice) = 0;
    // UI, synchronous, called with the local store's lock held: one result row of a reader.
    virtual void OnAccessResult(VisitorRecord* row) = 0;
    // UI, synchronous, called with the chat-history store's lock held: one replayed line.
    virtual void OnHistoryLine(const stChatLine& line) = 0;
    // Any (the sign-on thread at sign-in, the user-interface thread when the page asks): one left
    // message.
    virtual void OnLeaveMessageRow(const stLeaveMsg& row) = 0;
};

} // namespace velmora
