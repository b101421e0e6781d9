// TCP connections and listeners over the network layer's Asio engines.

#include "Platform/Dispatch/CallOutsideLock.hpp"
#include "Platform/Network/BufferPool.hpp"
#include "Platform/Network/NetworkAsio.hpp"
#include "Platform/Network/NetworkQueue.hpp"
#include "Platform/Network/TcpConnection.hpp"
#include "Platform/Network/TcpListener.hpp"

#include <asio/bind_executor.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/write.hpp>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <deque>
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

namespace {

constexpr auto waitingRetryInterval = std::chrono::seconds(1);
constexpr auto acceptRetryInterval = std::chrono::milliseconds(100);
constexpr std::size_t maximumWriteBatchCount = 64;
constexpr std::size_t maximumWriteBatchBytes = 1 << 20;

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

// TCP_RTO_MAX_MS: not in every C library's headers yet; kernels before 6.15 refuse it.
constexpr int tcpRetransmissionTimeoutMaxOption = 44;

constexpr auto livenessCheckInterval = std::chrono::milliseconds(1000);
// TCP doubles its retransmission timeout after every loss: after a drop of 10 s data
// would wait seconds more, and a link that came back for a few seconds between two
// drops could go unnoticed. Capped, a retransmission crosses every such gap.
constexpr int retransmissionTimeoutCapMilliseconds = 1000;
// An idle connection's probes: the first after this long without a sign of the peer,
// then one a second until it answers.
constexpr int probeIdleSeconds = 2;
constexpr int probeIntervalSeconds = 1;

// The time a connection may go without any sign of its peer (data, an acknowledgement,
// an answered probe) before it counts as lost.
int giveUpMilliseconds(const TcpKeepAlive& keepAlive) {
    return (keepAlive.idleSeconds + keepAlive.intervalSeconds * keepAlive.count) * 1000;
}

// Milliseconds since the peer last sent anything, or nothing when the system cannot say.
std::optional<std::uint32_t> millisecondsSincePeerSpoke(int fd) {
    tcp_info info{};
    socklen_t length = sizeof info;
    if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0 ||
        length < offsetof(tcp_info, tcpi_last_ack_recv) + sizeof info.tcpi_last_ack_recv) {
        return std::nullopt;
    }
    return std::min(info.tcpi_last_data_recv, info.tcpi_last_ack_recv);
}

std::optional<NetworkError> applyKeepAlive(int fd, const TcpParameters& parameters) {
    if (!parameters.keepAlive) {
        return std::nullopt;
    }
    const auto& keepAlive = *parameters.keepAlive;
    // What decides is the connection's own check of the time without a sign of the peer
    // (checkLiveness); the probes keep an idle link answering. They go out soon and
    // often: a link back for only a moment between two drops must be heard, or the
    // silence before the first drop runs on into the next. TCP_USER_TIMEOUT counts
    // unacknowledged time from the first retransmission, which can run on across drops
    // that follow each other, so it is only a backstop well past that time. It still
    // has to be set: with the capped back-off below, the system's retry count alone
    // would give up after some 15 s.
    struct Option {
        int level;
        int name;
        int value;
    };
    const Option options[] = {
        {SOL_SOCKET, SO_KEEPALIVE, 1},
        {IPPROTO_TCP, TCP_KEEPIDLE, std::min(keepAlive.idleSeconds, probeIdleSeconds)},
        {IPPROTO_TCP, TCP_KEEPINTVL, std::min(keepAlive.intervalSeconds, probeIntervalSeconds)},
        {IPPROTO_TCP, TCP_KEEPCNT, keepAlive.count},
        {IPPROTO_TCP, TCP_USER_TIMEOUT, 2 * giveUpMilliseconds(keepAlive)}};
    for (const auto& option : options) {
        if (auto error = setIntOption(fd, option.level, option.name, option.value)) {
            return error;
        }
    }
    // Best effort: an older kernel keeps its own back-off.
    (void)setIntOption(fd, IPPROTO_TCP, tcpRetransmissionTimeoutMaxOption, retransmissionTimeoutCapMilliseconds);
    // Debian's own congestion control, where the system lets us choose it: after a drop
    // of some seconds bbr takes the losses for a policer and holds the link that came
    // back to about a segment a second for tens of seconds, stalling what waited.
    static constexpr char congestionControl[] = "cubic";
    (void)setsockopt(fd, IPPROTO_TCP, TCP_CONGESTION, congestionControl, sizeof congestionControl - 1);
    return std::nullopt;
}

