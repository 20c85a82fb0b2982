#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

// Shared by the fuzz targets: a scratch folder for the process, file helpers and a property check
// that stops the run with a message (libFuzzer then saves the input that broke it).
namespace velmora::fuzz {

inline QTemporaryDir& Scratch() {
    static QTemporaryDir dir;
    return dir;
}

inline QString ScratchFile(const QString& name) {
    return QDir(Scratch().path()).filePath(name);
}

inline QByteArray ReadFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write the scratch file %s\n", qPrintable(path));
        std::abort();
    }
}

[[noreturn]] inline void Fail(const char* property) {
    std::fprintf(stderr, "property failed: %s\n", property);
    std::abort();
}

#define FUZZ_CHECK(condition)                                                                                \
    do {                                                                                                     \
        if (!(condition))                                                                                    \
            ::velmora::fuzz::Fail(#condition);                                                               \
    } while (0)

// Splits an input into a selector byte and the rest.
struct Input {
    Input(const uint8_t* data, size_t size)
        : selector(size ? data[0] : 0),
          rest(size ? QByteArray(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1))
                    : QByteArray()) {}
    uint8_t selector;
    QByteArray rest;
};

} // namespace velmora::fuzz
