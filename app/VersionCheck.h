#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <utility>
#include <vector>

namespace velmora {

// The client's version in xml/Version.xml (ORDER > INFO > VERSION) and the update hand-over to the
// outside updater "Upgrade": the update address goes to ORDER > INFO > URL, the files to replace to
// COVER elements (attributes "file", "path") under the root "item" of xml/VersionFile.xml.
namespace version {

// The local version, read like the C library's wcstoul in base 10 (leading blanks, optional sign,
// digits up to the first non-digit; saturates at 4294967295). 0 when the file, INFO, VERSION or the
// number is missing.
std::uint32_t ReadLocalVersion();

// Removes every COVER of VersionFile.xml (nothing written when the file does not load).
void ClearUpdateFiles();
// Adds one COVER for each file/path pair of the "#"-separated list (nothing written when the file
// does not load).
void WriteUpdateFiles(const QString& list);
// Sets the text of ORDER > INFO > URL in Version.xml (nothing written when the file does not load).
void WriteUpdateUrl(const QString& url);

// The file/path pairs of a list: pieces split at "#"; a pair starts at each non-empty piece and takes
// the piece after it as its path ("" when there is none); an empty name piece ends the list.
std::vector<std::pair<QString, QString>> SplitUpdateList(const QString& list);
// False when the list holds a control character anywhere, or a name or path of the list is absolute or
// climbs out with a ".." component (after "\" becomes "/"): such a list would have the updater write
// outside the program folder.
bool IsUpdateListSafe(const QString& list);

// The version check after a completed sign-in: when the server's version differs from the local one
// (higher or lower), writes the update list and address and starts "Upgrade" from the executable's
// folder. A list that is not safe refuses the whole update. True when an update was handed over.
bool CheckForUpdate(int serverVersion, const QString& url, const QString& list);

} // namespace version
} // namespace velmora
