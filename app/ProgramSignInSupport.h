#pragma once

#include "app/AccountLock.h"
#include "app/SignInSupport.h"

namespace velmora {

// The sign-in files and outside programs of the running program: the per-agent lock file, the
// remembered sign-in, "encrypt", the version check and the restart.
class ProgramSignInSupport : public ISignInSupport {
public:
    bool HoldLockFile(const QString& path) override;
    void ReleaseLockFile() override;
    void RunEncrypt() override;
    void WriteLoginXml(const QString& orgIdText, const QString& agentNumber, const QString& password,
                       bool remember, bool autoSignIn) override;
    int ReadLocalVersion() override;
    void CheckVersion(int serverVersion, const QString& url, const QString& fileList) override;
    void RestartProgram() override;

private:
    AccountLock m_lock;
};

} // namespace velmora
