/*
 * Seals small secrets with libsodium's secretbox under a per-user key kept in a file. userKey
 * reads that key on every call, or makes one by writing it to a private temporary file and linking
 * that file into place, so a concurrent maker's key wins and both processes read the same file.
 * Protect puts a fresh random nonce in front of the sealed bytes and Base64-encodes the whole.
 * Unprotect checks the shape first, then opens the box, and each copy of the key is wiped once
 * used. The text variants carry strings as explicit little-endian UTF-16 bytes.
 */
#include "platform/DataProtector.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora {
namespace {

using Key = std::array<unsigned char, crypto_secretbox_KEYBYTES>;

QString configHome() {
    // The variable counts only when it is set and absolute; otherwise ~/.config is used.
    const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg))
        return xdg;
    return QDir::homePath() + QStringLiteral("/.config");
}

std::optional<Key> readKey(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Reads one byte more than a key, so a file that is too long is refused just like one that is
    // too short.
    const QByteArray bytes = f.read(Key().size() + 1);
    if (bytes.size() != static_cast<qsizetype>(Key().size()))
        return std::nullopt;
    Key key;
    std::copy(bytes.begin(), bytes.end(), key.begin());
    return key;
}

bool writeAll(int fd, const unsigned char* data, size_t size) {
    while (size > 0) {
        // write may store only part of the data; EINTR is retried, and a zero return counts as
        // failure so the loop cannot spin.
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Writes a fresh key into a private temporary file and links it to its name: link() never replaces
// an existing file, so a key made meanwhile by another process wins and is read instead.
std::optional<Key> makeKey(const QString& path) {
    const QString folder = QFileInfo(path).path();
    // mkpath makes any missing parents; the chmod that follows tightens only the last folder.
    if (!QDir().mkpath(folder))
        return std::nullopt;
    ::chmod(QFile::encodeName(folder).constData(), 0700);

    QByteArray tmpl = QFile::encodeName(folder + QStringLiteral("/.user.key.XXXXXX"));
    // mkostemp fills in the XXXXXX of tmpl in place and creates the file exclusively.
    const int fd = ::mkostemp(tmpl.data(), O_CLOEXEC); // mode 0600
    if (fd < 0)
        return std::nullopt;
    Key key;
    randombytes_buf(key.data(), key.size());
    // The key reaches the disk before it gets its public name, so the name never leads to an
    // incomplete key.
    const bool written = writeAll(fd, key.data(), key.size()) && ::fsync(fd) == 0;
    ::close(fd);
    const bool linked = written && ::link(tmpl.constData(), QFile::encodeName(path).constData()) == 0;
    // errno is kept right after link because the unlink and memzero that follow may change it.
    const int linkError = errno;
    ::unlink(tmpl.constData());
    // The key made here is wiped in every case; the one returned is read back from the file, so it
    // is whichever key won the link.
    sodium_memzero(key.data(), key.size());
    if (!linked && linkError != EEXIST)
        return std::nullopt;
    return readKey(path);
}

// The nonce and sealed bytes of a protected value; nothing when the text cannot be one.
std::optional<QByteArray> decodeSealed(const QByteArray& sealedBase64) {
    // Any character outside Base64 fails the decode; anything shorter than nonce plus MAC is
    // refused, while an empty secret, exactly that long, is accepted.
    auto decoded = QByteArray::fromBase64Encoding(sealedBase64, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() <
                        static_cast<qsizetype>(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES))
        return std::nullopt;
    return std::move(decoded.decoded);
}

std::optional<Key> userKey() {
    // Each call initialises libsodium and reads the key file again; an existing file that cannot
    // be read or has the wrong size gives nullopt and is never replaced.
    if (sodium_init() < 0)
        return std::nullopt;
    const QString path = DataProtector::KeyFilePath();
    if (QFileInfo::exists(path))
        return readKey(path);
    return makeKey(path);
}

} // namespace

QString DataProtector::KeyFilePath() {
    return configHome() + QStringLiteral("/velmora/user.key");
}

std::optional<QByteArray> DataProtector::Protect(const QByteArray& plain) {
    std::optional<Key> key = userKey();
    if (!key)
        return std::nullopt;
    QByteArray sealed(
        static_cast<qsizetype>(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) + plain.size(), '\0');
    auto* out = reinterpret_cast<unsigned char*>(sealed.data());
    // A fresh nonce on each call means sealing the same bytes twice gives two different texts.
    randombytes_buf(out, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(out + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(plain.constData()),
                          static_cast<unsigned long long>(plain.size()), out, key->data());
    sodium_memzero(key->data(), key->size());
    return sealed.toBase64();
}

std::optional<QByteArray> DataProtector::Unprotect(const QByteArray& sealedBase64) {
    const auto decoded = decodeSealed(sealedBase64);
    if (!decoded)
        return std::nullopt;
    std::optional<Key> key = userKey();
    if (!key)
        return std::nullopt;
    const auto* in = reinterpret_cast<const unsigned char*>(decoded->constData());
    // decodeSealed guarantees at least nonce plus MAC bytes, so neither this subtraction nor the
    // next can wrap.
    const auto sealedSize = static_cast<unsigned long long>(decoded->size()) - crypto_secretbox_NONCEBYTES;
    QByteArray plain(static_cast<qsizetype>(sealedSize - crypto_secretbox_MACBYTES), '\0');
    // Fails when the MAC does not match, that is when another key sealed the value or a byte was
    // altered.
    const int opened =
        crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()),
                                   in + crypto_secretbox_NONCEBYTES, sealedSize, in, key->data());
    sodium_memzero(key->data(), key->size());
    if (opened != 0)
        return std::nullopt;
    return plain;
}

bool DataProtector::IsSealedForm(const QString& text) {
    // Any non-ASCII character rules the text out before toLatin1 could map it to something else.
    for (const QChar c : text)
        if (c.unicode() > 0x7F)
            return false; // Base64 is ASCII
    return decodeSealed(text.toLatin1()).has_value();
}

std::optional<QString> DataProtector::ProtectText(const QString& text) {
    QByteArray utf16le;
    utf16le.reserve(text.size() * 2);
    for (const QChar c : text) {
        // Low byte first, whatever the host order, so "A" becomes 41 00.
        utf16le.append(static_cast<char>(c.unicode() & 0xFF));
        utf16le.append(static_cast<char>(c.unicode() >> 8));
    }
    const std::optional<QByteArray> sealed = Protect(utf16le);
    if (!sealed)
        return std::nullopt;
    return QString::fromLatin1(*sealed);
}

std::optional<QString> DataProtector::UnprotectText(const QString& sealed) {
    const std::optional<QByteArray> plain = Unprotect(sealed.toLatin1());
    // An odd byte count cannot be UTF-16 units, so it is refused.
    if (!plain || plain->size() % 2 != 0)
        return std::nullopt;
    QString text;
    text.reserve(plain->size() / 2);
    for (qsizetype i = 0; i < plain->size(); i += 2)
        text.append(QChar(static_cast<char16_t>(static_cast<unsigned char>(plain->at(i)) |
                                                (static_cast<unsigned char>(plain->at(i + 1)) << 8))));
    return text;
}

} // namespace velmora
