#include "platform/SafeFile.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora {
namespace {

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

// A new file beside `target`, opened write-only; -1 when none can be made. An existing target lends
// its mode (set before any byte is written); a new one gets the mode a plain create would give.
int createTemporary(const QByteArray& target, const struct stat* existing, QByteArray& name) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = target + ".tmp" + QByteArray::number(QRandomGenerator::global()->generate(), 36);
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

// Links are followed: the file they lead to is replaced and the links stay.
QString followLinks(const QString& path) {
    QFileInfo info(path);
    for (int depth = 0; depth < 40 && info.isSymLink(); ++depth)
        info.setFile(info.symLinkTarget());
    return info.filePath();
}

} // namespace

bool WriteFileAtomically(const QString& path, const QByteArray& bytes) {
    const QString resolved = followLinks(path);
    const QByteArray target = QFile::encodeName(resolved);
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
    const int folder = ::open(QFile::encodeName(QFileInfo(resolved).absolutePath()).constData(),
                              O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return true;
}

} // namespace velmora
