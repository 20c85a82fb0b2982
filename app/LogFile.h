#pragma once

#include <QString>
#include <atomic>
#include <memory>
#include <mutex>

namespace velmora {

// The program's log: "Log.txt" in the folder "Log" under the executable's folder. The folder is
// never created; while it is missing nothing is logged. Lines end in CR LF.
class CLogFile {
public:
    static CLogFile* GetInstance();
    // Deletes the process-wide log (shutdown); a later GetInstance makes a new one.
    static void DeleteInstance();

    // Enables the log and sets its path under the executable's folder.
    void Init();
    // Formats one line (at most 2999 bytes, ANSI) and appends it. Returns 0 when the path is empty,
    // the format is missing or the file cannot be opened; 1 when written or when not enabled.
    int Write(const char* format, ...) __attribute__((format(printf, 2, 3)));

    void SetTimeStampFlag(bool on) { m_timeStamp = on ? 1 : 0; }
    QString Path() const;

    static constexpr int kBufferSize = 3000;

private:
    mutable std::mutex m_mutex;
    QString m_path;
    std::atomic<int> m_enabled{0};
    std::atomic<int> m_timeStamp{0};
};

} // namespace velmora
