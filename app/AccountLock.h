#pragma once

#include <QString>
#include <optional>

namespace velmora {

// The per-agent lock file <executable's folder>/s_org/org<organisation id>/<agent number>.ini. It
// keeps one account from being signed in twice on one machine: the signed-in instance holds an
// exclusive lock on it; the sign-in window probes it with a shared lock first.
class AccountLock {
public:
    // Error numbers of a probe.
    static constexpr int kFree = 0;    // the file exists and nobody holds it
    static constexpr int kMissing = 2; // the file or its folder does not exist
    static constexpr int kHeld = 13;   // another holder has it: "已经登录了相同账号!"
    // The file cannot be opened or locked for another reason (a folder this user may not read, a
    // name too long); never an error number, so an EACCES is not taken for a held lock.
    static constexpr int kUnavailable = -1;

    struct Paths {
        QString folder;
        QString file;
    };
    // The folder and file for an account; nullopt when either value is not a plain file-name
    // component (it holds "\", "/" or ":", or is "." or "..").
    static std::optional<Paths> PathsFor(const QString& orgId, const QString& agentNo);
    static bool IsPlainComponent(const QString& name);

    // Opens the file for reading with a shared lock and closes it again: kFree, kMissing, kHeld (only
    // when another holder's lock refuses the shared one) or kUnavailable, with the error number of
    // the failed open or lock in `error` when given.
    static int Probe(const QString& file, int* error = nullptr);
    // Makes sure the file exists: creates it (mode 0600), and the folder one level deep when needed
    // (mode 0700). Failures are ignored (the sign-in goes on without a lock file).
    static void Create(const QString& folder, const QString& file);

    AccountLock() = default;
    ~AccountLock();
    AccountLock(const AccountLock&) = delete;
    AccountLock& operator=(const AccountLock&) = delete;

    // Opens the file read-write (created when missing, emptied and made the owner's alone once
    // locked) and holds an exclusive lock on it until Release. False, holding nothing, when it cannot be
    // opened or another holds it. The descriptor is not inherited by programs this process starts.
    bool Hold(const QString& file);
    void Release();
    bool IsHeld() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

} // namespace velmora
