#include "Core/Discovery/DnsSdWorkspaceDiscovery+IdentityResolver.hpp"

#include "Platform/SystemLog/SystemLog.hpp"
#include "Platform/Uuid/Uuid.hpp"
#include "Core/Protocol/FrameTransport.hpp"

#include <algorithm>
#include <set>

namespace quandrel {

namespace {

const platform::SystemLog& identityLog() {
    static const platform::SystemLog log("com.vornik.quandrel.apple", "bonjour-identity");
    return log;
}

const char* text(bool value) { return value ? "true" : "false"; }

// Refused, unrouted, closed or silent: nothing answered on that route.
bool isNoAnswer(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const DnsSdWorkspaceDiscoveryError& e) {
        return e.kind == DnsSdWorkspaceDiscoveryError::Case::connectionFailed ||
               e.kind == DnsSdWorkspaceDiscoveryError::Case::timeout;
    } catch (...) {
        return false;
    }
}

} // namespace

// ---- Resolver ----

DnsSdWorkspaceIdentityResolver::DnsSdWorkspaceIdentityResolver()
    : DnsSdWorkspaceIdentityResolver(DnsSdDiscoveryEnvironment::system()) {}

DnsSdWorkspaceIdentityResolver::DnsSdWorkspaceIdentityResolver(DnsSdDiscoveryEnvironment environment)
    : environment_(std::move(environment)) {}

DnsSdWorkspaceIdentityResolve DnsSdWorkspaceIdentityResolver::makeRequest(const std::string& clientDeviceID,
                                                                              const std::string& instanceID) {
    return DnsSdWorkspaceIdentityResolve::make(platform::Uuid::random().lowercaseString(), clientDeviceID,
                                                 instanceID, platform::Uuid::random().lowercaseString());
}

DnsSdResolvedWorkspaceIdentity
DnsSdWorkspaceIdentityResolver::resolveFirstAvailable(const std::vector<DnsSdWorkspaceService>& services,
                                                        const std::string& clientDeviceID, double timeoutPerRoute,
                                                        const platform::TaskCancellation& cancellation) const {
    const auto checkCancellation = [&] {
        if (cancellation.isCancelled()) {
            throw platform::CancellationError();
        }
    };
    checkCancellation();
    if (services.empty()) {
        throw DnsSdWorkspaceDiscoveryError::invalidService();
    }
    const std::string& instanceID = services.front().route.instanceID;
    for (const auto& service : services) {
        if (service.route.instanceID != instanceID) {
            throw DnsSdWorkspaceDiscoveryError::invalidService();
        }
    }
    // One request for every attempt of this call, fallbacks included.
    const auto request = makeRequest(clientDeviceID, instanceID);

    std::vector<DnsSdWorkspaceService> routes;
    std::set<std::string> seen;
    for (const auto& service : services) {
        if (seen.insert(service.id()).second) {
            routes.push_back(service);
        }
    }
    std::stable_sort(routes.begin(), routes.end(), [](const auto& a, const auto& b) {
        return a.discoveredAt > b.discoveredAt;
    });

    const auto attempt = [&](const DnsSdWorkspaceService& route) -> DnsSdIdentityResolveOperation::Outcome {
        try {
            return DnsSdIdentityResolveOperation::Outcome::success(resolve(route, request, timeoutPerRoute));
        } catch (...) {
            return DnsSdIdentityResolveOperation::Outcome::failure(std::current_exception());
        }
    };

    std::optional<DnsSdResolvedWorkspaceIdentity> resolved;
    // An answer that failed its checks outweighs routes that gave none: the caller
    // tells a host it could not reach from one it could not trust.
    std::exception_ptr wrongAnswer;
    const auto note = [&](const std::exception_ptr& error) {
        if (!wrongAnswer && !isNoAnswer(error)) {
            wrongAnswer = error;
        }
    };
    for (std::size_t i = 0; i < routes.size() && !resolved; ++i) {
        checkCancellation();
        auto outcome = attempt(routes[i]);
        if (!outcome.error) {
            resolved = std::move(outcome.value);
            break;
        }
        note(outcome.error);
        checkCancellation();
        if (auto fallback = routes[i].unscopedDnsSdRouteFallback()) {
            outcome = attempt(*fallback);
            if (!outcome.error) {
                resolved = std::move(outcome.value);
                break;
            }
            note(outcome.error);
        }
        checkCancellation();
        if (i + 1 == routes.size()) {
            std::rethrow_exception(wrongAnswer ? wrongAnswer : outcome.error);
        }
    }
    if (cancellation.isCancelled()) {
        if (auto connection = resolved->connection ? resolved->connection->take() : nullptr) {
            connection->cancel();
        }
        throw platform::CancellationError();
    }
    return std::move(*resolved);
}

