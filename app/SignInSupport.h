#pragma once

#include <QString>

namespace velmora {

// The sign-in files and outside programs that the connection host drives: the per-agent lock file,
// the remembered sign-in, the "encrypt" and restart programs and the version check. The program wires
// in the real ones; tests record.
//
// Every method may be called on the sign-on thread, the receive thread or the user-interface thread,
// never twice at once; none may wait for the user-interface thread.
class ISignInSupport {
public:
    virtual ~ISignInSupport() = default;

    // Opens the account's lock file (AccountLock::PathsFor) and holds it exclusively while signed in;
    // false when it could not be had (the session goes on without it).
    virtual bool HoldLockFile(const QString& path) = 0;
    // Lets the lock file go (nothing when none is held).
    virtual void ReleaseLockFile() = 0;
    // Starts "encrypt" from the executable's folder without waiting for it; nothing when it is missing.
    virtual void RunEncrypt() = 0;
    // Saves the remembered sign-in ("xml/login.xml").
    virtual void WriteLoginXml(const QString& orgIdText, const QString& agentNumber, const QString& password,
                               bool remember, bool autoSignIn) = 0;
    // The local version number that the sign-in message carries.
    virtual int ReadLocalVersion() = 0;
    // Compares the server's version with the local one and starts the update when they differ.
    virtual void CheckVersion(int serverVersion, const QString& url, const QString& fileList) = 0;
    // Starts this program anew (its own executable) through the outside-program seam.
    virtual void RestartProgram() = 0;
};

} // namespace velmora
