// The one translation unit that sees Asio: contexts, queues, timers, TCP
// connections and listeners. Asio is slow to compile, so it stays here.

#include "Platform/Dispatch/CallOutsideLock.hpp"
#include "Platform/Network/BufferPool.hpp"
#include "Platform/Network/NetworkQueue.hpp"
#include "Platform/Network/TcpConnection.hpp"
#include "Platform/Network/TcpListener.hpp"
#include "Platform/SystemLog/SystemLog.hpp"

#include <asio/bind_executor.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/write.hpp>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <future>
#include <mutex>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <span>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace quandrel::platform {

using asio::ip::tcp;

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

namespace {

constexpr auto waitingRetryInterval = std::chrono::seconds(1);
constexpr auto acceptRetryInterval = std::chrono::milliseconds(100);
constexpr std::size_t maximumWriteBatchCount = 64;
constexpr std::size_t maximumWriteBatchBytes = 1 << 20;

void logFault(const std::string& message) {
    SystemLog("com.vornik.quandrel.apple", "network").fault(message);
}

void runWorker(const std::shared_ptr<NetworkContext::Core>& core) {
    for (;;) {
        try {
            core->io.run();
            return;
        } catch (const std::exception& error) {
            // A job must not throw; keep the worker alive for every other queue.
            logFault(std::string("A network job threw: ") + error.what());
        } catch (...) {
            logFault("A network job threw an unknown exception");
        }
    }
}

// The threads of the engines made for one queue each. They end on their own once
// their work does, and are joined later (a finished one when the next starts); at
// exit the process stops those still running and joins them, so that none is still
// ending (its thread-local state still held) when the libraries it used are torn
// down. A thread that does not end within a few seconds is left as it is.
class OwnEngines {
public:
    static OwnEngines& instance() {
        // Never destroyed: a thread that outlasts the wait at exit still finds it.
        static OwnEngines* const engines = [] {
            auto* made = new OwnEngines;
            std::atexit([] { instance().stopAndJoin(); });
            return made;
        }();
        return *engines;
    }

    void run(std::shared_ptr<NetworkContext::Core> core) {
        std::vector<std::thread> finished;
        {
            std::lock_guard lock(mutex_);
            takeFinishedLocked(finished);
            const auto id = nextID_++;
            std::weak_ptr<NetworkContext::Core> weak = core;
            std::thread thread([this, core = std::move(core), id]() mutable {
                runWorker(core);
                core.reset(); // the engine goes with its thread when nothing else holds it
                std::lock_guard lock(mutex_);
                for (auto& engine : engines_) {
                    engine.finished = engine.finished || engine.id == id;
                }
                ended_.notify_all();
            });
            engines_.push_back(Engine{id, std::move(weak), std::move(thread), false});
        }
        for (auto& thread : finished) {
            thread.join(); // returned from its work: only its exit is left
        }
    }

private:
    struct Engine {
        std::uint64_t id = 0;
        std::weak_ptr<NetworkContext::Core> core;
        std::thread thread;
        bool finished = false;
    };

    OwnEngines() = default;

    void takeFinishedLocked(std::vector<std::thread>& into) {
        for (auto& engine : engines_) {
            if (engine.finished) {
                into.push_back(std::move(engine.thread));
            }
        }
        std::erase_if(engines_, [](const Engine& engine) { return engine.finished; });
    }

    void stopAndJoin() {
        if (::getpid() != process_) {
            return; // a forked child: the threads were its parent's
        }
        std::vector<std::thread> finished;
        {
            std::unique_lock lock(mutex_);
            for (const auto& engine : engines_) {
                if (const auto core = engine.core.lock()) {
                    {
                        std::lock_guard stopping(core->mutex);
                        core->stopped = true;
                    }
                    core->io.stop();
                }
            }
            ended_.wait_for(lock, std::chrono::seconds(5), [&] {
                return std::all_of(engines_.begin(), engines_.end(),
                                   [](const Engine& engine) { return engine.finished; });
            });
            takeFinishedLocked(finished);
            for (auto& engine : engines_) {
                engine.thread.detach(); // stuck in a job: left to the process's end
            }
            engines_.clear();
        }
        for (auto& thread : finished) {
            thread.join();
        }
    }

    const pid_t process_ = ::getpid();
    std::mutex mutex_;
    std::condition_variable ended_;
    std::vector<Engine> engines_;
    std::uint64_t nextID_ = 0;
};

NetworkError errorFrom(const asio::error_code& code) {
    if (code.category() == asio::error::get_netdb_category()) {
        switch (code.value()) {
        case asio::error::host_not_found_try_again:
            return NetworkError::dns(EAI_AGAIN);
        case asio::error::no_recovery:
            return NetworkError::dns(EAI_FAIL);
        case asio::error::no_data:
            return NetworkError::dns(EAI_NODATA);
        default:
            return NetworkError::dns(EAI_NONAME);
        }
    }
    if (code.category() == asio::error::get_addrinfo_category()) {
        return NetworkError::dns(code.value() == asio::error::service_not_found ? EAI_SERVICE : EAI_SOCKTYPE);
    }
    if (code.category() == asio::error::get_misc_category()) {
        return NetworkError::posix(code == asio::error::eof ? ECONNRESET : EIO);
    }
    return NetworkError::fromErrno(code.value());
}

// Errors after which a connection attempt waits and retries rather than fails:
// the peer or the path may come back.
bool isTransient(const NetworkError& error) {
    switch (error.kind) {
    case NetworkError::Case::dns:
        return true;
    case NetworkError::Case::denied:
        return false;
    case NetworkError::Case::posix:
        break;
    }
    switch (error.code) {
    case ECONNREFUSED:
    case ENETUNREACH:
    case EHOSTUNREACH:
    case ETIMEDOUT:
    case ENETDOWN:
    case EHOSTDOWN:
    case ENODEV:
    case ENONET:
    case EADDRNOTAVAIL:
    case ECONNRESET:
    case ECONNABORTED:
        return true;
    default:
        return false;
    }
}

std::optional<NetworkError> setIntOption(int fd, int level, int name, int value) {
    if (setsockopt(fd, level, name, &value, sizeof value) != 0) {
        return NetworkError::fromErrno(errno);
    }
    return std::nullopt;
}

std::optional<NetworkError> bindToInterface(int fd, const std::string& name) {
    // The kernel truncates a long name, which could pick another interface.
    if (name.empty() || name.size() >= IFNAMSIZ || name.find('\0') != std::string::npos) {
        return NetworkError::posix(EINVAL);
    }
    if (setsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, name.data(), static_cast<socklen_t>(name.size())) != 0) {
        return NetworkError::fromErrno(errno);
    }
    return std::nullopt;
}

