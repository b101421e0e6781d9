#include "Workspace/Connectivity/Basics/WorkspaceTransport.hpp"

#include <atomic>
#include <cerrno>
#include <future>
#include <stdexcept>
#include <utility>

namespace quandrel {

// ---------------------------------------------------------------------------
// Error

WorkspaceTransportError::WorkspaceTransportError(Case kind, std::string text,
                                                                     std::string description)
    : Error(std::move(description)), kind(kind), text(std::move(text)) {}

WorkspaceTransportError WorkspaceTransportError::listenerFailed(std::string text) {
    auto description = text;
    return {Case::listenerFailed, std::move(text), std::move(description)};
}

WorkspaceTransportError WorkspaceTransportError::connectionFailed(std::string text) {
    auto description = text;
    return {Case::connectionFailed, std::move(text), std::move(description)};
}

WorkspaceTransportError WorkspaceTransportError::closed() {
    return {Case::closed, {}, "The Workspace connection is closed."};
}

platform::TcpParameters WorkspaceTransport::parameters() {
    platform::TcpParameters parameters;
    // Lost after 25 s without a sign of the peer, as ever (the platform's probes of an
    // idle link go out more often than these figures, so a short return is heard).
    parameters.keepAlive = platform::TcpKeepAlive{10, 3, 5};
    parameters.maximumQueuedSendBytes = maximumQueuedSendBytes;
    return parameters;
}

namespace {

platform::NetworkError networkErrorOf(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const platform::NetworkError& networkError) {
        return networkError;
    } catch (...) {
        return platform::NetworkError::posix(EIO);
    }
}

std::uint64_t nextConnectionIdentity() {
    static std::atomic<std::uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}

std::optional<DnsSdWorkspaceIPv4Route> routeOf(const std::optional<platform::HostPortEndpoint>& endpoint) {
    if (!endpoint) {
        return std::nullopt;
    }
    return DnsSdWorkspaceConnectionRoute::ipv4HostPort(platform::NetworkEndpoint(*endpoint));
}

} // namespace

// ---------------------------------------------------------------------------
// Connection

struct WorkspaceConnection::Waiter {
    explicit Waiter(SendCompletion completion) : completion(std::move(completion)) {}

    void finish(const std::exception_ptr& error) {
        SendCompletion run;
        {
            std::lock_guard lock(mutex);
            if (done) {
                return;
            }
            done = true;
            run = std::move(completion);
        }
        if (run) {
            run(error);
        }
    }

    std::mutex mutex;
    bool done = false;
    SendCompletion completion;
};

WorkspaceConnection::WorkspaceConnection(
    std::shared_ptr<platform::TcpConnection> connection, std::shared_ptr<platform::NetworkQueue> queue,
    Role role)
    : connection_(std::move(connection)), queue_(std::move(queue)), role_(role),
      identity_(nextConnectionIdentity()) {}

WorkspaceConnection::~WorkspaceConnection() {
    // Nobody holds the connection any more: the socket must not outlive it.
    connection_->cancel();
    if (transport_) {
        transport_->close();
    }
    finishWaiters(std::make_exception_ptr(WorkspaceTransportError::closed()));
}

WorkspaceConnection::Pointer
WorkspaceConnection::wrap(std::shared_ptr<platform::TcpConnection> connection,
                                    std::shared_ptr<platform::NetworkQueue> queue, Role role,
                                    SecureChannelV1ControlConfiguration secureChannel,
                                    PayloadHandler onPayload, StateHandler onState) {
    if (!connection || !queue) {
        throw std::invalid_argument("a workspace connection needs a TCP connection and a queue");
    }
    Pointer self(new WorkspaceConnection(connection, queue, role));
    self->payloadHandler_ = std::move(onPayload);
    self->stateHandler_ = std::move(onState);
    std::weak_ptr<WorkspaceConnection> weak = self;
    auto writeRaw = [tcp = connection](Bytes bytes,
                                       SecureChannelV1ControlTransport::WriteCompletion completion) {
        tcp->send(std::move(bytes),
                  [completion = std::move(completion)](std::optional<platform::NetworkError> error) {
                      if (completion) {
                          completion(error ? std::make_exception_ptr(*error) : nullptr);
                      }
                  });
    };
    auto onTransportPayload = [weak](Bytes payload, Protection protection) {
        auto strong = weak.lock();
        if (!strong) {
            return;
        }
        PayloadHandler handler;
        {
            std::lock_guard lock(strong->lock_);
            handler = strong->payloadHandler_;
        }
        if (handler) {
            handler(std::move(payload), protection, strong);
        }
    };
    auto onEstablished = [weak] {
        auto strong = weak.lock();
        if (!strong) {
            return;
        }
        EstablishedHandler handler;
        {
            std::lock_guard lock(strong->lock_);
            handler = strong->establishedHandler_;
        }
        if (handler) {
            handler(strong);
        }
    };
    auto onFailure = [weak](const SecureChannelV1TransportFailure& failure) {
        if (auto strong = weak.lock()) {
            strong->secureTransportFailed(failure);
        }
    };
    self->transport_ = SecureChannelV1ControlTransport::make(
        role, std::move(secureChannel), std::move(queue), std::move(writeRaw), std::move(onTransportPayload),
        std::move(onEstablished), std::move(onFailure));
    return self;
}

