/*
 * Runs test code in a forked child after first changing the child's surroundings: a file size
 * limit, a private tmpfs mount or an unprivileged user. Every forking function goes through
 * RunInChild, which runs a setup step in the child, exits with that step's code when it is nonzero
 * and with the body's result otherwise, while the parent waits for that exit status.
 * FileSizeLimitScope instead changes this process itself and puts back the saved limit and SIGXFSZ
 * handler in its destructor.
 */
#include "FaultInjection.h"

#include <QFile>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace velmora::test {
namespace {

// The exit code of a tmpfs setup that failed; RunOnSmallTmpfs turns any child result equal to it
// into nullopt.
constexpr int kCannotMount = 125;
constexpr uid_t kNobody = 65534;

int RunInChild(const std::function<int()>& setUp, const std::function<int()>& body) {
    const pid_t pid = ::fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        const int ready = setUp();
        ::_exit(ready != 0 ? ready : body());
    }
    int status = 0;
    // Retries the wait while a signal interrupts it.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal, such as a crash inside the body, gives -1 instead of an exit
    // code.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool WriteProcFile(const char* path, const QByteArray& text) {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, text.constData(), static_cast<size_t>(text.size())) == text.size();
    ::close(fd);
    return ok;
}

// A mount namespace of the child's own; without root, inside a user namespace that maps this user.
bool EnterPrivateMounts() {
    // Under root only a mount namespace is needed; if that unshare fails, the user-namespace path
    // below is tried.
    if (::geteuid() == 0 && ::unshare(CLONE_NEWNS) == 0)
        return true;
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    // The order is required: setgroups must be set to deny before an unprivileged process may
    // write gid_map. Each map makes the caller's own id root inside the namespace, e.g. "0 1000 1"
    // for user 1000.
    return ::unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0 && WriteProcFile("/proc/self/setgroups", "deny") &&
           WriteProcFile("/proc/self/uid_map", "0 " + QByteArray::number(uid) + " 1") &&
           WriteProcFile("/proc/self/gid_map", "0 " + QByteArray::number(gid) + " 1");
}

} // namespace

int RunWithFileSizeLimit(long maxBytes, const std::function<int()>& body) {
    return RunInChild(
        [maxBytes] {
            // A write past the limit then fails with EFBIG instead of killing the child.
            std::signal(SIGXFSZ, SIG_IGN);
            // The soft and hard limits are both set, so the body cannot raise the limit again. A
            // failed setrlimit exits with 126 before the body runs.
            const rlimit limit{static_cast<rlim_t>(maxBytes), static_cast<rlim_t>(maxBytes)};
            return ::setrlimit(RLIMIT_FSIZE, &limit) == 0 ? 0 : 126;
        },
        body);
}

FileSizeLimitScope::FileSizeLimitScope(long maxBytes) {
    m_handler = std::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &m_before);
    // Only the soft limit is lowered; the old hard limit is kept, so the destructor can restore
    // the earlier soft limit without privileges.
    const rlimit limit{static_cast<rlim_t>(maxBytes), m_before.rlim_max};
    ::setrlimit(RLIMIT_FSIZE, &limit);
}

FileSizeLimitScope::~FileSizeLimitScope() {
    ::setrlimit(RLIMIT_FSIZE, &m_before);
    std::signal(SIGXFSZ, m_handler);
}

std::optional<int> RunOnSmallTmpfs(const QString& folder, long sizeBytes, const std::function<int()>& body) {
    const QByteArray target = QFile::encodeName(folder);
    const QByteArray options = "size=" + QByteArray::number(static_cast<qlonglong>(sizeBytes));
    const int result = RunInChild(
        [&] {
            // Making the whole tree private first keeps the new tmpfs from spreading back to the
            // parent's mounts.
            if (!EnterPrivateMounts() || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                ::mount("velmora-test", target.constData(), "tmpfs", 0, options.constData()) != 0)
                return kCannotMount;
            return 0;
        },
        body);
    if (result == kCannotMount)
        return std::nullopt;
    return result;
}

uid_t OtherUid() {
    return ::geteuid() == 0 ? kNobody : ::geteuid();
}

int RunAsOtherUser(const std::function<int()>& body) {
    return RunInChild(
        [] {
            if (::geteuid() != 0)
                return 0;
            // Supplementary groups are dropped first and the group is set before the user, because
            // after setuid the process may no longer change its groups.
            return ::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0 ? 0 : 126;
        },
        body);
}

} // namespace velmora::test
