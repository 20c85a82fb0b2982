#pragma once

// Header-only and QtCore-only, so the whole-program bench can use it without the test support library.

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QString>

namespace velmora::test {

// Copies every file under `from` to the same relative place under `to`, creating folders as needed;
// false at the first file that cannot be copied (an existing target counts as one).
inline bool CopyTree(const QString& from, const QString& to) {
    QDir().mkpath(to);
    QDirIterator it(from, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString target = to + file.mid(from.size());
        QDir().mkpath(QFileInfo(target).path());
        if (!QFile::copy(file, target))
            return false;
    }
    return true;
}

} // namespace velmora::test
