#pragma once

#include <QString>

namespace velmora {

// The folder of the running executable, without a trailing slash (from /proc/self/exe).
QString GetModuleDir();
// The process's current directory, without a trailing slash.
QString GetCurrentDir();
// The executable's own path (used to start the program anew).
QString GetModulePath();

// Tests point both folders somewhere of their own; an empty text removes the override.
void SetModuleDirOverride(const QString& dir);
void SetCurrentDirOverride(const QString& dir);

// Whether `name` names a file right inside a folder: not empty, no "\\", "/" or ":", and not "." or "..".
bool IsPlainFileName(const QString& name);

// Joins a folder and a relative name with one slash; Windows backslashes in `name` become slashes.
QString JoinPath(const QString& dir, const QString& name);

} // namespace velmora