WorkspaceConnection::Pointer
WorkspaceConnection::make(std::shared_ptr<platform::TcpConnection> connection,
                                    std::shared_ptr<platform::NetworkQueue> queue, Role role,
                                    SecureChannelV1ControlConfiguration secureChannel,
                                    PayloadHandler onPayload, StateHandler onState) {
    return wrap(std::move(connection), std::move(queue), role, std::move(secureChannel), std::move(onPayload),
                std::move(onState));
}

WorkspaceConnection::Pointer WorkspaceConnection::connect(
    std::string_view host, std::uint16_t port, std::shared_ptr<platform::NetworkQueue> queue,
    SecureChannelV1ControlConfiguration secureChannel, PayloadHandler onPayload, StateHandler onState) {
    if (port == 0) {
        throw WorkspaceTransportError::connectionFailed(
            std::string(WorkspaceTransport::invalidPortText));
    }
    return connect(platform::NetworkEndpoint::hostPort(std::string(host), port), std::move(queue),
                   std::move(secureChannel), std::move(onPayload), std::move(onState));
}

WorkspaceConnection::Pointer WorkspaceConnection::connect(
    platform::NetworkEndpoint endpoint, std::shared_ptr<platform::NetworkQueue> queue,
    SecureChannelV1ControlConfiguration secureChannel, PayloadHandler onPayload, StateHandler onState) {
    auto tcp =
        platform::TcpConnection::make(std::move(endpoint), WorkspaceTransport::parameters(), queue);
    auto wrapped = wrap(std::move(tcp), std::move(queue), Role::client, std::move(secureChannel),
                        std::move(onPayload), std::move(onState));
    wrapped->start();
    return wrapped;
}

WorkspaceConnection::Pointer WorkspaceConnection::adopt(
    std::shared_ptr<platform::TcpConnection> connection, std::shared_ptr<platform::NetworkQueue> queue,
    SecureChannelV1ControlConfiguration secureChannel, PayloadHandler onPayload, StateHandler onState) {
    if (!connection) {
        throw std::invalid_argument("nothing to adopt");
    }
    // A running connection keeps its queue; the transport's timers must share it.
    if (auto running = connection->queue()) {
        queue = std::move(running);
    }
    // Discovery made it without keep-alive; as the workspace's it must notice a lost link.
    if (const auto keepAlive = WorkspaceTransport::parameters().keepAlive) {
        connection->enableKeepAlive(*keepAlive);
    }
    auto wrapped = wrap(std::move(connection), std::move(queue), Role::client, std::move(secureChannel),
                        std::move(onPayload), std::move(onState));
    {
        std::lock_guard lock(wrapped->lock_);
        wrapped->started_ = true;
    }
    wrapped->installStateHandler();
    wrapped->receiveNext();
    return wrapped;
}

void WorkspaceConnection::setHandlers(PayloadHandler onPayload, StateHandler onState,
                                                EstablishedHandler onSecureChannelEstablished) {
    PayloadHandler oldPayload;
    StateHandler oldState;
    EstablishedHandler oldEstablished;
    std::lock_guard lock(lock_);
    oldPayload = std::exchange(payloadHandler_, std::move(onPayload));
    oldState = std::exchange(stateHandler_, std::move(onState));
    oldEstablished = std::exchange(establishedHandler_, std::move(onSecureChannelEstablished));
}

