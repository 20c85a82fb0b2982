#include "platform/SafeFile.h"

#include <QFile>
#include <QRandomGenerator>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora {
namespace {

// The kernel's own limit on links met while resolving one path.
constexpr int kMaxLinks = 40;

bool writeAll(int fd, const char* data, qsizetype size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= n;
    }
    return true;
}

// The folder part of a path ("." for a bare name).
QByteArray folderOf(const QByteArray& path) {
    const qsizetype slash = path.lastIndexOf('/');
    return slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : path.left(slash);
}

// `target` with `suffix` added; the file name is shortened as far as needed (on a character boundary)
// for the temporary name to fit the file system's limit on names.
QByteArray temporaryName(const QByteArray& target, const QByteArray& suffix) {
    const qsizetype slash = target.lastIndexOf('/');
    QByteArray name = target.mid(slash + 1);
    const long limit = ::pathconf(folderOf(target).constData(), _PC_NAME_MAX);
    const qsizetype room = (limit > 0 ? limit : NAME_MAX) - suffix.size();
    if (name.size() > room) {
        name.truncate(std::max<qsizetype>(room, 0));
        while (!name.isEmpty() && (static_cast<unsigned char>(name.back()) & 0xC0) == 0x80)
            name.chop(1); // a continuation byte of a character that was cut
        if (!name.isEmpty() && static_cast<unsigned char>(name.back()) >= 0xC0)
            name.chop(1); // the lead byte of that character
    }
    return target.left(slash + 1) + name + suffix;
}

// A new file beside `target`, opened write-only; -1 when none can be made. An existing target lends
// its mode (set before any byte is written); a new one gets the mode a plain create would give.
int createTemporary(const QByteArray& target, const struct stat* existing, QByteArray& name) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = temporaryName(target, ".tmp" + QByteArray::number(QRandomGenerator::global()->generate(), 36));
        const int fd =
            ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, existing ? 0600 : 0666);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd >= 0 && existing && ::fchmod(fd, existing->st_mode & 07777) != 0) {
            ::close(fd);
            ::unlink(name.constData());
            return -1;
        }
        return fd;
    }
    return -1;
}

// Links are followed: the file they lead to is replaced and the links stay. A relative target counts
// from the folder the link physically sits in, which differs from the folder it was reached through
// once a folder on the way is itself a link. Nothing when the links loop or one cannot be read.
std::optional<QByteArray> followLinks(QByteArray path) {
    for (int depth = 0; depth < kMaxLinks; ++depth) {
        struct stat status {};
        if (::lstat(path.constData(), &status) != 0 || !S_ISLNK(status.st_mode))
            return path; // a new file, a plain one, or one the write itself will fail on
        QByteArray target(PATH_MAX, Qt::Uninitialized);
        const ssize_t length =
            ::readlink(path.constData(), target.data(), static_cast<size_t>(target.size()));
        if (length <= 0 || length >= target.size())
            return std::nullopt;
        target.truncate(length);
        if (target.startsWith('/')) {
            path = target;
            continue;
        }
        char physical[PATH_MAX];
        if (::realpath(folderOf(path).constData(), physical) == nullptr)
            return std::nullopt;
        path = QByteArray(physical) + '/' + target;
    }
    return std::nullopt;
}

} // namespace

bool WriteFileAtomically(const QString& path, const QByteArray& bytes) {
    const std::optional<QByteArray> resolved = followLinks(QFile::encodeName(path));
    if (!resolved)
        return false;
    const QByteArray& target = *resolved;
    struct stat existing {};
    const bool exists = ::stat(target.constData(), &existing) == 0;
    // The rename would put a file in place of a folder, device or pipe of that name, or replace a file
    // that may not be written in place.
    if (exists && (!S_ISREG(existing.st_mode) || ::access(target.constData(), W_OK) != 0))
        return false;

    QByteArray temporary;
    const int fd = createTemporary(target, exists ? &existing : nullptr, temporary);
    if (fd < 0)
        return false;
    // Every step counts: a full disk may show only at the sync, and a close can report a lost write.
    bool written = writeAll(fd, bytes.constData(), bytes.size()) && ::fsync(fd) == 0;
    written = ::close(fd) == 0 && written;
    if (!written || ::rename(temporary.constData(), target.constData()) != 0) {
        ::unlink(temporary.constData());
        return false;
    }
    // The new name reaches the disk with the folder; a failure here leaves a complete file, old or new.
    const int folder = ::open(folderOf(target).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return true;
}

} // namespace velmora