std::optional<NetworkError> applyKeepAlive(int fd, const TcpParameters& parameters) {
    if (!parameters.keepAlive) {
        return std::nullopt;
    }
    const auto& keepAlive = *parameters.keepAlive;
    // Probes stop while sent data waits for its acknowledgement: the same time then
    // bounds that wait, so a lost link fails the connection whatever is in flight,
    // not after the many minutes of retransmission.
    const int giveUpMilliseconds =
        (keepAlive.idleSeconds + keepAlive.intervalSeconds * keepAlive.count) * 1000;
    struct Option {
        int level;
        int name;
        int value;
    };
    const Option options[] = {{SOL_SOCKET, SO_KEEPALIVE, 1},
                              {IPPROTO_TCP, TCP_KEEPIDLE, keepAlive.idleSeconds},
                              {IPPROTO_TCP, TCP_KEEPINTVL, keepAlive.intervalSeconds},
                              {IPPROTO_TCP, TCP_KEEPCNT, keepAlive.count},
                              {IPPROTO_TCP, TCP_USER_TIMEOUT, giveUpMilliseconds}};
    for (const auto& option : options) {
        if (auto error = setIntOption(fd, option.level, option.name, option.value)) {
            return error;
        }
    }
    return std::nullopt;
}

HostPortEndpoint hostPortOf(const tcp::endpoint& endpoint) {
    return HostPortEndpoint{endpoint.address().to_string(), endpoint.port()};
}

} // namespace

// ---------------------------------------------------------------------------
// Context, queue, timer

NetworkContext::NetworkContext(std::size_t threadCount)
    : core_(std::make_shared<Core>(threadCount <= 1 ? 1 : ASIO_CONCURRENCY_HINT_DEFAULT)) {
    threadCount = std::max<std::size_t>(1, threadCount);
    for (std::size_t i = 0; i < threadCount; ++i) {
        threads_.emplace_back([core = core_] { runWorker(core); });
    }
}

NetworkContext::~NetworkContext() {
    core_->work.reset();
    core_->io.stop();
    bool onWorker = false;
    for (auto& thread : threads_) {
        if (thread.get_id() == std::this_thread::get_id()) {
            onWorker = true;
            thread.detach(); // destroyed by one of its own jobs; the thread holds the core
        } else {
            thread.join();
        }
    }
    {
        std::lock_guard lock(core_->mutex);
        core_->stopped = true;
    }
    if (onWorker) {
        return;
    }
    // Posted jobs may hold what they close strongly; run them rather than leave
    // them to cycle through the engine that owns them.
    core_->io.restart();
    try {
        core_->io.poll();
    } catch (...) {
        logFault("A network job threw while its context stopped");
    }
}

NetworkContext& NetworkContext::shared() {
    static NetworkContext context(std::clamp<std::size_t>(std::thread::hardware_concurrency(), 2, 4));
    return context;
}

NetworkQueue::NetworkQueue(std::string label, const std::shared_ptr<NetworkContext::Core>& core)
    : label_(std::move(label)), native_(new Native{core, asio::make_strand(core->io)}) {}

NetworkQueue::~NetworkQueue() {
    if (ownsEngine_) {
        // Its thread runs what is still under way (the closes its connections
        // began, timers already set), then ends and frees the engine.
        native_->core->work.reset();
    }
}

std::shared_ptr<NetworkQueue> NetworkQueue::make(std::string label) {
    return make(std::move(label), NetworkContext::shared());
}

std::shared_ptr<NetworkQueue> NetworkQueue::make(std::string label, NetworkContext& context) {
    return std::shared_ptr<NetworkQueue>(new NetworkQueue(std::move(label), context.core()));
}

std::shared_ptr<NetworkQueue> NetworkQueue::makeOnOwnThread(std::string label) {
    auto core = std::make_shared<NetworkContext::Core>(1);
    std::shared_ptr<NetworkQueue> queue(new NetworkQueue(std::move(label), core));
    queue->ownsEngine_ = true;
    // Never joined by an owner: no destructor waits for a job that waits for that owner.
    OwnEngines::instance().run(std::move(core));
    return queue;
}

void NetworkQueue::async(std::function<void()> work) {
    if (work) {
        native_->post(std::move(work));
    }
}

void NetworkQueue::sync(const std::function<void()>& work) {
    if (isCurrent()) {
        work();
        return;
    }
    std::promise<void> done;
    async([&] {
        try {
            work();
            done.set_value();
        } catch (...) {
            done.set_exception(std::current_exception());
        }
    });
    done.get_future().get();
}

bool NetworkQueue::isCurrent() const {
    return native_->strand.running_in_this_thread();
}

struct Timer::State {
    std::mutex mutex;
    bool done = false; // fired or cancelled
    std::function<void()> handler;
    std::weak_ptr<NetworkQueue> queue;
    std::weak_ptr<asio::steady_timer> timer;
};

