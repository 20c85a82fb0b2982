/*
 * Starts outside programs detached, but only after checking that the path is an executable file.
 * While a test hook is set under the mutex, the hook receives the start instead of the system.
 */
#include "platform/OutsideProgram.h"

#include "platform/Paths.h"

#include <QFileInfo>
#include <QProcess>
#include <mutex>

namespace velmora {
namespace {

struct Starter {
    std::mutex mutex;
    std::function<void(const ProgramStart&)> testing;
};

Starter& starter() {
    static Starter s;
    return s;
}

void start(const ProgramStart& what) {
    const QFileInfo info(what.program);
    // This check comes before the hook, so tests see only starts that would really happen.
    if (!info.isFile() || !info.isExecutable())
        return;
    {
        // The lock is held while the hook runs, so the hook must not call
        // SetProgramStarterForTesting, since std::mutex does not allow locking it again.
        std::lock_guard lock(starter().mutex);
        if (starter().testing) {
            starter().testing(what);
            return;
        }
    }
    QProcess::startDetached(what.program, what.arguments, what.workingDirectory);
}

} // namespace

void StartModuleProgram(const QString& name, const QStringList& arguments) {
    const QString dir = GetModuleDir();
    start({JoinPath(dir, name), arguments, dir});
}

void RestartOwnExecutable() {
    start({GetModulePath(), {}, GetModuleDir()});
}

void SetProgramStarterForTesting(std::function<void(const ProgramStart&)> testingStarter) {
    std::lock_guard lock(starter().mutex);
    starter().testing = std::move(testingStarter);
}

} // namespace velmora
