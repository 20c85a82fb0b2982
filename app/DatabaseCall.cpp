#include "app/DatabaseCall.h"

#include "data/DbOperator.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace velmora {

namespace {

constexpr std::chrono::milliseconds kStopPoll{10};

std::atomic<int> g_running{0};

// Shared by the caller and the call's thread, whichever lets go last.
struct CallState {
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
};

void RunWhole(CDbOperator& db, const std::function<void(CDbOperator&)>& call) {
    try {
        call(db);
    } catch (...) {
        // Out of memory in the call: it reports nothing, as a failed database call does.
    }
}

} // namespace

bool RunDatabaseCall(std::shared_ptr<CDbOperator> db, std::function<void(CDbOperator&)> call,
                     CancelEvent& stop) {
    if (!db || stop.IsSet())
        return false;
    auto state = std::make_shared<CallState>();
    ++g_running;
    try {
        std::thread([db, call, state]() mutable {
            RunWhole(*db, call);
            {
                std::lock_guard lock(state->mutex);
                state->done = true;
            }
            state->ended.notify_all();
            // Everything the call owns goes before the thread counts as ended.
            call = nullptr;
            db.reset();
            state.reset();
            --g_running;
        }).detach();
    } catch (const std::system_error&) {
        --g_running;
        RunWhole(*db, call);
        return true;
    }
    std::unique_lock lock(state->mutex);
    while (!state->ended.wait_for(lock, kStopPoll, [&] { return state->done; })) {
        if (stop.IsSet())
            return false;
    }
    return true;
}

int RunningDatabaseCalls() {
    return g_running.load();
}

} // namespace velmora