Timer Timer::schedule(const std::shared_ptr<NetworkQueue>& queue, std::chrono::steady_clock::duration delay,
                      std::function<void()> handler) {
    auto state = std::make_shared<State>();
    state->handler = std::move(handler);
    state->queue = queue;
    auto timer = std::make_shared<asio::steady_timer>(queue->native().core->io);
    timer->expires_after(std::max(delay, std::chrono::steady_clock::duration::zero()));
    state->timer = timer;
    // The wait owns the Asio timer; the handle sees it only weakly, so a handle
    // outliving the context never touches it.
    timer->async_wait(asio::bind_executor(queue->native().strand, [state, timer](const asio::error_code&) {
        std::function<void()> run;
        {
            std::lock_guard lock(state->mutex);
            if (state->done) {
                return;
            }
            state->done = true;
            run = std::move(state->handler);
        }
        if (run) {
            run();
        }
    }));
    return Timer(std::move(state));
}

void Timer::cancel() const {
    if (!state_) {
        return;
    }
    std::function<void()> dropped;
    std::shared_ptr<NetworkQueue> queue;
    std::weak_ptr<asio::steady_timer> timer;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->done) {
            return;
        }
        state_->done = true;
        dropped = std::move(state_->handler);
        queue = state_->queue.lock();
        timer = state_->timer;
    }
    if (queue) {
        // Frees the wait now rather than at its deadline.
        queue->async([timer] {
            if (auto live = timer.lock()) {
                live->cancel();
            }
        });
    }
}

bool Timer::isScheduled() const {
    if (!state_) {
        return false;
    }
    std::lock_guard lock(state_->mutex);
    return !state_->done;
}

std::chrono::steady_clock::duration durationFromSeconds(double seconds) {
    if (!(seconds > 0)) {
        return std::chrono::steady_clock::duration::zero();
    }
    if (seconds >= 1e9) {
        return std::chrono::steady_clock::duration::max();
    }
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(seconds));
}

// ---------------------------------------------------------------------------
// TcpConnection

std::string_view toString(ConnectionState::Kind kind) {
    switch (kind) {
    case ConnectionState::Kind::setup:
        return "setup";
    case ConnectionState::Kind::preparing:
        return "preparing";
    case ConnectionState::Kind::waiting:
        return "waiting";
    case ConnectionState::Kind::ready:
        return "ready";
    case ConnectionState::Kind::failed:
        return "failed";
    case ConnectionState::Kind::cancelled:
        return "cancelled";
    }
    return "setup";
}

struct TcpConnection::Impl : std::enable_shared_from_this<TcpConnection::Impl> {
    struct PendingSend {
        Bytes content;
        SendCompletion completion;
    };
    struct PendingReceive {
        std::size_t minimum = 1;
        std::size_t maximum = 1;
        ReceiveCompletion completion; // one of the two
        InPlaceReceiveCompletion inPlace;
    };

    Impl(NetworkEndpoint endpoint, TcpParameters parameters, std::shared_ptr<NetworkQueue> queue,
         bool accepted)
        : endpoint(std::move(endpoint)), parameters(std::move(parameters)), accepted(accepted),
          queue_(std::move(queue)), socket(queue_->native().core->io) {}

    // Closing first takes the socket out of the engine, so no read or write under
    // way still touches the buffers below as they go.
    ~Impl() {
        asio::error_code ignored;
        socket.close(ignored);
    }

    const NetworkEndpoint endpoint;
    const TcpParameters parameters;
    const bool accepted;

    // Guarded by `mutex`; callbacks are copied out and called after unlocking.
    mutable std::mutex mutex;
    std::shared_ptr<NetworkQueue> queue_; // fixed once started
    ConnectionState state;
    bool started = false;
    bool cancelRequested = false;
    bool cancelDelivered = false;
    StateHandler stateHandler;
    std::deque<PendingSend> sends;
    std::size_t queuedBytes = 0; // handed to send() and not yet written
    std::deque<PendingReceive> receives;
    Bytes returned; // handed back by returnReceived(), delivered before the socket's bytes
    std::optional<NetworkError> failure;
    bool endOfStream = false;
    std::optional<HostPortEndpoint> local;
    std::optional<HostPortEndpoint> remote;
    // The queue is draining `sends` (a pump posted or a write under way): a send
    // adds to the line without posting another job. The same for `receives`.
    bool sendPumpActive = false;
    bool receivePumpActive = false;

    // Touched only on the queue.
    tcp::socket socket;
    std::optional<tcp::resolver> resolver;
    Timer retryTimer;
    std::uint64_t attemptGeneration = 0;
    bool writing = false;
    bool reading = false;
    // The batch being written, and its buffers; kept to reuse their storage.
    std::vector<PendingSend> inFlight;
    std::vector<asio::const_buffer> inFlightBuffers;
    // Bytes read ahead of the receives, [inboxBegin, inboxEnd) not yet delivered;
    // allocated at the first read. Reads fill it as far as it goes, so a fast
    // stream costs one system call per buffer rather than per receive.
    Bytes inbox;
    std::size_t inboxBegin = 0;
    std::size_t inboxEnd = 0;
    std::optional<PendingReceive> current; // the receive a read under way serves

    std::shared_ptr<NetworkQueue> currentQueue() const {
        std::lock_guard lock(mutex);
        return queue_;
    }

    asio::strand<asio::io_context::executor_type> strand() const { return currentQueue()->native().strand; }

    bool isCancelled() const {
        std::lock_guard lock(mutex);
        return cancelRequested;
    }

    std::optional<NetworkError> currentFailure() const {
        std::lock_guard lock(mutex);
        return failure;
    }

    // Runs `job` on the queue while the connection exists.
    template <class Job> void post(Job job) {
        currentQueue()->native().post([weak = weak_from_this(), job = std::move(job)]() mutable {
            if (auto self = weak.lock()) {
                job(*self);
            }
        });
    }

    void report(const ConnectionState& newState) {
        platform::callOutsideLock(
            mutex,
            [&]() -> StateHandler {
                if (cancelRequested) {
                    return nullptr;
                }
                state = newState;
                return stateHandler;
            },
            newState);
    }

    void deliverSend(const SendCompletion& completion, std::optional<NetworkError> error) {
        if (completion && !isCancelled()) {
            completion(std::move(error));
        }
    }