void WorkspaceConnection::setClientNegotiation(bool identityPrechecked,
                                                         bool hostAdvertisesSecureChannel) {
    std::lock_guard lock(lock_);
    identityPrechecked_ = identityPrechecked;
    hostAdvertisesSecureChannel_ = hostAdvertisesSecureChannel;
}

SecureChannelV1ControlTransport::Plan WorkspaceConnection::beginClientSession() {
    bool prechecked = false;
    bool advertises = false;
    {
        std::lock_guard lock(lock_);
        prechecked = identityPrechecked_;
        advertises = hostAdvertisesSecureChannel_;
    }
    auto plan = transport_->clientPlan(prechecked, advertises);
    if (plan.kind != SecureChannelV1ControlTransport::Plan::Kind::handshake) {
        return plan;
    }
    try {
        transport_->startClientHandshake();
        return plan;
    } catch (const SecureChannelV1TransportFailure& failure) {
        return SecureChannelV1ControlTransport::Plan::refuse(failure);
    } catch (...) {
        return SecureChannelV1ControlTransport::Plan::refuse(
            SecureChannelV1TransportFailure::handshakeState());
    }
}

void WorkspaceConnection::start() {
    {
        std::lock_guard lock(lock_);
        if (started_) {
            return;
        }
        started_ = true;
    }
    installStateHandler();
    if (connection_->queue() == queue_) {
        connection_->start();
    } else {
        connection_->start(queue_); // an accepted connection leaves the listener's queue
    }
    // The first read waits in the network layer until the connection is ready.
    receiveNext();
}

void WorkspaceConnection::installStateHandler() {
    std::weak_ptr<WorkspaceConnection> weak = weak_from_this();
    connection_->setStateHandler([weak](const platform::ConnectionState& state) {
        if (auto strong = weak.lock()) {
            strong->tcpStateChanged(state);
        }
    });
}

void WorkspaceConnection::tcpStateChanged(const platform::ConnectionState& state) {
    using Kind = platform::ConnectionState::Kind;
    if (state.kind == Kind::failed) {
        const auto error = state.error.value_or(platform::NetworkError::posix(EIO));
        finishWaiters(std::make_exception_ptr(error));
        reportFailure(error);
        releaseDeadlines();
        return;
    }
    if (state.kind == Kind::cancelled) {
        {
            std::lock_guard lock(lock_);
            cancelled_ = true;
        }
        finishWaiters(std::make_exception_ptr(WorkspaceTransportError::closed()));
    }
    StateHandler handler;
    {
        std::lock_guard lock(lock_);
        handler = stateHandler_;
    }
    if (handler) {
        handler(state, shared_from_this());
    }
    if (state.kind == Kind::cancelled) {
        releaseDeadlines(); // after the owner read what the channel still says
    }
}

void WorkspaceConnection::reportFailure(const platform::NetworkError& error) {
    StateHandler handler;
    {
        std::lock_guard lock(lock_);
        // The network layer reports its failure as a state and again to every
        // pending read and write: the owner hears of it once.
        if (failureReported_ || cancelled_) {
            return;
        }
        failureReported_ = true;
        handler = stateHandler_;
    }
    if (handler) {
        handler(platform::ConnectionState::failed(error), shared_from_this());
    }
}

void WorkspaceConnection::receiveNext() {
    std::weak_ptr<WorkspaceConnection> weak = weak_from_this();
    // Read in place: the channel cuts and decrypts records in the connection's own
    // read buffer (a whole read ahead at a time), so no received byte is copied before
    // it is decrypted.
    connection_->receiveInPlace(1, platform::TcpConnection::maximumInPlaceReceiveLength,
                                [weak](std::span<std::uint8_t> content, bool isComplete,
                                       std::optional<platform::NetworkError> error) {
                                    auto strong = weak.lock();
                                    if (!strong) {
                                        return;
                                    }
                                    if (!content.empty()) {
                                        // Payloads reach their handler before this returns.
                                        strong->transport_->receiveInPlace(content);
                                    }
                                    if (error) {
                                        strong->reportFailure(*error);
                                        return;
                                    }
                                    if (isComplete) {
                                        strong->connection_->cancel();
                                        return;
                                    }
                                    if (strong->transport_->isFailed()) {
                                        return;
                                    }
                                    strong->receiveNext();
                                });
}

