#pragma once

#include <QString>
#include <QStringList>
#include <functional>

namespace velmora {

// One start of an outside program: absolute path, arguments and working directory.
struct ProgramStart {
    QString program;
    QStringList arguments;
    QString workingDirectory;
};

// Starts `name` from the executable's folder (by absolute path, never through a search path or the
// current directory, where a planted program would run), with that folder as working directory.
// Nothing happens when no such executable file exists. Nothing waits for the program; the result of
// the start is not reported. Safe to call from any thread.
void StartModuleProgram(const QString& name, const QStringList& arguments = {});

// Starts the program's own executable anew, from the executable's folder.
void RestartOwnExecutable();

// Tests: while set, a start that would happen is handed to `starter` instead of the system; an
// empty function restores real starts.
void SetProgramStarterForTesting(std::function<void(const ProgramStart&)> starter);

} // namespace velmora
