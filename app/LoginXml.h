#pragma once

#include <QString>
#include <chrono>
#include <optional>

namespace velmora {

// The remembered sign-in of xml/login.xml.
struct RememberedLogin {
    QString orgId;
    QString agentNo;
    QString password; // the plain password (empty when none was remembered)
    int remember = 0;
    int autoLogin = 0;
};

// Reads and writes the remembered sign-in: one root element "default" with the attributes "orgid",
// "username", "passwd" (the password protected for this user, Base64; empty unless remembered),
// "re_passwd" and "auto". Reads and writes are serialised by a lock of their own, so the sign-on
// thread's write and a window's read never overlap. Widget-free: runs on any thread.
class LoginXml {
public:
    // The wait after the first run of the outside program "encrypt" before the file is touched.
    static constexpr std::chrono::milliseconds kEncryptWait{1000};

    // <executable's folder>/xml/login.xml
    static QString Path();

    // nullopt when the file cannot be read, is not a document with exactly one root element, or has
    // no top-level "default". A "passwd" in the protected form that does not unprotect (its key is gone)
    // reads as no password; any other "passwd" that does not unprotect is itself taken as the password.
    static std::optional<RememberedLogin> Read();

    // Stores the values (the password protected; "passwd" empty when `remember` is 0). A file that
    // does not load is left unchanged (false). A file whose single root is not "default" gets a
    // fresh "default" in place of that root. Written in the encoding the file was read in.
    static bool Write(const RememberedLogin& login);

    // Starts "encrypt xml/login.xml 1 xml/tmp.xml" from the executable's folder; nothing waits for it.
    static void RunEncrypt();
};

} // namespace velmora
