#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <QtGlobal>

namespace velmora::test {

// Points XDG_CONFIG_HOME (where the per-user protection key lives) at a folder of the test's own for
// the scope's lifetime, so tests never read or make the real user's key.
class UserKeyScope {
public:
    UserKeyScope()
        : m_previous(qgetenv("XDG_CONFIG_HOME")),
          m_hadPrevious(qEnvironmentVariableIsSet("XDG_CONFIG_HOME")) {
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir.path()));
    }
    ~UserKeyScope() {
        if (m_hadPrevious)
            qputenv("XDG_CONFIG_HOME", m_previous);
        else
            qunsetenv("XDG_CONFIG_HOME");
    }
    UserKeyScope(const UserKeyScope&) = delete;
    UserKeyScope& operator=(const UserKeyScope&) = delete;

    QString Path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    QByteArray m_previous;
    bool m_hadPrevious;
};

} // namespace velmora::test
