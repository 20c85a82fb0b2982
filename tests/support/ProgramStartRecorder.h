/*
 * Helpers for tests of program starts: MakeScript writes an executable shell script, and
 * StartRecorder replaces the program starter with one that records each requested start for as
 * long as the recorder lives.
 */
#pragma once

#include "platform/OutsideProgram.h"

#include "TestSupport.h"

#include <QFile>

#include <mutex>
#include <vector>

namespace velmora::test {

// An executable shell script.
inline void MakeScript(const QString& path, const QByteArray& body = "exit 0\n") {
    WriteAll(path, "#!/bin/sh\n" + body);
    QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner);
}

// Records the starts the outside-program seam would make.
class StartRecorder {
public:
    StartRecorder() {
        SetProgramStarterForTesting([this](const ProgramStart& s) {
            // Starts() copies under the same lock, so a reader never sees the vector while a start
            // is being added.
            std::lock_guard lock(m_mutex);
            m_starts.push_back(s);
        });
    }
    // Clears the starter, so that no later call reaches this destroyed recorder through the
    // captured pointer.
    ~StartRecorder() { SetProgramStarterForTesting({}); }
    std::vector<ProgramStart> Starts() const {
        std::lock_guard lock(m_mutex);
        return m_starts;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<ProgramStart> m_starts;
};

} // namespace velmora::test