    void deliverReceive(const ReceiveCompletion& completion, Bytes content, bool isComplete,
                        std::optional<NetworkError> error) {
        if (completion && !isCancelled()) {
            completion(std::move(content), isComplete, std::move(error));
        }
    }

    // The bytes stay valid until the completion returns.
    void deliverReceive(const PendingReceive& request, std::span<std::uint8_t> content, bool isComplete,
                        std::optional<NetworkError> error) {
        if (request.inPlace) {
            if (!isCancelled()) {
                request.inPlace(content, isComplete, std::move(error));
            }
            return;
        }
        deliverReceive(request.completion, Bytes(content.begin(), content.end()), isComplete,
                       std::move(error));
    }

    // --- public entry points (any thread)

    void start(std::shared_ptr<NetworkQueue> queue) {
        {
            std::lock_guard lock(mutex);
            if (started || cancelRequested) {
                return;
            }
            started = true;
            if (queue) {
                if (queue->native().core != queue_->native().core) {
                    moveSocketTo(*queue); // nothing is under way on it yet
                }
                queue_ = std::move(queue);
            }
        }
        post([](Impl& self) { self.begin(); });
    }

    // Before the start: an accepted socket changes engines; one not yet opened is
    // simply made on the new one.
    void moveSocketTo(const NetworkQueue& queue) {
        tcp::socket moved(queue.native().core->io);
        if (socket.is_open()) {
            // On any failure it starts closed, and fails as a closed socket does.
            asio::error_code code;
            const auto protocol = socket.local_endpoint(code).protocol();
            const int fd = code ? -1 : socket.release(code);
            if (fd < 0 || code) {
                socket.close(code);
            } else if (moved.assign(protocol, fd, code); code) {
                ::close(fd);
            }
        }
        socket = std::move(moved);
    }

    void enableKeepAlive(TcpKeepAlive keepAlive) {
        (void)currentQueue()->native().post([self = shared_from_this(), keepAlive] {
            if (self->isCancelled() || !self->socket.is_open()) {
                return;
            }
            TcpParameters wanted;
            wanted.keepAlive = keepAlive;
            if (auto error = applyKeepAlive(self->socket.native_handle(), wanted)) {
                self->fail(*error); // a connection that cannot notice a lost link is not kept
            }
        });
    }

    void requestCancel() {
        std::deque<PendingSend> droppedSends;
        std::deque<PendingReceive> droppedReceives;
        {
            std::lock_guard lock(mutex);
            if (cancelRequested) {
                return;
            }
            cancelRequested = true;
            droppedSends.swap(sends);
            droppedReceives.swap(receives);
        }
        // Strong: the cancelled state is delivered even if the owner lets go now.
        if (!currentQueue()->native().post([self = shared_from_this()] { self->finishCancel(); })) {
            closeEverything(); // the context has stopped: no thread of its own is left to race with
        }
    }

    // The owner let go: close without any callback (unless a cancel is already
    // on its way, which still reports `cancelled`).
    void abandon() {
        std::deque<PendingSend> droppedSends;
        std::deque<PendingReceive> droppedReceives;
        StateHandler droppedHandler;
        {
            std::lock_guard lock(mutex);
            droppedSends.swap(sends);
            droppedReceives.swap(receives);
            if (!cancelRequested) {
                cancelRequested = true;
                cancelDelivered = true;
                droppedHandler = std::move(stateHandler);
                stateHandler = nullptr;
            }
        }
        if (!currentQueue()->native().post([self = shared_from_this()] { self->closeEverything(); })) {
            closeEverything();
        }
    }

    void setStateHandler(StateHandler handler) {
        StateHandler previous;
        std::lock_guard lock(mutex);
        if (cancelDelivered) {
            return;
        }
        previous = std::exchange(stateHandler, std::move(handler));
    }

    void enqueueSend(Bytes content, SendCompletion completion) {
        std::optional<NetworkError> failed;
        bool pump = false;
        bool overflow = false;
        {
            std::lock_guard lock(mutex);
            if (cancelRequested) {
                return;
            }
            if (failure) {
                failed = failure;
            } else if (parameters.maximumQueuedSendBytes &&
                       queuedBytes + content.size() > *parameters.maximumQueuedSendBytes) {
                // A peer that does not read cannot make this side hold its backlog without end.
                overflow = true;
                failed = NetworkError::posix(ENOBUFS);
            } else {
                queuedBytes += content.size();
                sends.push_back(PendingSend{std::move(content), std::move(completion)});
                pump = state.kind == ConnectionState::Kind::ready && !sendPumpActive;
                sendPumpActive = sendPumpActive || pump;
            }
        }
        if (failed) {
            post([completion = std::move(completion), error = *failed](Impl& self) {
                self.deliverSend(completion, error);
            });
        }
        if (overflow) {
            post([](Impl& self) { self.fail(NetworkError::posix(ENOBUFS)); });
        } else if (pump) {
            post([](Impl& self) { self.pumpSends(); });
        }
    }

    void enqueueReceive(PendingReceive request) {
        std::optional<NetworkError> failed;
        bool pump = false;
        {
            std::lock_guard lock(mutex);
            if (cancelRequested) {
                return;
            }
            if (failure) {
                failed = failure;
            } else {
                receives.push_back(std::move(request));
                pump = state.kind == ConnectionState::Kind::ready && !receivePumpActive;
                receivePumpActive = receivePumpActive || pump;
            }
        }
        if (failed) {
            post([request = std::move(request), error = *failed](Impl& self) {
                self.deliverReceive(request, {}, false, error);
            });
        } else if (pump) {
            post([](Impl& self) { self.pumpReceives(); });
        }
    }

    void returnReceived(Bytes content) {
        if (content.empty()) {
            return;
        }
        bool pump = false;
        {
            std::lock_guard lock(mutex);
            if (cancelRequested) {
                return;
            }
            returned.insert(returned.begin(), content.begin(), content.end());
            pump = state.kind == ConnectionState::Kind::ready && !receives.empty() && !receivePumpActive;
            receivePumpActive = receivePumpActive || pump;
        }
        if (pump) {
            post([](Impl& self) { self.pumpReceives(); });
        }
    }

