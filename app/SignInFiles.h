#pragma once

#include "app/AccountLock.h"
#include "app/SignInSupport.h"

#include <mutex>

namespace velmora {

// The program's sign-in files and outside programs behind the connection host: the account lock
// file, the remembered sign-in, "encrypt", the version check and the restart of the executable.
class SignInFiles : public ISignInSupport {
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
    std::mutex m_mutex; // guards the lock file
    AccountLock m_lock;
};

} // namespace velmora