DnsSdResolvedWorkspaceIdentity DnsSdWorkspaceIdentityResolver::resolve(const DnsSdWorkspaceService& service,
                                                                           const std::string& clientDeviceID,
                                                                           double timeout) const {
    return resolve(service, makeRequest(clientDeviceID, service.route.instanceID), timeout);
}

DnsSdResolvedWorkspaceIdentity DnsSdWorkspaceIdentityResolver::resolve(const DnsSdWorkspaceService& service,
                                                                           const DnsSdWorkspaceIdentityResolve& request,
                                                                           double timeout) const {
    auto handle = std::make_shared<DnsSdCompletionHandle<DnsSdIdentityResolveOperation::Outcome>>();
    auto operation = std::make_shared<DnsSdIdentityResolveOperation>(
        service, request, timeout,
        [handle](DnsSdIdentityResolveOperation::Outcome outcome) { handle->resume(std::move(outcome)); },
        environment_);
    operation->start();
    operation.reset();
    return handle->wait().get();
}

// ---- One attempt ----

DnsSdIdentityResolveOperation::DnsSdIdentityResolveOperation(DnsSdWorkspaceService service,
                                                                 DnsSdWorkspaceIdentityResolve request,
                                                                 double timeout, Continuation continuation,
                                                                 DnsSdDiscoveryEnvironment environment)
    : service_(std::move(service)), request_(std::move(request)), environment_(std::move(environment)),
      // A thread of its own: a kept connection goes on as the workspace's, on this queue.
      queue_(platform::NetworkQueue::makeOnOwnThread(queueLabel)),
      connection_(platform::TcpConnection::make(
          service_.route.endpoint, DnsSdWorkspaceTCPParameters::make(service_.route.endpoint), queue_)),
      timeout_(clampedTimeout(timeout)), continuation_(std::move(continuation)) {}

double DnsSdIdentityResolveOperation::clampedTimeout(double timeout) {
    return std::min(maximumTimeout, std::max(minimumTimeout, timeout));
}

void DnsSdIdentityResolveOperation::start() {
    queue_->async([self = shared_from_this()] { self->begin(); });
}

void DnsSdIdentityResolveOperation::begin() {
    retainedSelf_ = shared_from_this();
    std::weak_ptr<DnsSdIdentityResolveOperation> weak = weak_from_this();
    connection_->setStateHandler([weak](const platform::ConnectionState& state) {
        if (auto self = weak.lock()) {
            self->stateChanged(state);
        }
    });
    timer_ = environment_.scheduleDeadline(queue_, platform::durationFromSeconds(timeout_), [weak] {
        if (auto self = weak.lock()) {
            self->fail(std::make_exception_ptr(DnsSdWorkspaceDiscoveryError::timeout()));
        }
    });
    connection_->start();
    // Posted at once; it is served when the connection is ready.
    receiveNext();
}

void DnsSdIdentityResolveOperation::stateChanged(const platform::ConnectionState& state) {
    using Kind = platform::ConnectionState::Kind;
    switch (state.kind) {
    case Kind::failed:
        fail(std::make_exception_ptr(DnsSdWorkspaceDiscoveryError::connectionFailed(
            state.error ? state.error->description() : std::string("Connection failed."))));
        break;
    case Kind::ready:
        sendRequest();
        break;
    case Kind::cancelled:
        if (!finished_) {
            fail(std::make_exception_ptr(DnsSdWorkspaceDiscoveryError::connectionFailed("Connection closed.")));
        }
        break;
    case Kind::setup:
    case Kind::waiting:
    case Kind::preparing:
        // A connection waiting for a usable route ends by the deadline.
        break;
    }
}

void DnsSdIdentityResolveOperation::sendRequest() {
    if (didSendRequest_) {
        return;
    }
    didSendRequest_ = true;
    Bytes frame;
    try {
        frame = FrameCodec{}.encodePayload(request_.jsonData());
    } catch (...) {
        fail(std::current_exception());
        return;
    }
    connection_->send(std::move(frame), [weak = weak_from_this()](std::optional<platform::NetworkError> error) {
        auto self = weak.lock();
        if (self && error) {
            self->fail(std::make_exception_ptr(DnsSdWorkspaceDiscoveryError::connectionFailed(error->description())));
        }
    });
}

void DnsSdIdentityResolveOperation::receiveNext() {
    connection_->receive(1, platform::TcpConnection::maximumReceiveLength,
                         [weak = weak_from_this()](Bytes content, bool isComplete,
                                                   std::optional<platform::NetworkError> error) {
                             if (auto self = weak.lock()) {
                                 self->received(std::move(content), isComplete, error);
                             }
                         });
}

