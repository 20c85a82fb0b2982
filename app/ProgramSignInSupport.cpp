/*
 * Implements the sign-in support interface for the running program by passing each call on to the
 * account lock, the login XML code, the version check or the restart helper. The lock member is
 * its only state.
 */
#include "app/ProgramSignInSupport.h"

#include "app/LoginXml.h"
#include "app/VersionCheck.h"
#include "platform/OutsideProgram.h"

namespace velmora {

bool ProgramSignInSupport::HoldLockFile(const QString& path) {
    return m_lock.Hold(path);
}

void ProgramSignInSupport::ReleaseLockFile() {
    m_lock.Release();
}

void ProgramSignInSupport::RunEncrypt() {
    LoginXml::RunEncrypt();
}

void ProgramSignInSupport::WriteLoginXml(const QString& orgIdText, const QString& agentNumber,
                                         const QString& password, bool remember, bool autoSignIn) {
    RememberedLogin login;
    login.orgId = orgIdText;
    login.agentNo = agentNumber;
    login.password = password;
    // The remembered login keeps both flags as the integers 1 or 0, not as bools.
    login.remember = remember ? 1 : 0;
    login.autoLogin = autoSignIn ? 1 : 0;
    LoginXml::Write(login);
}

int ProgramSignInSupport::ReadLocalVersion() {
    return static_cast<int>(version::ReadLocalVersion());
}

void ProgramSignInSupport::CheckVersion(int serverVersion, const QString& url, const QString& fileList) {
    version::CheckForUpdate(serverVersion, url, fileList);
}

void ProgramSignInSupport::RestartProgram() {
    RestartOwnExecutable();
}

} // namespace velmora