    // --- on the queue

    void begin() {
        if (isCancelled()) {
            return;
        }
        report(ConnectionState::preparing());
        if (!accepted) {
            attemptConnection();
            return;
        }
        if (auto error = applyKeepAlive(socket.native_handle(), parameters)) {
            fail(*error);
            return;
        }
        becomeReady();
    }

    void closeEverything() {
        asio::error_code ignored;
        socket.close(ignored);
        if (resolver) {
            resolver->cancel();
        }
        retryTimer.cancel();
        ++attemptGeneration;
    }

    void finishCancel() {
        closeEverything();
        platform::callOutsideLock(
            mutex,
            [&] {
                state = ConnectionState::cancelled();
                cancelDelivered = true;
                return std::exchange(stateHandler, nullptr);
            },
            ConnectionState::cancelled());
    }

    void attemptConnection() {
        const auto generation = ++attemptGeneration;
        if (const auto* hostPort = endpoint.asHostPort()) {
            if (const auto literal = parseIPv4Address(hostPort->host)) {
                connectTo(std::make_shared<std::vector<tcp::endpoint>>(
                              1, tcp::endpoint(asio::ip::make_address_v4(*literal), hostPort->port)),
                          0, std::nullopt);
                return;
            }
            if (!resolver) {
                resolver.emplace(socket.get_executor());
            }
            resolver->async_resolve(
                tcp::v4(), hostPort->host, std::to_string(hostPort->port),
                asio::bind_executor(
                    strand(), [weak = weak_from_this(), generation](const asio::error_code& code,
                                                                    tcp::resolver::results_type results) {
                        auto self = weak.lock();
                        if (!self || self->isCancelled() || generation != self->attemptGeneration) {
                            return;
                        }
                        if (code) {
                            self->connectFailed(errorFrom(code));
                            return;
                        }
                        auto targets = std::make_shared<std::vector<tcp::endpoint>>();
                        for (const auto& entry : results) {
                            targets->push_back(entry.endpoint());
                        }
                        self->connectTo(targets, 0, std::nullopt);
                    }));
            return;
        }
        const auto serviceResolver = serviceEndpointResolver();
        if (!serviceResolver) {
            waitOn(NetworkError::dns(EAI_NONAME, "No DNS-SD resolver is available."));
            return;
        }
        serviceResolver->resolve(*endpoint.asService(), [weak = weak_from_this(),
                                                         generation](std::vector<HostPortEndpoint> addresses,
                                                                     std::optional<NetworkError> error) {
            if (auto self = weak.lock()) {
                self->post([generation, addresses = std::move(addresses), error = std::move(error)](
                               Impl& impl) { impl.serviceResolved(generation, addresses, error); });
            }
        });
    }

    void serviceResolved(std::uint64_t generation, const std::vector<HostPortEndpoint>& addresses,
                         const std::optional<NetworkError>& error) {
        if (isCancelled() || generation != attemptGeneration) {
            return;
        }
        if (error) {
            connectFailed(*error);
            return;
        }
        auto targets = std::make_shared<std::vector<tcp::endpoint>>();
        for (const auto& address : addresses) {
            if (const auto literal = parseIPv4Address(address.host)) {
                targets->emplace_back(asio::ip::make_address_v4(*literal), address.port);
            }
        }
        connectTo(targets, 0, std::nullopt);
    }

    void connectTo(const std::shared_ptr<std::vector<tcp::endpoint>>& targets, std::size_t index,
                   std::optional<NetworkError> lastError) {
        if (index >= targets->size()) {
            connectFailed(lastError.value_or(NetworkError::dns(EAI_NONAME)));
            return;
        }
        asio::error_code code;
        socket.close(code);
        socket.open(tcp::v4(), code);
        if (code) {
            fail(errorFrom(code));
            return;
        }
        std::optional<NetworkError> optionError;
        if (parameters.requiredInterfaceName) {
            optionError = bindToInterface(socket.native_handle(), *parameters.requiredInterfaceName);
        }
        if (!optionError) {
            optionError = applyKeepAlive(socket.native_handle(), parameters);
        }
        if (optionError) {
            connectFailed(*optionError);
            return;
        }
        const auto generation = attemptGeneration;
        socket.async_connect((*targets)[index],
                             asio::bind_executor(strand(), [weak = weak_from_this(), targets, index,
                                                            generation](const asio::error_code& result) {
                                 auto self = weak.lock();
                                 if (!self || self->isCancelled() || generation != self->attemptGeneration) {
                                     return;
                                 }
                                 if (!result) {
                                     self->becomeReady();
                                     return;
                                 }
                                 auto error = errorFrom(result);
                                 if (!isTransient(error)) {
                                     self->fail(error);
                                     return;
                                 }
                                 self->connectTo(targets, index + 1, std::move(error));
                             }));
    }

    void connectFailed(const NetworkError& error) {
        if (isTransient(error)) {
            waitOn(error);
        } else {
            fail(error);
        }
    }

    void waitOn(const NetworkError& error) {
        asio::error_code ignored;
        socket.close(ignored);
        bool alreadyReported = false;
        {
            std::lock_guard lock(mutex);
            if (cancelRequested || failure) {
                return;
            }
            alreadyReported = state.kind == ConnectionState::Kind::waiting && state.error == error;
        }
        if (!alreadyReported) {
            report(ConnectionState::waiting(error));
        }
        retryTimer = Timer::schedule(currentQueue(), waitingRetryInterval, [weak = weak_from_this()] {
            if (auto self = weak.lock(); self && !self->isCancelled() && !self->currentFailure()) {
                self->attemptConnection();
            }
        });
    }

