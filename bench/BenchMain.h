#pragma once

// The main of the benchmark programs: the benchmark library's flags, and
//   --store_dir=DIR   store files are made in new folders under DIR (the system's temporary folder by
//                     default; /dev/shm is a RAM disk);
//   --visitors=N      the number of visitors a benchmark works with (its own default when absent).

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <vector>

namespace velmora::bench {

struct Flags {
    QString storeDir = QDir::tempPath();
    int visitors = 0; // 0: the benchmark's default
};

inline Flags& TheFlags() {
    static Flags flags;
    return flags;
}

// A pattern for QTemporaryDir: a new folder named after `name` under the chosen folder.
inline QString StoreFolderPattern(const char* name) {
    return QDir(TheFlags().storeDir).filePath(QLatin1String(name) + QStringLiteral("-XXXXXX"));
}

inline int RunBenchmarks(int argc, char** argv) {
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (i > 0 && arg.startsWith("--store_dir="))
            TheFlags().storeDir = QFile::decodeName(arg.mid(12));
        else if (i > 0 && arg.startsWith("--visitors="))
            TheFlags().visitors = std::max(1, arg.mid(11).toInt());
        else
            rest.push_back(argv[i]);
    }
    int count = static_cast<int>(rest.size());
    benchmark::Initialize(&count, rest.data());
    if (benchmark::ReportUnrecognizedArguments(count, rest.data()))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace velmora::bench

#define VELMORA_BENCHMARK_MAIN()                                                                             \
    int main(int argc, char** argv) {                                                                        \
        return velmora::bench::RunBenchmarks(argc, argv);                                                    \
    }
