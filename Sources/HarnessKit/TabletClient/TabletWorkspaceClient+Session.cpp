#include "HarnessKit/TabletClient/TabletWorkspaceClient.hpp"

#include "Platform/Clock/Clock.hpp"
#include "Platform/Json/Json.hpp"

#include <algorithm>
#include <set>

namespace quandrel {

namespace {

namespace Contract = TabletWorkspaceContract;
using Event = TabletWorkspaceEvent;

constexpr std::string_view secureChannelCapability = "secure.channel.v1";
constexpr std::string_view queueLabelPrefix = "com.vornik.quandrel.ipad.workspace.";

std::string describe(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& exception) {
        return exception.what();
    } catch (...) {
        return "unknown error";
    }
}

std::vector<std::string> distinctSorted(const std::vector<std::string>& words) {
    const std::set<std::string> unique(words.begin(), words.end());
    return {unique.begin(), unique.end()};
}

Bytes encode(const platform::Json& json) {
    const std::string text = platform::writeJson(json);
    return Bytes(text.begin(), text.end());
}

} // namespace

std::shared_ptr<TabletWorkspaceClient>
TabletWorkspaceClient::make(TabletWorkspaceEndpoint endpoint, TabletWorkspaceIdentity identity,
                                 Options options, SecureChannelV1ControlConfiguration secureChannel,
                                 EventHandler onEvent) {
    if (endpoint.isExpired(options.clock()) || endpoint.deviceID() == identity.deviceID) {
        throw TabletWorkspaceError::invalidEndpoint();
    }
    std::string requestID;
    if (endpoint.dnsSdRoute()) {
        const auto& discovery = endpoint.discoveryRequestID();
        if (!discovery || discovery->empty() || (options.requestID && *options.requestID != *discovery)) {
            throw TabletWorkspaceError::invalidEndpoint();
        }
        requestID = *discovery;
    } else {
        requestID = options.requestID ? *options.requestID : platform::Uuid::random().lowercaseString();
        if (endpoint.port() == 0) {
            throw TabletWorkspaceError::invalidEndpoint();
        }
    }
    std::shared_ptr<TabletWorkspaceClient> client(
        new TabletWorkspaceClient(std::move(endpoint), std::move(identity), std::move(requestID),
                                       std::move(options), std::move(onEvent)));
    client->start(secureChannel);
    return client;
}

TabletWorkspaceClient::TabletWorkspaceClient(TabletWorkspaceEndpoint endpoint,
                                                       TabletWorkspaceIdentity identity,
                                                       std::string requestID, Options options,
                                                       EventHandler onEvent)
    : endpoint_(std::move(endpoint)), identity_(std::move(identity)), requestID_(std::move(requestID)),
      clientCapabilities_(distinctSorted(options.clientCapabilities)), journeyHint_(options.journeyHint),
      queue_(platform::NetworkQueue::make(std::string(queueLabelPrefix) + requestID_)),
      onEvent_(std::move(onEvent)), expectedHostBindingKey_(std::move(options.expectedHostBindingKey)),
      recovery_(std::move(options.recovery)), clock_(std::move(options.clock)),
      uptimeNanoseconds_(options.uptimeNanoseconds
                             ? std::move(options.uptimeNanoseconds)
                             : std::function<std::int64_t()>([] {
                                   return static_cast<std::int64_t>(platform::monotonicNanoseconds());
                               })),
      controlInputEpoch_(platform::Uuid::random()) {}

TabletWorkspaceClient::~TabletWorkspaceClient() {
    if (transport_) {
        transport_->close();
    }
    if (connection_) {
        connection_->cancel();
    }
}

