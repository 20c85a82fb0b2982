/*
 * Records every call made on the host's window and sign-in interfaces as texts in mutex-guarded
 * logs, so tests can check which calls came, in what order and how often, and can wait for one to
 * arrive. RecordingWindows also scripts message-box answers: queued answers are used first, and a
 * deferred box with nothing queued waits until the test answers it. RecordingSupport forwards each
 * recorded call to a real implementation when one is set. Stranger sends raw UDP datagrams from a
 * socket the test controls.
 */
#pragma once

// Recording stand-ins for the windows and the sign-in files that the connection host drives. They
// record under a std::mutex (no Qt locks), so the host's threads can be checked by ThreadSanitizer.

#include "app/HostWindows.h"
#include "app/SignInSupport.h"

#include "TestSupport.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <arpa/inet.h>
#include <deque>
#include <functional>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace velmora::test {

// Sends datagrams to the client from an address that is neither server, or from a server's address
// through a socket of the test's own.
class Stranger {
public:
    // sin_port stays 0 after the zero-initialisation, so the kernel picks a free port on the given
    // address, and datagrams leave from that address.
    explicit Stranger(const char* address = "127.0.0.3") {
        m_fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = inet_addr(address);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
    }
    ~Stranger() { ::close(m_fd); }
    Stranger(const Stranger&) = delete;
    Stranger& operator=(const Stranger&) = delete;
    // The source is the address bound in the constructor; only the destination port varies per
    // call.
    void Send(const QByteArray& bytes, quint16 port) const {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = inet_addr("127.0.0.1"); // the client listens on every address
        to.sin_port = htons(port);
        ::sendto(m_fd, bytes.constData(), static_cast<size_t>(bytes.size()), 0,
                 reinterpret_cast<sockaddr*>(&to), sizeof to);
    }

private:
    int m_fd = -1;
};

// A log of calls as texts ("SetTrayIcon 144"), in order.
class CallLog {
public:
    void Add(const QString& call) {
        std::lock_guard lock(m_mutex);
        m_calls.push_back(call);
    }
    // Returns a copy taken under the lock, so the caller can iterate while other threads keep
    // adding.
    std::vector<QString> Calls() const {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }
    // Counts exact text matches only: the same call with other arguments gives a different text
    // and does not count.
    size_t Count(const QString& call) const {
        std::lock_guard lock(m_mutex);
        return static_cast<size_t>(std::count(m_calls.begin(), m_calls.end(), call));
    }
    bool Has(const QString& call) const { return Count(call) > 0; }
    // Index of the first call equal to `call`, -1 when none.
    int IndexOf(const QString& call) const {
        std::lock_guard lock(m_mutex);
        const auto it = std::find(m_calls.begin(), m_calls.end(), call);
        return it == m_calls.end() ? -1 : static_cast<int>(it - m_calls.begin());
    }
    // Waits through WaitUntil until at least `count` equal calls are logged, checking Count each
    // time; the default timeout is 8 seconds.
    bool WaitFor(const QString& call, size_t count = 1,
                 std::chrono::milliseconds timeout = std::chrono::milliseconds(8000)) const {
        return WaitUntil([&] { return Count(call) >= count; }, timeout);
    }
    void Clear() {
        std::lock_guard lock(m_mutex);
        m_calls.clear();
    }

private:
    // Mutable so that the const readers can lock it.
    mutable std::mutex m_mutex;
    std::vector<QString> m_calls;
};

// Each override appends one text naming the call and its arguments to `log`; the message-box
// methods also answer from queues, and ShowMainWindow runs the optional hook.
class RecordingWindows : public IHostWindows {
public:
    CallLog log;
    // Returned by every ReadSignInFields call, so the test fills it before the sign-in reads it.
    SignInFields fields;
    // Runs on the calling thread after ShowMainWindow is recorded (set before the sign-in starts).
    std::function<void()> onShowMainWindow;

