#include "app/LogFile.h"

#include "app/Clock.h"
#include "app/ServiceSlot.h"
#include "platform/Paths.h"

#include <QFile>
#include <cstdarg>
#include <cstdio>

namespace velmora {
namespace {
ServiceSlot<CLogFile>& slot() {
    static ServiceSlot<CLogFile> instance;
    return instance;
}
} // namespace

CLogFile* CLogFile::GetInstance() {
    return slot().Get();
}

void CLogFile::DeleteInstance() {
    slot().Take().reset();
}

void CLogFile::Init() {
    std::lock_guard lock(m_mutex);
    m_path = JoinPath(GetModuleDir(), QStringLiteral("Log/Log.txt"));
    m_enabled = 1;
}

QString CLogFile::Path() const {
    std::lock_guard lock(m_mutex);
    return m_path;
}

int CLogFile::Write(const char* format, ...) {
    std::lock_guard lock(m_mutex);
    if (m_path.isEmpty())
        return 0;
    if (!m_enabled)
        return 1;
    if (!format)
        return 0;

    char buffer[kBufferSize];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);

    // Append only to an existing folder: QFile would not create it, and neither do we.
    QFile file(m_path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return 0;
    QByteArray line;
    if (m_timeStamp)
        line = CurrentClock().LocalNow().toString(QStringLiteral("MM/dd/yyyy HH:mm:ss:")).toLatin1();
    line.append(buffer);
    line.append('\n');
    // The file is written as the platform's text mode writes it: every line feed becomes CR LF.
    line.replace("\n", "\r\n");
    file.write(line);
    file.close();
    return 1;
}

} // namespace velmora