void TabletWorkspaceClient::start(const SecureChannelV1ControlConfiguration& secureChannel) {
    if (endpoint_.dnsSdRoute()) {
        const auto& holder = endpoint_.dnsSdConnection();
        connection_ = holder ? holder->take() : nullptr;
        if (!connection_) {
            throw TabletWorkspaceError::invalidEndpoint();
        }
        connectionTaken_ = true;
    } else {
        connection_ = platform::TcpConnection::make(
            platform::NetworkEndpoint::hostPort(endpoint_.host(), endpoint_.port()),
            platform::TcpParameters{}, queue_);
    }
    // A scanned invitation pins the host's key and device, whatever the caller's mode.
    const SecureChannelV1ControlConfiguration configuration =
        endpoint_.qrInvitation
            ? secureChannel.requiringQRPeer(endpoint_.qrInvitation->deviceID(),
                                            endpoint_.qrInvitation->hostIdentityFingerprint())
            : secureChannel;

    const std::weak_ptr<TabletWorkspaceClient> weak = weak_from_this();
    const std::shared_ptr<platform::TcpConnection> connection = connection_;
    transport_ = SecureChannelV1ControlTransport::make(
        SecureChannelV1ControlTransport::Role::client, configuration, queue_,
        [connection](Bytes bytes, SecureChannelV1ControlTransport::WriteCompletion completion) {
            connection->send(std::move(bytes), [completion = std::move(completion)](
                                                   std::optional<platform::NetworkError> error) {
                if (completion) {
                    completion(error ? std::make_exception_ptr(*error) : nullptr);
                }
            });
        },
        [weak](Bytes payload, SecureChannelV1ControlTransport::Protection) {
            if (auto self = weak.lock()) {
                self->payloadArrived(payload);
            }
        },
        [weak] {
            auto self = weak.lock();
            if (!self) {
                return;
            }
            try {
                self->sendInitialRequest();
            } catch (const std::exception& error) {
                self->emit(Event::closed(error.what()));
                self->close();
            }
        },
        [weak](const SecureChannelV1TransportFailure& failure) {
            if (auto self = weak.lock()) {
                self->secureChannelFailed(failure);
            }
        });

    connection_->setStateHandler([weak](const platform::ConnectionState& state) {
        if (auto self = weak.lock()) {
            self->runOnQueue([weak, state] {
                if (auto client = weak.lock()) {
                    client->handleConnectionState(state);
                }
            });
        }
    });
    receiveNext();

    if (connectionTaken_) {
        try {
            beginSession();
        } catch (...) {
            transport_->close();
            connection_->cancel();
            throw;
        }
    } else {
        connection_->start();
    }
}

// A connection taken from discovery reports on the queue it was made on; the
// client's work runs on its own.
void TabletWorkspaceClient::runOnQueue(std::function<void()> job) {
    if (queue_->isCurrent()) {
        job();
    } else {
        queue_->async(std::move(job));
    }
}

void TabletWorkspaceClient::handleConnectionState(const platform::ConnectionState& state) {
    switch (state.kind) {
    case platform::ConnectionState::Kind::ready:
        try {
            beginSession();
        } catch (const std::exception& error) {
            emit(Event::closed(error.what()));
            close();
        }
        break;
    case platform::ConnectionState::Kind::failed:
        emitGuardedClosed(state.error ? std::string(state.error->what()) : "Workspace connection failed.");
        break;
    case platform::ConnectionState::Kind::cancelled:
        emitGuardedClosed("Workspace connection closed.");
        break;
    default: // the layer retries a waiting dial until close()
        break;
    }
}

void TabletWorkspaceClient::beginSession() {
    {
        std::lock_guard guard(lock_);
        if (didBeginSession_) {
            return;
        }
        didBeginSession_ = true;
    }
    const bool identityPrechecked = endpoint_.dnsSdRoute().has_value();
    const auto& words = endpoint_.capabilities();
    const bool hostAdvertises = std::find(words.begin(), words.end(), secureChannelCapability) != words.end();
    const auto plan = transport_->clientPlan(identityPrechecked, hostAdvertises);
    switch (plan.kind) {
    case SecureChannelV1ControlTransport::Plan::Kind::plaintext:
        sendInitialRequest();
        break;
    case SecureChannelV1ControlTransport::Plan::Kind::handshake:
        transport_->startClientHandshake();
        break;
    case SecureChannelV1ControlTransport::Plan::Kind::refuse: {
        const std::string reason = plan.failure ? std::string(plan.failure->what()) : plan.description();
        const std::weak_ptr<TabletWorkspaceClient> weak = weak_from_this();
        queue_->async([weak, reason] {
            if (auto self = weak.lock()) {
                self->emitGuardedClosed(reason);
                self->close();
            }
        });
        break;
    }
    }
}

void TabletWorkspaceClient::secureChannelFailed(const SecureChannelV1TransportFailure& failure) {
    emitGuardedClosed(failure.what());
    connection_->cancel();
}

void TabletWorkspaceClient::sendInitialRequest() {
    {
        std::lock_guard guard(lock_);
        if (didSendInitialRequest_) {
            return;
        }
        didSendInitialRequest_ = true;
    }
    send(TabletWorkspaceRequestFrame(requestID_, endpoint_, identity_, expectedHostBindingKey_,
                                          clientCapabilities_, journeyHint_, recovery_));
    emit(Event::connectionReady());
}

void TabletWorkspaceClient::receiveNext() {
    const std::weak_ptr<TabletWorkspaceClient> weak = weak_from_this();
    connection_->receive(1, platform::TcpConnection::maximumReceiveLength,
                         [weak](Bytes content, bool isComplete, std::optional<platform::NetworkError> error) {
                             auto self = weak.lock();
                             if (!self) {
                                 return;
                             }
                             self->runOnQueue(
                                 [weak, content = std::move(content), isComplete, error = std::move(error)] {
                                     if (auto client = weak.lock()) {
                                         client->received(content, isComplete, error);
                                     }
                                 });
                         });
}

