#include "src/GroupVisitorState.h"

#include <mutex>

namespace velmora {

namespace {

std::mutex g_sourceLock;
std::function<int(const QString&)> g_source;

int VisitorTableState(const QString& /*vid*/) {
    return -1;
}

} // namespace

int GroupVisitorState(const QString& vid) {
    std::function<int(const QString&)> source;
    {
        std::lock_guard lock(g_sourceLock);
        source = g_source;
    }
    return source ? source(vid) : VisitorTableState(vid);
}

void SetGroupVisitorStateForTesting(std::function<int(const QString&)> source) {
    std::lock_guard lock(g_sourceLock);
    g_source = std::move(source);
}

} // namespace velmora
