#pragma once

#include <chrono>

namespace quandrel::platform {

// For the end of the process: the global pool's idle workers leave at once, and the
// caller waits up to `wait` for the busy ones to finish their jobs and leave. Every
// worker that left is joined, so its thread-exit cleanup has run. True when no worker
// is left. Jobs submitted meanwhile still run.
bool finishGlobalWork(std::chrono::milliseconds wait);

} // namespace quandrel::platform
