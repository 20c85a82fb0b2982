#include "app/AccountLock.h"

#include "platform/Paths.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora {
namespace {

QByteArray nativePath(const QString& path) {
    return QFile::encodeName(path);
}

// The lock file and its folder are the agent's alone: a file others may open could be locked by them,
// refusing the agent's own sign-in.
constexpr mode_t kFileMode = 0600;
constexpr mode_t kFolderMode = 0700;

int openFile(const QString& path, int flags) {
    int fd;
    do {
        fd = ::open(nativePath(path).constData(), flags | O_CLOEXEC, kFileMode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

int lockFile(int fd, int operation) {
    int rc;
    do {
        rc = ::flock(fd, operation | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    return rc;
}

} // namespace

bool AccountLock::IsPlainComponent(const QString& name) {
    return name.isEmpty() || IsPlainFileName(name);
}

std::optional<AccountLock::Paths> AccountLock::PathsFor(const QString& orgId, const QString& agentNo) {
    if (!IsPlainComponent(orgId) || !IsPlainComponent(agentNo))
        return std::nullopt;
    Paths paths;
    paths.folder = JoinPath(GetModuleDir(), QStringLiteral("s_org/org") + orgId);
    paths.file = paths.folder + u'/' + agentNo + QStringLiteral(".ini");
    return paths;
}

int AccountLock::Probe(const QString& file, int* error) {
    const auto unavailable = [error](int number) {
        if (error)
            *error = number;
        return kUnavailable;
    };
    const int fd = openFile(file, O_RDONLY);
    if (fd < 0)
        return errno == ENOENT ? kMissing : unavailable(errno);
    const int rc = lockFile(fd, LOCK_SH);
    const int lockError = errno;
    ::close(fd); // closing drops the shared lock
    if (rc == 0)
        return kFree;
    return lockError == EWOULDBLOCK ? kHeld : unavailable(lockError);
}

void AccountLock::Create(const QString& folder, const QString& file) {
    int fd = openFile(file, O_RDWR);
    if (fd < 0)
        fd = openFile(file, O_WRONLY | O_CREAT);
    if (fd < 0) {
        ::mkdir(nativePath(folder).constData(), kFolderMode);
        fd = openFile(file, O_WRONLY | O_CREAT);
    }
    if (fd >= 0)
        ::close(fd);
}

AccountLock::~AccountLock() {
    Release();
}

bool AccountLock::Hold(const QString& file) {
    Release();
    const int fd = openFile(file, O_RDWR | O_CREAT);
    if (fd < 0)
        return false;
    if (lockFile(fd, LOCK_EX) != 0) {
        ::close(fd);
        return false;
    }
    // The content is never used; emptying it keeps the file as a fresh open for writing leaves it. A
    // file made before it was created for the agent alone becomes so. Failures are no reason to give up.
    [[maybe_unused]] const int truncated = ::ftruncate(fd, 0);
    [[maybe_unused]] const int narrowed = ::fchmod(fd, kFileMode);
    m_fd = fd;
    return true;
}

void AccountLock::Release() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

} // namespace velmora
