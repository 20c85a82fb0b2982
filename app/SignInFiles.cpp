/*
 * Implements the sign-in support by handing each call on to the remembered-login, version and
 * restart helpers. Only the account lock file keeps state here, and a mutex guards it.
 */
#include "app/SignInFiles.h"

#include "app/LoginXml.h"
#include "app/VersionCheck.h"
#include "platform/OutsideProgram.h"

namespace velmora {

bool SignInFiles::HoldLockFile(const QString& path) {
    std::lock_guard lock(m_mutex);
    // Any file already held is let go first, so at most one lock file is ever held. An empty path
    // then returns false with nothing held.
    m_lock.Release();
    return !path.isEmpty() && m_lock.Hold(path);
}

void SignInFiles::ReleaseLockFile() {
    std::lock_guard lock(m_mutex);
    m_lock.Release();
}

void SignInFiles::RunEncrypt() {
    LoginXml::RunEncrypt();
}

void SignInFiles::WriteLoginXml(const QString& orgIdText, const QString& agentNumber, const QString& password,
                                bool remember, bool autoSignIn) {
    // The two flags become the 1/0 integers that the remembered-login record stores.
    LoginXml::Write(RememberedLogin{orgIdText, agentNumber, password, remember ? 1 : 0, autoSignIn ? 1 : 0});
}

int SignInFiles::ReadLocalVersion() {
    return static_cast<int>(version::ReadLocalVersion());
}

void SignInFiles::CheckVersion(int serverVersion, const QString& url, const QString& fileList) {
    version::CheckForUpdate(serverVersion, url, fileList);
}

void SignInFiles::RestartProgram() {
    RestartOwnExecutable();
}

} // namespace velmora
