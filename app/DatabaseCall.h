#pragma once

#include "app/WorkerThread.h"

#include <functional>
#include <memory>

namespace velmora {

class CDbOperator;

// Runs one call of the organisation database on a thread of its own, so that the caller can stop
// waiting for a driver that never returns (a connect to a server that accepts and never answers holds
// its thread for the whole login timeout, and nothing can cancel it). The thread shares the ownership
// of the operator and of whatever `call` captures: nothing it uses is freed under it. A thread left
// behind ends by itself when the driver returns.
//
// Returns true when `call` ran to its end (its results may then be read), false when `stop` was set
// first. Without a thread to be had, `call` runs on the calling thread.
bool RunDatabaseCall(std::shared_ptr<CDbOperator> db, std::function<void(CDbOperator&)> call,
                     CancelEvent& stop);

// The threads of such calls that have not ended yet. The process ends without joining them.
int RunningDatabaseCalls();

} // namespace velmora