void WorkspaceConnection::secureTransportFailed(const SecureChannelV1TransportFailure& failure) {
    {
        std::lock_guard lock(lock_);
        if (!secureChannelFailure_) {
            secureChannelFailure_ = failure;
        }
    }
    reportFailure(platform::NetworkError::posix(EPROTO));
    connection_->cancel();
}

void WorkspaceConnection::sendPayload(Bytes payload) {
    sendEncoded(payload);
}

void WorkspaceConnection::sendEncoded(ByteView payload) {
    std::weak_ptr<WorkspaceConnection> weak = weak_from_this();
    transport_->send(payload, [weak](std::exception_ptr error) {
        if (!error) {
            return;
        }
        if (auto strong = weak.lock()) {
            strong->reportFailure(networkErrorOf(error));
        }
    });
}

void WorkspaceConnection::sendPayloadAndWait(Bytes payload, SendCompletion completion) {
    sendAndWaitWith(std::move(completion), [&](SecureChannelV1ControlTransport::WriteCompletion done) {
        transport_->send(payload, std::move(done));
    });
}

void WorkspaceConnection::sendPacketAndWait(WorkspaceFileOutgoingPacket packet,
                                                      SendCompletion completion) {
    sendAndWaitWith(std::move(completion), [&](SecureChannelV1ControlTransport::WriteCompletion done) {
        transport_->sendPacket(std::move(packet), std::move(done));
    });
}

void WorkspaceConnection::sendAndWaitWith(
    SendCompletion completion,
    const std::function<void(SecureChannelV1ControlTransport::WriteCompletion)>& hand) {
    auto waiter = std::make_shared<Waiter>(std::move(completion));
    bool alreadyClosed = false;
    {
        std::lock_guard lock(lock_);
        alreadyClosed = cancelled_;
        waiters_.push_back(waiter);
    }
    std::weak_ptr<WorkspaceConnection> weak = weak_from_this();
    try {
        hand([weak, waiter](std::exception_ptr error) {
            if (auto strong = weak.lock()) {
                std::lock_guard lock(strong->lock_);
                std::erase(strong->waiters_, waiter);
            }
            waiter->finish(error);
        });
    } catch (...) {
        std::lock_guard lock(lock_);
        std::erase(waiters_, waiter);
        throw;
    }
    if (alreadyClosed) {
        // The network layer drops writes after a cancellation.
        finishWaiters(std::make_exception_ptr(WorkspaceTransportError::closed()));
    }
}

void WorkspaceConnection::sendPayloadAndWaitBlocking(Bytes payload) {
    if (queue_->isCurrent()) {
        throw std::logic_error("sendAndWait would wait for its own queue");
    }
    auto done = std::make_shared<std::promise<void>>();
    auto future = done->get_future();
    sendPayloadAndWait(std::move(payload), [done](std::exception_ptr error) {
        if (error) {
            done->set_exception(error);
        } else {
            done->set_value();
        }
    });
    future.get();
}

void WorkspaceConnection::finishWaiters(const std::exception_ptr& error) {
    std::vector<std::shared_ptr<Waiter>> waiters;
    {
        std::lock_guard lock(lock_);
        waiters.swap(waiters_);
    }
    for (const auto& waiter : waiters) {
        waiter->finish(error);
    }
}

void WorkspaceConnection::cancel() {
    {
        std::lock_guard lock(lock_);
        cancelled_ = true;
    }
    connection_->cancel();
    transport_->close();
    finishWaiters(std::make_exception_ptr(WorkspaceTransportError::closed()));
    releaseDeadlines();
}

void WorkspaceConnection::scheduleWhileOpen(std::chrono::steady_clock::duration delay,
                                                      std::function<void()> handler) {
    std::lock_guard lock(lock_);
    if (ended_) {
        return;
    }
    std::erase_if(deadlines_, [](const platform::Timer& each) { return !each.isScheduled(); });
    deadlines_.push_back(platform::Timer::schedule(queue_, delay, std::move(handler)));
}

