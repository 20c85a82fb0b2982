#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace velmora {

// Protects small secrets for the signed-in user: a libsodium secretbox under a random per-user key
// kept in $XDG_CONFIG_HOME/velmora/user.key (mode 0600, folder 0700). The key is made on first use;
// the file appears whole or not at all, so two processes starting together end up with one key.
// A protected value is Base64 (standard alphabet, padded) of nonce followed by the sealed bytes.
class DataProtector {
public:
    // $XDG_CONFIG_HOME/velmora/user.key, or ~/.config/velmora/user.key when the variable is unset
    // or not an absolute path.
    static QString KeyFilePath();

    // The sealed form of `plain`; nullopt when no key could be read or made.
    static std::optional<QByteArray> Protect(const QByteArray& plain);
    // The plain bytes; nullopt when `sealed` is not Base64, was sealed under another key or altered.
    static std::optional<QByteArray> Unprotect(const QByteArray& sealed);

    // Whether `text` has the form of a protected value (Base64 of at least a nonce and a seal), whether or
    // not it opens under the present key.
    static bool IsSealedForm(const QString& text);

    // A text is protected as its UTF-16LE characters without terminator.
    static std::optional<QString> ProtectText(const QString& text);
    static std::optional<QString> UnprotectText(const QString& sealed);
};

} // namespace velmora