void DnsSdIdentityResolveOperation::received(Bytes content, bool isComplete,
                                               const std::optional<platform::NetworkError>& error) {
    if (finished_) {
        return;
    }
    if (!content.empty()) {
        receiveBuffer_.insert(receiveBuffer_.end(), content.begin(), content.end());
        std::optional<Bytes> payload;
        try {
            payload = extractFirstPayload();
        } catch (...) {
            fail(std::current_exception());
            return;
        }
        if (payload) {
            validate(*payload);
            return;
        }
    }
    if (error) {
        fail(std::make_exception_ptr(DnsSdWorkspaceDiscoveryError::connectionFailed(error->description())));
    } else if (isComplete) {
        fail(std::make_exception_ptr(
            DnsSdWorkspaceDiscoveryError::connectionFailed("Connection closed before identity resolution.")));
    } else {
        receiveNext();
    }
}

std::optional<Bytes> DnsSdIdentityResolveOperation::extractFirstPayload() const {
    constexpr std::size_t header = FrameCodec::headerLength;
    if (receiveBuffer_.size() < header) {
        return std::nullopt;
    }
    const auto length = static_cast<std::size_t>(
        FrameCodec{}.payloadLength(ByteView(receiveBuffer_.data(), header)));
    if (receiveBuffer_.size() < header + length) {
        return std::nullopt;
    }
    return Bytes(receiveBuffer_.begin() + header, receiveBuffer_.begin() + static_cast<std::ptrdiff_t>(header + length));
}

void DnsSdIdentityResolveOperation::validate(const Bytes& payload) {
    DnsSdWorkspaceIdentity identity;
    try {
        identity = DnsSdWorkspaceIdentity::decodeStrict(payload);
    } catch (...) {
        fail(std::current_exception());
        return;
    }
    const auto& requestID = request_.requestID;

    try {
        identity.validate(request_, environment_.now());
    } catch (...) {
        identityLog().error("BONJOUR_IDENTITY_VALIDATION_FAILED stage=contract request=" + requestID +
                            " instance_match=" + text(identity.instanceID == request_.instanceID) +
                            " request_match=" + text(identity.requestID == request_.requestID) +
                            " nonce_match=" + text(identity.nonce == request_.nonce) + " platform=" +
                            identity.platform + " capability_count=" + std::to_string(identity.capabilities.size()));
        fail(std::current_exception());
        return;
    }

    const auto remote = connection_->remoteEndpoint();
    const auto connected = DnsSdWorkspaceConnectionRoute::ipv4HostPort(
        remote ? std::optional<platform::NetworkEndpoint>(platform::NetworkEndpoint(*remote)) : std::nullopt);
    if (!connected) {
        identityLog().error(
            "BONJOUR_IDENTITY_VALIDATION_FAILED stage=remote_route_unavailable request=" + requestID +
            " original_endpoint=" + service_.route.endpoint.description() +
            " path_remote=" + (remote ? platform::NetworkEndpoint(*remote).description() : std::string("none")) +
            " advertised_host=" + identity.host + " advertised_port=" + std::to_string(identity.port));
        fail(std::make_exception_ptr(DnsSdWorkspaceDiscoveryError::invalidIdentity()));
        return;
    }

    const auto resolvedAt = environment_.now();
    try {
        identity.validate(request_, connected->host, connected->port, resolvedAt);
    } catch (...) {
        identityLog().error("BONJOUR_IDENTITY_VALIDATION_FAILED stage=route_mismatch request=" + requestID +
                            " connected_host=" + connected->host + " connected_port=" +
                            std::to_string(connected->port) + " advertised_host=" + identity.host +
                            " advertised_port=" + std::to_string(identity.port));
        fail(std::current_exception());
        return;
    }

    identityLog().notice("BONJOUR_IDENTITY_VALIDATED request=" + requestID + " route=exact_same_connection");
    // Whatever the host sent after its reply belongs to the workspace that follows:
    // the connection hands it to its next reader first.
    const auto consumed = FrameCodec::headerLength + payload.size();
    if (receiveBuffer_.size() > consumed) {
        connection_->returnReceived(Bytes(receiveBuffer_.begin() + static_cast<std::ptrdiff_t>(consumed),
                                          receiveBuffer_.end()));
    }
    try {
        auto holder = std::make_shared<DnsSdWorkspaceResolvedConnection>(connection_);
        finish(Outcome::success(DnsSdResolvedWorkspaceIdentity(service_, std::move(identity), resolvedAt, holder)));
    } catch (...) {
        fail(std::current_exception());
    }
}

void DnsSdIdentityResolveOperation::finish(Outcome outcome) {
    if (finished_) {
        return;
    }
    finished_ = true;
    if (timer_) {
        timer_();
    }
    if (outcome.error) {
        connection_->cancel();
    } else {
        // The connection stays open, with nothing pending, for whoever takes it.
        connection_->setStateHandler(nullptr);
    }
    auto continuation = std::exchange(continuation_, std::nullopt);
    if (continuation) {
        (*continuation)(std::move(outcome));
    }
    retainedSelf_.reset();
}

} // namespace quandrel