void WorkspaceConnection::releaseDeadlines() {
    std::vector<platform::Timer> deadlines;
    {
        std::lock_guard lock(lock_);
        ended_ = true;
        deadlines.swap(deadlines_);
    }
    for (const auto& each : deadlines) {
        each.cancel();
    }
    // The peer's close ends the channel too: its session timer must not hold the queue.
    transport_->close();
}

bool WorkspaceConnection::isSecureChannelEstablished() const {
    return transport_->isSecure();
}

bool WorkspaceConnection::hasHeardFromPeer() const {
    return transport_->hasHeardFromPeer();
}

std::optional<std::string> WorkspaceConnection::securePeerDeviceID() const {
    return transport_->peerDeviceIDAfterHandshake();
}

std::optional<std::string> WorkspaceConnection::securePeerIdentityFingerprint() const {
    return transport_->peerIdentityFingerprintAfterHandshake();
}

std::optional<std::string> WorkspaceConnection::securePairingCode() const {
    return transport_->pairingCodeAfterHandshake();
}

std::optional<SecureChannelV1TransportFailure> WorkspaceConnection::secureChannelFailure() const {
    std::lock_guard lock(lock_);
    return secureChannelFailure_;
}

std::int64_t WorkspaceConnection::maximumFileTransferBytes() const {
    return transport_->maximumFileTransferBytes();
}

std::optional<DnsSdWorkspaceIPv4Route> WorkspaceConnection::currentRemoteIPv4Route() const {
    return routeOf(connection_->remoteEndpoint());
}

std::optional<DnsSdWorkspaceIPv4Route> WorkspaceConnection::currentLocalIPv4Route() const {
    return routeOf(connection_->localEndpoint());
}

// ---------------------------------------------------------------------------
// Listener

struct WorkspaceListener::Running {
    std::shared_ptr<platform::TcpListener> listener;
    ReadyHandler onReady;
    RegistrationHandler onRegistration;
    FailureHandler onFailure;
    // On the queue only.
    std::optional<platform::DnsSdServiceAdvertisement> service;
    std::optional<std::uint16_t> port;
    std::shared_ptr<platform::DnsSdRegistration> registration;
};

WorkspaceListener::WorkspaceListener(std::shared_ptr<platform::NetworkQueue> queue,
                                                         SecureChannelV1ControlConfiguration secureChannel,
                                                         ConnectionHandler onConnection,
                                                         std::shared_ptr<platform::DnsSdBackend> dnsSd)
    : queue_(std::move(queue)), secureChannel_(std::move(secureChannel)),
      onConnection_(std::move(onConnection)), dnsSd_(std::move(dnsSd)) {}

std::shared_ptr<WorkspaceListener> WorkspaceListener::make(
    std::shared_ptr<platform::NetworkQueue> queue, SecureChannelV1ControlConfiguration secureChannel,
    ConnectionHandler onConnection, std::shared_ptr<platform::DnsSdBackend> dnsSd) {
    if (!queue) {
        throw std::invalid_argument("a workspace listener needs a queue");
    }
    return std::shared_ptr<WorkspaceListener>(new WorkspaceListener(
        std::move(queue), std::move(secureChannel), std::move(onConnection), std::move(dnsSd)));
}

WorkspaceListener::~WorkspaceListener() {
    std::shared_ptr<Running> running;
    {
        std::lock_guard lock(lock_);
        running = std::move(running_);
    }
    if (running) {
        running->listener->cancel();
        // The registration is touched on the queue only; the job owns it now.
        queue_->async([running] {
            if (running->registration) {
                running->registration->cancel();
            }
        });
    }
}

