/*
 * Forks a child that takes an AccountLock on a file and keeps it until the parent lets it go, so a
 * test can meet a lock held by another process. Two pipes order the steps: the constructor blocks
 * until the child reports on `ready` whether it got the lock, and Stop closes `release` and reaps
 * the child.
 */
#pragma once

#include "app/AccountLock.h"

#include <QString>
#include <sys/wait.h>
#include <unistd.h>

namespace velmora::test {

// Another process that holds an account's lock until the test lets it go.
class HolderProcess {
public:
    explicit HolderProcess(const QString& file) {
        int ready[2], release[2];
        if (::pipe(ready) != 0 || ::pipe(release) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(ready[0]);
            ::close(release[1]);
            AccountLock lock;
            const char held = lock.Hold(file) ? 'y' : 'n';
            [[maybe_unused]] const ssize_t w = ::write(ready[1], &held, 1);
            char c;
            // read returns end of file once every write end is closed, which includes the parent
            // process ending.
            [[maybe_unused]] const ssize_t r = ::read(release[0], &c, 1); // until the parent closes
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        m_release = release[1];
        char held = 'n';
        // A child that ends before writing makes this read return 0, so Held() stays false.
        m_held = ::read(ready[0], &held, 1) == 1 && held == 'y';
        ::close(ready[0]);
    }
    ~HolderProcess() { Stop(); }
    bool Held() const { return m_held; }
    void Stop() {
        if (m_release >= 0)
            ::close(m_release);
        m_release = -1;
        if (m_pid > 0) {
            int status = 0;
            ::waitpid(m_pid, &status, 0);
        }
        m_pid = -1;
    }

private:
    pid_t m_pid = -1;
    int m_release = -1;
    bool m_held = false;
};

} // namespace velmora::test