void TabletWorkspaceClient::received(const Bytes& content, bool isComplete,
                                          const std::optional<platform::NetworkError>& error) {
    if (!content.empty()) {
        transport_->receive(content);
    }
    if (error) {
        emitGuardedClosed(error->what());
        return;
    }
    if (isComplete) {
        emitGuardedClosed("Workspace connection ended.");
        return;
    }
    if (!transport_->isFailed()) {
        receiveNext();
    }
}

void TabletWorkspaceClient::payloadArrived(const Bytes& payload) {
    {
        std::lock_guard guard(lock_);
        if (intentionallyClosed_) {
            return;
        }
    }
    try {
        handle(payload);
    } catch (const std::exception& error) {
        emit(Event::closed(error.what()));
        close();
    }
}

void TabletWorkspaceClient::receivePayloadForTesting(const Bytes& payload) {
    payloadArrived(payload);
}

Bytes TabletWorkspaceClient::encodeFrame(const platform::Json& json) {
    return encode(json);
}

void TabletWorkspaceClient::sendPayload(const Bytes& payload) {
    const std::weak_ptr<TabletWorkspaceClient> weak = weak_from_this();
    transport_->send(payload, [weak](std::exception_ptr error) {
        if (!error) {
            return;
        }
        if (auto self = weak.lock()) {
            self->emitGuardedClosed(describe(error));
        }
    });
}

void TabletWorkspaceClient::emit(const TabletWorkspaceEvent& event) const {
    if (onEvent_) {
        onEvent_(event);
    }
}

void TabletWorkspaceClient::emitGuardedClosed(const std::string& reason) {
    {
        std::lock_guard guard(lock_);
        if (intentionallyClosed_ || didEmitClosed_) {
            return;
        }
        didEmitClosed_ = true;
    }
    emit(Event::closed(reason));
}

void TabletWorkspaceClient::confirm(const std::string& challenge) {
    send(TabletWorkspaceConfirmFrame(requestID_, endpoint_.deviceID(), identity_.deviceID, challenge));
}

void TabletWorkspaceClient::cancelRequest() {
    try {
        send(TabletWorkspaceCancelFrame(requestID_, endpoint_.deviceID(), identity_.deviceID));
    } catch (const std::exception&) {
        // The cancel is best effort: the close below ends the attempt either way.
    }
    close();
}

void TabletWorkspaceClient::endWorkspace(const std::string& sessionID,
                                              const std::string& connectionInstanceID) {
    const TabletWorkspaceEndOwner owner{sessionID, connectionInstanceID};
    {
        std::lock_guard guard(lock_);
        if (!activeSessionID_ || *activeSessionID_ != sessionID || !activeConnectionInstanceID_ ||
            *activeConnectionInstanceID_ != connectionInstanceID || pendingWorkspaceEnd_) {
            throw TabletWorkspaceError::staleOwner();
        }
        pendingWorkspaceEnd_ = owner;
    }
    const auto clearIfOwn = [this, owner] {
        std::lock_guard guard(lock_);
        if (pendingWorkspaceEnd_ == owner) {
            pendingWorkspaceEnd_.reset();
        }
    };
    const std::weak_ptr<TabletWorkspaceClient> weak = weak_from_this();
    try {
        transport_->send(
            encode(
                TabletWorkspaceEndFrame(sessionID, connectionInstanceID, identity_.deviceID).toJson()),
            [weak, owner](std::exception_ptr error) {
                auto self = weak.lock();
                if (!self) {
                    return;
                }
                if (error) {
                    {
                        std::lock_guard guard(self->lock_);
                        if (self->pendingWorkspaceEnd_ == owner) {
                            self->pendingWorkspaceEnd_.reset();
                        }
                    }
                    self->emitGuardedClosed(describe(error));
                    return;
                }
                bool stillPending = false;
                {
                    std::lock_guard guard(self->lock_);
                    stillPending = self->pendingWorkspaceEnd_ == owner;
                }
                if (stillPending) {
                    self->emit(Event::workspaceEndWritten(owner));
                }
            });
    } catch (...) {
        clearIfOwn();
        throw;
    }
}

void TabletWorkspaceClient::close() {
    {
        std::lock_guard guard(lock_);
        intentionallyClosed_ = true;
        currentSignaturePadOffer_.reset();
        pendingSignaturePadReselectionOffer_.reset();
        pendingWorkspaceEnd_.reset();
        pendingViewerLifecycleRequest_.reset();
        retainedViewerLifecycleRequest_.reset();
        controlInputEpoch_ = platform::Uuid::random();
    }
    if (transport_) {
        transport_->close();
    }
    if (connection_) {
        connection_->cancel();
    }
}

} // namespace quandrel
