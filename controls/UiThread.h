#pragma once

#include <QObject>
#include <functional>

namespace velmora {

// Hands `fn` to the thread that owns `context` (the UI thread for every window; the application
// object when `context` is null) and returns at once. Calls handed over from one thread run in the
// order they were made, each one whole. A call whose context is destroyed before it runs is dropped.
// Give the call copies of what it needs: the caller's data may be gone when it runs.
void RunOnUiThread(QObject* context, std::function<void()> fn);

// Whether the calling thread is the UI thread.
bool IsUiThread();

} // namespace velmora