    void becomeReady() {
        asio::error_code localCode;
        asio::error_code remoteCode;
        const auto localEndpoint = socket.local_endpoint(localCode);
        const auto remoteEndpoint = socket.remote_endpoint(remoteCode);
        if (localCode || remoteCode) {
            fail(errorFrom(localCode ? localCode : remoteCode));
            return;
        }
        {
            std::lock_guard lock(mutex);
            local = hostPortOf(localEndpoint);
            remote = hostPortOf(remoteEndpoint);
        }
        report(ConnectionState::ready());
        pumpSends();
        pumpReceives();
    }

    void fail(const NetworkError& error) {
        std::deque<PendingSend> failedSends;
        std::deque<PendingReceive> failedReceives;
        {
            std::lock_guard lock(mutex);
            if (cancelRequested || failure) {
                return;
            }
            failure = error;
            failedSends.swap(sends);
            queuedBytes = 0;
            failedReceives.swap(receives);
        }
        // Operations under way end with `operation_aborted` and report `failure`.
        closeEverything();
        report(ConnectionState::failed(error));
        for (auto& pending : failedSends) {
            deliverSend(pending.completion, error);
        }
        for (auto& pending : failedReceives) {
            deliverReceive(pending.completion, {}, false, error);
        }
    }

    void pumpSends() {
        if (writing) {
            return; // writeFinished() comes back here
        }
        {
            std::lock_guard lock(mutex);
            if (cancelRequested || failure || state.kind != ConnectionState::Kind::ready || sends.empty()) {
                sendPumpActive = false;
                return;
            }
            sendPumpActive = true;
            std::size_t bytes = 0;
            while (!sends.empty() && inFlight.size() < maximumWriteBatchCount &&
                   bytes < maximumWriteBatchBytes) {
                bytes += sends.front().content.size();
                inFlight.push_back(std::move(sends.front()));
                sends.pop_front();
            }
        }
        writing = true;
        inFlightBuffers.clear();
        for (const auto& pending : inFlight) {
            inFlightBuffers.push_back(asio::buffer(pending.content));
        }
        // The write reads inFlight and inFlightBuffers until its handler runs, even when
        // it ends aborted, so the handler keeps them alive. Abandoning closes the socket,
        // which ends the write promptly.
        asio::async_write(socket, std::span<const asio::const_buffer>(inFlightBuffers),
                          asio::bind_executor(strand(),
                                              [self = shared_from_this()](const asio::error_code& code,
                                                                          std::size_t) {
                                                  self->writeFinished(code);
                                              }));
    }

    void writeFinished(const asio::error_code& code) {
        writing = false;
        std::vector<PendingSend> batch;
        batch.swap(inFlight);
        if (isCancelled()) {
            return;
        }
        if (code) {
            const auto error = currentFailure().value_or(errorFrom(code));
            for (const auto& pending : batch) {
                deliverSend(pending.completion, error);
            }
            fail(error);
            return;
        }
        std::size_t written = 0;
        for (const auto& pending : batch) {
            written += pending.content.size();
        }
        {
            std::lock_guard lock(mutex);
            queuedBytes -= std::min(written, queuedBytes);
        }
        auto& pool = BufferPool::shared();
        for (auto& pending : batch) {
            pool.give(std::move(pending.content));
            deliverSend(pending.completion, std::nullopt);
        }
        batch.clear();
        if (inFlight.empty()) {
            inFlight.swap(batch); // the storage serves the next batch
        }
        pumpSends();
    }

    void pumpReceives() {
        while (!reading) {
            PendingReceive next;
            {
                std::lock_guard lock(mutex);
                if (cancelRequested || failure || state.kind != ConnectionState::Kind::ready ||
                    receives.empty()) {
                    receivePumpActive = false;
                    return;
                }
                receivePumpActive = true; // a receive made by a completion below waits for this loop
                next = std::move(receives.front());
                receives.pop_front();
            }
            if (!serve(next)) {
                current = std::move(next);
                readMore();
            }
        }
    }

    // Delivers from the inbox (returned bytes first) when it holds enough for the
    // request, or the end of the stream has come; false when a read must come first.
    bool serve(const PendingReceive& request) {
        Bytes head;
        bool atEnd = false;
        {
            std::lock_guard lock(mutex);
            head.swap(returned);
            atEnd = endOfStream;
        }
        if (!head.empty()) {
            prependToInbox(head);
        }
        const std::size_t available = inboxEnd - inboxBegin;
        if (available < request.minimum && !atEnd) {
            return false;
        }
        // Fewer than the minimum only at the end, and then everything (less than the maximum).
        const bool complete = available < request.minimum;
        const std::size_t count = std::min(available, request.maximum);
        const std::span<std::uint8_t> content(inbox.data() + inboxBegin, count);
        inboxBegin += count;
        if (inboxBegin == inboxEnd) {
            inboxBegin = inboxEnd = 0;
        }
        deliverReceive(request, content, complete, std::nullopt); // the inbox changes only after this
        return true;
    }

    void prependToInbox(const Bytes& head) {
        const std::size_t held = inboxEnd - inboxBegin;
        if (head.size() <= inboxBegin) {
            inboxBegin -= head.size();
            std::memcpy(inbox.data() + inboxBegin, head.data(), head.size());
            return;
        }
        Bytes joined(std::max(maximumInPlaceReceiveLength, head.size() + held));
        std::memcpy(joined.data(), head.data(), head.size());
        if (held > 0) {
            std::memcpy(joined.data() + head.size(), inbox.data() + inboxBegin, held);
        }
        inbox = std::move(joined);
        inboxBegin = 0;
        inboxEnd = head.size() + held;
    }

    void readMore() {
        reading = true;
        if (inbox.size() < maximumInPlaceReceiveLength) {
            inbox.resize(maximumInPlaceReceiveLength);
        }
        if (inboxBegin > 0) {
            // Fewer than the request's minimum are left: moving them is cheap and
            // leaves the whole buffer to the read.
            std::memmove(inbox.data(), inbox.data() + inboxBegin, inboxEnd - inboxBegin);
            inboxEnd -= inboxBegin;
            inboxBegin = 0;
        }
        socket.async_read_some(
            asio::buffer(inbox.data() + inboxEnd, inbox.size() - inboxEnd),
            asio::bind_executor(strand(),
                                [weak = weak_from_this()](const asio::error_code& code, std::size_t count) {
                                    if (auto self = weak.lock()) {
                                        self->readFinished(code, count);
                                    }
                                }));
    }

