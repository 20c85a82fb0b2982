#pragma once

#include <QString>
#include <functional>
#include <optional>
#include <sys/resource.h>
#include <sys/types.h>

namespace velmora::test {

// Faults that no permission can give a test that may run as root. Each runs `body` in a forked child
// and returns what it returned (0..255), or -1 when the child did not end normally. The child has
// only the calling thread: `body` does plain work and reports through its result, not through gtest.

// A child whose files may not grow beyond `maxBytes`: a write past that fails with EFBIG, as on a
// full disk (SIGXFSZ is ignored, so the write reports the error instead of ending the child).
int RunWithFileSizeLimit(long maxBytes, const std::function<int()>& body);

// The same limit on this process for the scope's lifetime, for window tests that cannot fork (a child
// would share the display connection). Keep the scope to the one call under test: every file write of
// the process fails meanwhile.
class FileSizeLimitScope {
public:
    explicit FileSizeLimitScope(long maxBytes);
    ~FileSizeLimitScope();
    FileSizeLimitScope(const FileSizeLimitScope&) = delete;
    FileSizeLimitScope& operator=(const FileSizeLimitScope&) = delete;

private:
    rlimit m_before{};
    void (*m_handler)(int) = nullptr;
};

// A child that sees a fresh tmpfs of `sizeBytes` at `folder` (in a mount namespace of its own, through a
// user namespace without root). nullopt when this machine lets no test mount one.
std::optional<int> RunOnSmallTmpfs(const QString& folder, long sizeBytes, const std::function<int()>& body);

// The user another user's child runs as: nobody (65534) under root, this user otherwise.
uid_t OtherUid();
// A child running as OtherUid(): under root the permissions of files and folders bind it as they bind
// an ordinary user.
int RunAsOtherUser(const std::function<int()>& body);

} // namespace velmora::test