    // AskNow answers from this queue (OK when empty).
    void QueueAnswerNow(int answer) {
        std::lock_guard lock(m_mutex);
        m_nowAnswers.push_back(answer);
    }
    // AskLater answers at once from this queue; with the queue empty the box stays up until
    // AnswerPending.
    void QueueAnswerLater(int answer) {
        std::lock_guard lock(m_mutex);
        m_laterAnswers.push_back(answer);
    }
    size_t PendingBoxes() const {
        std::lock_guard lock(m_mutex);
        return m_pending.size();
    }
    // Answers the oldest box still up; false when none is.
    bool AnswerPending(int answer) {
        // The callback is taken out under the lock and called after the lock is released. A
        // callback that queues, asks again or answers again re-enters this object and would
        // otherwise block on the non-recursive m_mutex.
        std::function<void(int)> answered;
        {
            std::lock_guard lock(m_mutex);
            if (m_pending.empty())
                return false;
            answered = std::move(m_pending.front());
            m_pending.pop_front();
        }
        answered(answer);
        return true;
    }

    SignInFields ReadSignInFields() override {
        log.Add(QStringLiteral("ReadSignInFields"));
        return fields;
    }
    void ShowSignIn(bool show) override { log.Add(QStringLiteral("ShowSignIn %1").arg(show ? 1 : 0)); }
    void StartConnecting() override { log.Add(QStringLiteral("StartConnecting")); }
    void SetConnectingStatus(int status) override {
        log.Add(QStringLiteral("SetConnectingStatus %1").arg(status));
    }
    void HideConnecting() override { log.Add(QStringLiteral("HideConnecting")); }
    void ShowMainWindow() override {
        log.Add(QStringLiteral("ShowMainWindow"));
        if (onShowMainWindow)
            onShowMainWindow();
    }
    void ActivateMainWindow() override { log.Add(QStringLiteral("ActivateMainWindow")); }
    void HideMainWindow() override { log.Add(QStringLiteral("HideMainWindow")); }
    void SetAgentToolTip(const QString& tip) override { log.Add(QStringLiteral("SetAgentToolTip ") + tip); }
    void SetStatusLine(const QString& text) override { log.Add(QStringLiteral("SetStatusLine ") + text); }
    void SetStatusLabel(const QString& text) override { log.Add(QStringLiteral("SetStatusLabel ") + text); }
    void PostClose() override { log.Add(QStringLiteral("PostClose")); }
    void EndMainDialog() override { log.Add(QStringLiteral("EndMainDialog")); }
    void AddTrayIcon(const QString& tip, int iconId) override {
        log.Add(QStringLiteral("AddTrayIcon %1 %2").arg(tip).arg(iconId));
    }
    void RemoveTrayIcon() override { log.Add(QStringLiteral("RemoveTrayIcon")); }
    void SetTrayIcon(int iconId) override { log.Add(QStringLiteral("SetTrayIcon %1").arg(iconId)); }
    void SetTrayTip(const QString& tip) override { log.Add(QStringLiteral("SetTrayTip ") + tip); }
    void StartTrayFlashing() override { log.Add(QStringLiteral("StartTrayFlashing")); }
    // Logs text, caption and style separated by '|'; each queued answer serves exactly one box,
    // oldest first.
    int AskNow(const HostMessageBox& box) override {
        log.Add(QStringLiteral("AskNow %1|%2|%3").arg(box.text, box.caption).arg(box.style));
        // The log has its own mutex, so the call is logged before m_mutex is taken, and the two
        // locks are never held together.
        std::lock_guard lock(m_mutex);
        if (m_nowAnswers.empty())
            return HostMessageBox::kAnswerOk;
        const int answer = m_nowAnswers.front();
        m_nowAnswers.pop_front();
        return answer;
    }
    // With an answer queued, the callback runs at once on the caller's thread, after the lock is
    // released. Otherwise it is parked in m_pending, and AskLater returns with the box still
    // unanswered.
    void AskLater(const HostMessageBox& box, std::function<void(int)> answered) override {
        log.Add(QStringLiteral("AskLater %1|%2|%3").arg(box.text, box.caption).arg(box.style));
        int answer = 0;
        {
            std::lock_guard lock(m_mutex);
            if (m_laterAnswers.empty()) {
                m_pending.push_back(std::move(answered));
                return;
            }
            answer = m_laterAnswers.front();
            m_laterAnswers.pop_front();
        }
        // Outside the lock for the same reason as in AnswerPending.
        answered(answer);
    }
    void ShowMessageLater(const HostMessageBox& box) override {
        log.Add(QStringLiteral("ShowMessageLater %1|%2|%3").arg(box.text, box.caption).arg(box.style));
    }
    void ShowTyping(const QString& vid, const QString& text) override {
        log.Add(QStringLiteral("ShowTyping %1 %2").arg(vid, text));
    }
    void ClearLeaveMessages() override { log.Add(QStringLiteral("ClearLeaveMessages")); }
    void OnQueuedMessage(const stResendNotice& notice) override {
        // The two-argument arg fills %1 and %2 in one pass, so a code containing "%2" is not
        // replaced by the vid.
        log.Add(QStringLiteral("OnQueuedMessage %1 %2").arg(notice.code, notice.vid));
    }
    void OnVisitorEvent(const VisitorEvent& event) override {
        log.Add(QStringLiteral("OnVisitorEvent %1 %2").arg(event.code, event.vid));
    }
    void OnConversationEvent(const stVisitorNotice& notice) override {
        log.Add(QStringLiteral("OnConversationEvent %1 %2").arg(notice.code, notice.text));
    }
    // A null row logs just the name and the trailing space.
    void OnAccessResult(VisitorRecord* row) override {
        log.Add(QStringLiteral("OnAccessResult ") + (row ? row->code : QString()));
    }
    void OnHistoryLine(const stChatLine& line) override {
        log.Add(QStringLiteral("OnHistoryLine ") + line.theText);
    }
    void OnLeaveMessageRow(const stLeaveMsg& row) override {
        // Code and name fill %1 and %2 in one pass; statu then fills %3.
        log.Add(QStringLiteral("OnLeaveMessageRow %1 %2 %3").arg(row.code, row.name).arg(row.statu));
    }

private:
    mutable std::mutex m_mutex;
    // Answers for AskNow, oldest first.
    std::deque<int> m_nowAnswers;
    // Answers for AskLater; a box is parked only once this queue is empty.
    std::deque<int> m_laterAnswers;
    // Callbacks of deferred boxes still up, answered oldest first by AnswerPending.
    std::deque<std::function<void(int)>> m_pending;
};

