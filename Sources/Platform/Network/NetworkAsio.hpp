#pragma once

// Inside the network layer only: the Asio engine behind a context and the strand
// behind a queue, shared by the queues' implementation (NetworkQueue.cpp) and the
// TCP connections' and listeners' (Tcp.cpp). Asio is slow to compile: nothing
// else includes it.

#include "Platform/Network/NetworkQueue.hpp"

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/strand.hpp>

#include <memory>
#include <mutex>
#include <utility>

namespace quandrel::platform {

struct NetworkContext::Core {
    // 1 for an engine run by one thread: asio then wakes no other to take over the poll.
    explicit Core(int concurrencyHint = ASIO_CONCURRENCY_HINT_DEFAULT) : io(concurrencyHint) {}
    asio::io_context io;
    asio::executor_work_guard<asio::io_context::executor_type> work{asio::make_work_guard(io)};
    std::mutex mutex;
    bool stopped = false; // guarded by `mutex`; no job is posted afterwards
};

struct NetworkQueue::Native {
    std::shared_ptr<NetworkContext::Core> core; // declared first: outlives the strand
    asio::strand<asio::io_context::executor_type> strand;

    // Posts the job, or drops it and answers false once the context has stopped
    // (a job left in a stopped engine would never run nor be freed).
    template <class Job> bool post(Job&& job) {
        std::lock_guard lock(core->mutex);
        if (core->stopped) {
            return false;
        }
        asio::post(strand, std::forward<Job>(job));
        return true;
    }
};

} // namespace quandrel::platform