void WorkspaceListener::start(std::uint16_t port,
                                        std::optional<platform::DnsSdServiceAdvertisement> service,
                                        ReadyHandler onReady, RegistrationHandler onRegistration,
                                        FailureHandler onFailure) {
    auto listener = platform::TcpListener::make(port, WorkspaceTransport::parameters(), queue_);
    auto running = std::make_shared<Running>();
    running->listener = listener;
    running->onReady = std::move(onReady);
    running->onRegistration = std::move(onRegistration);
    running->onFailure = std::move(onFailure);
    running->service = std::move(service);
    {
        std::lock_guard lock(lock_);
        if (running_) {
            throw WorkspaceTransportError::listenerFailed(
                std::string(WorkspaceTransport::listenerAlreadyRunningText));
        }
        running_ = running;
    }
    std::weak_ptr<WorkspaceListener> weak = weak_from_this();
    std::weak_ptr<Running> weakRunning = running;
    listener->setStateHandler([weak, weakRunning](const platform::ListenerState& state) {
        auto self = weak.lock();
        auto current = weakRunning.lock();
        if (!self || !current) {
            return;
        }
        switch (state.kind) {
        case platform::ListenerState::Kind::failed:
            // Stopped before the report, so that the failure handler may start anew.
            self->stop(current);
            if (current->onFailure) {
                current->onFailure(state.error.value_or(platform::NetworkError::posix(EIO)));
            }
            break;
        case platform::ListenerState::Kind::ready:
            if (state.port) {
                self->becameReady(current, *state.port);
            }
            break;
        default:
            break;
        }
    });
    listener->setNewConnectionHandler([weak](std::shared_ptr<platform::TcpConnection> connection) {
        if (auto self = weak.lock()) {
            self->accept(connection);
        } else {
            connection->cancel();
        }
    });
    listener->start();
}

void WorkspaceListener::accept(const std::shared_ptr<platform::TcpConnection>& connection) {
    auto secureChannel = secureChannel_;
    if (const auto* remote = connection->endpoint().asHostPort()) {
        secureChannel.peerAddress = remote->host; // what the handshake budget is kept by
    }
    // A thread of its own: a workspace's files and screen go through it.
    auto wrapped = WorkspaceConnection::make(
        connection,
        platform::NetworkQueue::makeOnOwnThread(
            std::string(WorkspaceTransport::acceptedConnectionQueueLabel)),
        WorkspaceConnection::Role::host, std::move(secureChannel));
    if (onConnection_) {
        onConnection_(wrapped);
    }
    // Only now: no state or payload may arrive before the handlers are in place.
    try {
        wrapped->start();
    } catch (const std::exception&) {
        wrapped->cancel();
    }
}

void WorkspaceListener::becameReady(const std::shared_ptr<Running>& running, std::uint16_t port) {
    running->port = port;
    applyService(running);
    if (running->onReady) {
        running->onReady(port);
    }
}

void WorkspaceListener::applyService(const std::shared_ptr<Running>& running) {
    if (running->registration) {
        running->registration->cancel();
        running->registration.reset();
    }
    if (!running->service || !running->port) {
        return;
    }
    auto registration = backend()->makeRegistration(*running->service, *running->port);
    if (running->onRegistration) {
        registration->setChangeHandler(running->onRegistration);
    }
    registration->start(queue_);
    running->registration = std::move(registration);
}

std::shared_ptr<platform::DnsSdBackend> WorkspaceListener::backend() {
    std::lock_guard lock(lock_);
    if (!dnsSd_) {
        dnsSd_ = platform::systemDnsSdBackend();
    }
    return dnsSd_;
}

void WorkspaceListener::setService(std::optional<platform::DnsSdServiceAdvertisement> service) {
    std::shared_ptr<Running> running;
    {
        std::lock_guard lock(lock_);
        running = running_;
    }
    if (!running) {
        return;
    }
    std::weak_ptr<WorkspaceListener> weak = weak_from_this();
    queue_->async([weak, running, service = std::move(service)]() mutable {
        auto self = weak.lock();
        if (!self) {
            return;
        }
        {
            std::lock_guard lock(self->lock_);
            if (self->running_ != running) {
                return; // stopped, or started anew, meanwhile
            }
        }
        running->service = std::move(service);
        self->applyService(running);
    });
}

void WorkspaceListener::stop() {
    stop(nullptr);
}

void WorkspaceListener::stop(const std::shared_ptr<Running>& expected) {
    std::shared_ptr<Running> running;
    {
        std::lock_guard lock(lock_);
        if (!running_ || (expected && running_ != expected)) {
            return;
        }
        running = std::move(running_);
    }
    running->listener->cancel();
    auto withdraw = [running] {
        if (running->registration) {
            running->registration->cancel();
            running->registration.reset();
        }
    };
    if (queue_->isCurrent()) {
        withdraw();
    } else {
        queue_->async(std::move(withdraw));
    }
}

bool WorkspaceListener::isRunning() const {
    std::lock_guard lock(lock_);
    return running_ != nullptr;
}

} // namespace quandrel