// The workspace's frames are small and often one alone (a pointer sample, a pen batch,
// an acknowledgement): with Nagle's algorithm a frame written while the last is still
// unacknowledged waits for that acknowledgement, which the peer delays by some 40 ms.
// Large writes fill whole segments either way.
std::optional<NetworkError> sendSmallWritesAtOnce(int fd) {
    return setIntOption(fd, IPPROTO_TCP, TCP_NODELAY, 1);
}

HostPortEndpoint hostPortOf(const tcp::endpoint& endpoint) {
    return HostPortEndpoint{endpoint.address().to_string(), endpoint.port()};
}

} // namespace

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
        socket.close(ignored); // no read is under way into the inbox once this returns
        if (!inbox.empty()) {
            BufferPool::shared().give(std::move(inbox));
        }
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
    Timer livenessTimer;
    std::optional<TcpKeepAlive> liveness; // checked while ready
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
                return;
            }
            self->watchLiveness(keepAlive);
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
        auto error = applyKeepAlive(socket.native_handle(), parameters);
        if (!error) {
            error = sendSmallWritesAtOnce(socket.native_handle());
        }
        if (error) {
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
        livenessTimer.cancel();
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
        if (!optionError) {
            optionError = sendSmallWritesAtOnce(socket.native_handle());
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
        if (parameters.keepAlive) {
            watchLiveness(*parameters.keepAlive);
        }
        pumpSends();
        pumpReceives();
    }

    // On the queue. Whatever is in flight, the connection fails once its peer has been
    // silent for the keep-alive's whole time; any sign of it starts that time again.
    void watchLiveness(TcpKeepAlive keepAlive) {
        const bool running = liveness.has_value();
        liveness = keepAlive;
        if (!running) {
            scheduleLivenessCheck();
        }
    }

    void scheduleLivenessCheck(std::chrono::milliseconds after = livenessCheckInterval) {
        livenessTimer = Timer::schedule(currentQueue(), after, [weak = weak_from_this()] {
            if (auto self = weak.lock()) {
                self->checkLiveness();
            }
        });
    }

    void checkLiveness() {
        if (isCancelled() || currentFailure() || !socket.is_open() || !liveness) {
            return;
        }
        bool connected = false;
        {
            std::lock_guard lock(mutex);
            connected = state.kind == ConnectionState::Kind::ready; // before, silence says nothing
        }
        const auto silent = millisecondsSincePeerSpoke(socket.native_handle());
        const auto giveUp = static_cast<std::uint32_t>(giveUpMilliseconds(*liveness));
        if (connected && silent && *silent >= giveUp) {
            fail(NetworkError::posix(ETIMEDOUT));
            return;
        }
        // The last look falls when the time runs out, not up to a second after it.
        auto next = std::chrono::milliseconds(livenessCheckInterval);
        if (connected && silent) {
            next =
                std::clamp(std::chrono::milliseconds(giveUp - *silent), std::chrono::milliseconds(20), next);
        }
        scheduleLivenessCheck(next);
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
                          asio::bind_executor(strand(), [self = shared_from_this()](
                                                            const asio::error_code& code, std::size_t) {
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
            if (inbox.empty()) {
                // A new buffer would have all its bytes zeroed first; the read overwrites them.
                inbox = BufferPool::shared().take(maximumInPlaceReceiveLength);
            }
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