    void readFinished(const asio::error_code& code, std::size_t count) {
        reading = false;
        if (isCancelled()) {
            current.reset();
            return;
        }
        inboxEnd += count;
        auto request = std::move(*current);
        current.reset();
        const bool atEnd = code == asio::error::eof;
        if (code && !atEnd) {
            const auto error = currentFailure().value_or(errorFrom(code));
            const std::span<std::uint8_t> content(inbox.data() + inboxBegin, inboxEnd - inboxBegin);
            inboxBegin = inboxEnd = 0;
            deliverReceive(request, content, false, error);
            fail(error);
            return;
        }
        if (atEnd) {
            std::lock_guard lock(mutex);
            endOfStream = true;
        }
        if (!serve(request)) {
            current = std::move(request);
            readMore();
            return;
        }
        pumpReceives();
    }
};

TcpConnection::TcpConnection(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

TcpConnection::~TcpConnection() {
    impl_->abandon();
}

std::shared_ptr<TcpConnection> TcpConnection::make(NetworkEndpoint endpoint, TcpParameters parameters,
                                                   std::shared_ptr<NetworkQueue> queue) {
    return std::shared_ptr<TcpConnection>(new TcpConnection(
        std::make_shared<Impl>(std::move(endpoint), std::move(parameters), std::move(queue), false)));
}

const NetworkEndpoint& TcpConnection::endpoint() const {
    return impl_->endpoint;
}

const TcpParameters& TcpConnection::parameters() const {
    return impl_->parameters;
}

std::shared_ptr<NetworkQueue> TcpConnection::queue() const {
    return impl_->currentQueue();
}

void TcpConnection::setStateHandler(StateHandler handler) {
    impl_->setStateHandler(std::move(handler));
}

void TcpConnection::start() {
    impl_->start(nullptr);
}

void TcpConnection::start(std::shared_ptr<NetworkQueue> queue) {
    if (!queue) {
        throw std::invalid_argument("a connection starts on a queue");
    }
    impl_->start(std::move(queue));
}

void TcpConnection::cancel() {
    impl_->requestCancel();
}

void TcpConnection::send(Bytes content, SendCompletion completion) {
    impl_->enqueueSend(std::move(content), std::move(completion));
}

void TcpConnection::receive(std::size_t minimum, std::size_t maximum, ReceiveCompletion completion) {
    if (minimum < 1 || maximum < minimum || maximum > maximumReceiveLength) {
        throw std::invalid_argument("receive wants 1 <= minimum <= maximum <= 65536");
    }
    impl_->enqueueReceive(Impl::PendingReceive{minimum, maximum, std::move(completion), {}});
}

void TcpConnection::receiveInPlace(std::size_t minimum, std::size_t maximum,
                                   InPlaceReceiveCompletion completion) {
    if (minimum < 1 || maximum < minimum || maximum > maximumInPlaceReceiveLength) {
        throw std::invalid_argument("receiveInPlace wants 1 <= minimum <= maximum <= 262144");
    }
    impl_->enqueueReceive(Impl::PendingReceive{minimum, maximum, {}, std::move(completion)});
}

void TcpConnection::returnReceived(Bytes content) {
    impl_->returnReceived(std::move(content));
}

ConnectionState TcpConnection::state() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->state;
}

void TcpConnection::enableKeepAlive(TcpKeepAlive keepAlive) {
    impl_->enableKeepAlive(keepAlive);
}

std::size_t TcpConnection::queuedSendBytes() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->queuedBytes;
}

std::optional<HostPortEndpoint> TcpConnection::localEndpoint() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->local;
}

std::optional<HostPortEndpoint> TcpConnection::remoteEndpoint() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->remote;
}

// ---------------------------------------------------------------------------
// TcpListener

std::string_view toString(ListenerState::Kind kind) {
    switch (kind) {
    case ListenerState::Kind::setup:
        return "setup";
    case ListenerState::Kind::ready:
        return "ready";
    case ListenerState::Kind::failed:
        return "failed";
    case ListenerState::Kind::cancelled:
        return "cancelled";
    }
    return "setup";
}

struct TcpListener::Impl : std::enable_shared_from_this<TcpListener::Impl> {
    Impl(std::uint16_t port, TcpParameters parameters, std::shared_ptr<NetworkQueue> queue,
         asio::ip::address_v4 address)
        : requestedPort(port), parameters(std::move(parameters)), address(address), queue(std::move(queue)),
          acceptor(this->queue->native().core->io) {}

    const std::uint16_t requestedPort;
    const TcpParameters parameters;
    const asio::ip::address_v4 address;
    const std::shared_ptr<NetworkQueue> queue;

    mutable std::mutex mutex;
    ListenerState state;
    bool started = false;
    bool cancelRequested = false;
    bool cancelDelivered = false;
    std::optional<std::uint16_t> boundPort;
    StateHandler stateHandler;
    NewConnectionHandler connectionHandler;

    // Touched only on the queue.
    tcp::acceptor acceptor;
    Timer retryTimer;

    bool isCancelled() const {
        std::lock_guard lock(mutex);
        return cancelRequested;
    }

    template <class Job> void post(Job job) {
        queue->native().post([weak = weak_from_this(), job = std::move(job)]() mutable {
            if (auto self = weak.lock()) {
                job(*self);
            }
        });
    }

    void report(const ListenerState& newState) {
        platform::callOutsideLock(
            mutex,
            [&]() -> StateHandler {
                if (cancelRequested) {
                    return nullptr;
                }
                state = newState;
                return stateHandler;
            },
            newState);
    }

    void start() {
        {
            std::lock_guard lock(mutex);
            if (started || cancelRequested) {
                return;
            }
            started = true;
        }
        post([](Impl& self) { self.open(); });
    }