// Records each call, then hands it to the program's own sign-in files when `real` is set.
class RecordingSupport : public ISignInSupport {
public:
    // Kept apart from RecordingWindows' log, so call order can be compared only within each log.
    CallLog log;
    ISignInSupport* real = nullptr;
    // Returned by ReadLocalVersion when `real` is null.
    int localVersion = 3; // without `real`

    bool HoldLockFile(const QString& path) override {
        log.Add(QStringLiteral("HoldLockFile ") + path);
        // Without `real` the lock file is always granted.
        return real ? real->HoldLockFile(path) : true;
    }
    void ReleaseLockFile() override {
        log.Add(QStringLiteral("ReleaseLockFile"));
        if (real)
            real->ReleaseLockFile();
    }
    void RunEncrypt() override {
        log.Add(QStringLiteral("RunEncrypt"));
        if (real)
            real->RunEncrypt();
    }
    void WriteLoginXml(const QString& orgIdText, const QString& agentNumber, const QString& password,
                       bool remember, bool autoSignIn) override {
        // Logs every argument, the password included, with both flags written as 1 or 0.
        log.Add(QStringLiteral("WriteLoginXml %1 %2 %3 %4 %5")
                    .arg(orgIdText, agentNumber, password)
                    .arg(remember ? 1 : 0)
                    .arg(autoSignIn ? 1 : 0));
        if (real)
            real->WriteLoginXml(orgIdText, agentNumber, password, remember, autoSignIn);
    }
    // Unlike the other calls, not logged.
    int ReadLocalVersion() override { return real ? real->ReadLocalVersion() : localVersion; }
    void CheckVersion(int serverVersion, const QString& url, const QString& fileList) override {
        log.Add(QStringLiteral("CheckVersion %1 %2 %3").arg(serverVersion).arg(url, fileList));
        if (real)
            real->CheckVersion(serverVersion, url, fileList);
    }
    void RestartProgram() override {
        log.Add(QStringLiteral("RestartProgram"));
        if (real)
            real->RestartProgram();
    }
};

} // namespace velmora::test