    void requestCancel() {
        {
            std::lock_guard lock(mutex);
            if (cancelRequested) {
                return;
            }
            cancelRequested = true;
        }
        if (!queue->native().post([self = shared_from_this()] { self->finishCancel(); })) {
            close();
        }
    }

    void abandon() {
        StateHandler droppedState;
        NewConnectionHandler droppedConnection;
        {
            std::lock_guard lock(mutex);
            if (!cancelRequested) {
                cancelRequested = true;
                cancelDelivered = true;
                droppedState = std::move(stateHandler);
                stateHandler = nullptr;
            }
            droppedConnection = std::move(connectionHandler);
            connectionHandler = nullptr;
        }
        if (!queue->native().post([self = shared_from_this()] { self->close(); })) {
            close();
        }
    }

    void close() {
        asio::error_code ignored;
        acceptor.close(ignored);
        retryTimer.cancel();
    }

    void finishCancel() {
        close();
        StateHandler handler;
        NewConnectionHandler droppedConnection;
        {
            std::lock_guard lock(mutex);
            state = ListenerState::cancelled();
            cancelDelivered = true;
            handler = std::move(stateHandler);
            stateHandler = nullptr;
            droppedConnection = std::move(connectionHandler);
            connectionHandler = nullptr;
        }
        if (handler) {
            handler(ListenerState::cancelled());
        }
    }

    void fail(const NetworkError& error) {
        {
            std::lock_guard lock(mutex);
            if (cancelRequested || state.kind == ListenerState::Kind::failed) {
                return;
            }
        }
        close();
        report(ListenerState::failed(error));
    }

    void open() {
        if (isCancelled()) {
            return;
        }
        asio::error_code code;
        acceptor.open(tcp::v4(), code);
        if (!code) {
            acceptor.set_option(tcp::acceptor::reuse_address(true), code);
        }
        if (code) {
            fail(errorFrom(code));
            return;
        }
        if (parameters.requiredInterfaceName) {
            if (auto error = bindToInterface(acceptor.native_handle(), *parameters.requiredInterfaceName)) {
                fail(*error);
                return;
            }
        }
        acceptor.bind(tcp::endpoint(address, requestedPort), code);
        if (!code) {
            acceptor.listen(asio::socket_base::max_listen_connections, code);
        }
        const auto local = code ? tcp::endpoint() : acceptor.local_endpoint(code);
        if (code) {
            fail(errorFrom(code));
            return;
        }
        {
            std::lock_guard lock(mutex);
            boundPort = local.port();
        }
        report(ListenerState::ready(local.port()));
        acceptNext();
    }

    void acceptNext() {
        if (isCancelled()) {
            return;
        }
        acceptor.async_accept(
            asio::bind_executor(queue->native().strand,
                                [weak = weak_from_this()](const asio::error_code& code, tcp::socket peer) {
                                    if (auto self = weak.lock()) {
                                        self->accepted(code, std::move(peer));
                                    }
                                }));
    }

    void accepted(const asio::error_code& code, tcp::socket peer) {
        if (isCancelled() || code == asio::error::operation_aborted) {
            return; // `peer` closes as it goes
        }
        if (code) {
            switch (code.value()) {
            case EMFILE:
            case ENFILE:
            case ENOBUFS:
            case ENOMEM:
                // Out of descriptors or memory: pause rather than spin.
                retryTimer = Timer::schedule(queue, acceptRetryInterval, [weak = weak_from_this()] {
                    if (auto self = weak.lock()) {
                        self->acceptNext();
                    }
                });
                return;
            case ECONNABORTED:
            case EPROTO:
            case EPERM:
            case EINTR:
            case EAGAIN:
                acceptNext(); // that one peer's trouble
                return;
            default:
                fail(errorFrom(code));
                return;
            }
        }
        deliver(std::move(peer));
        acceptNext();
    }

    void deliver(tcp::socket peer) {
        asio::error_code code;
        const auto remote = peer.remote_endpoint(code);
        if (code) {
            return; // already gone
        }
        NewConnectionHandler handler;
        {
            std::lock_guard lock(mutex);
            handler = connectionHandler;
        }
        if (!handler) {
            return;
        }
        auto impl = std::make_shared<TcpConnection::Impl>(NetworkEndpoint(hostPortOf(remote)), parameters,
                                                          queue, true);
        impl->socket = std::move(peer);
        handler(std::shared_ptr<TcpConnection>(new TcpConnection(std::move(impl))));
    }
};

TcpListener::TcpListener(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

TcpListener::~TcpListener() {
    impl_->abandon();
}

std::shared_ptr<TcpListener> TcpListener::make(std::uint16_t port, TcpParameters parameters,
                                               std::shared_ptr<NetworkQueue> queue,
                                               std::string_view localAddress) {
    const auto address = parseIPv4Address(localAddress);
    if (!address) {
        throw NetworkError::posix(EINVAL);
    }
    return std::shared_ptr<TcpListener>(new TcpListener(std::make_shared<Impl>(
        port, std::move(parameters), std::move(queue), asio::ip::make_address_v4(*address))));
}

void TcpListener::setStateHandler(StateHandler handler) {
    StateHandler previous;
    std::lock_guard lock(impl_->mutex);
    if (!impl_->cancelDelivered) {
        previous = std::exchange(impl_->stateHandler, std::move(handler));
    }
}

void TcpListener::setNewConnectionHandler(NewConnectionHandler handler) {
    NewConnectionHandler previous;
    std::lock_guard lock(impl_->mutex);
    if (!impl_->cancelDelivered) {
        previous = std::exchange(impl_->connectionHandler, std::move(handler));
    }
}

void TcpListener::start() {
    impl_->start();
}

void TcpListener::cancel() {
    impl_->requestCancel();
}

ListenerState TcpListener::state() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->state;
}

std::optional<std::uint16_t> TcpListener::port() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->boundPort;
}

std::shared_ptr<NetworkQueue> TcpListener::queue() const {
    return impl_->queue;
}

} // namespace quandrel::platform
