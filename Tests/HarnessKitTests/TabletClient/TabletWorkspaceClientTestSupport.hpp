#pragma once

// A scripted workspace host for the tablet client: a socket on 127.0.0.1 whose
// other end is handed to the client as the connection a DNS-SD identity resolve
// left open. The host either reads plain length-prefixed frames or runs the
// secure channel's host role itself.

#include "Core/SecureChannelV1/SecureChannelV1Crypto.hpp"
#include "HarnessKit/TabletClient/TabletWorkspaceClient.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace quandrel {

// Reaches into the client for the checks and the state the tests set up.
struct TabletWorkspaceClientTestAccess {
    using Client = TabletWorkspaceClient;
    static void setActive(Client& client, std::optional<std::string> session,
                          std::optional<std::string> connection) {
        std::lock_guard guard(client.lock_);
        client.activeSessionID_ = std::move(session);
        client.activeConnectionInstanceID_ = std::move(connection);
    }
    static void setCurrentScreen(Client& client, std::optional<TabletScreenOfferFrame> offer) {
        std::lock_guard guard(client.lock_);
        client.currentScreenOffer_ = std::move(offer);
    }
    static void setCurrentControl(Client& client, std::optional<TabletControlRequestFrame> request) {
        std::lock_guard guard(client.lock_);
        client.currentControlRequest_ = std::move(request);
    }
    static void setCurrentCamera(Client& client, std::optional<WorkspaceCameraRequest> request) {
        std::lock_guard guard(client.lock_);
        client.currentCameraRequest_ = std::move(request);
    }
    static void setCurrentPad(Client& client, std::optional<SignaturePadOfferFrame> offer,
                              std::optional<SignaturePadOfferFrame> reselection = std::nullopt) {
        std::lock_guard guard(client.lock_);
        client.currentSignaturePadOffer_ = std::move(offer);
        client.pendingSignaturePadReselectionOffer_ = std::move(reselection);
    }
    // What the dispatch may change, to compare before and after a frame.
    struct Held {
        std::optional<std::string> session;
        std::optional<TabletScreenOfferFrame> screen;
        std::optional<TabletControlRequestFrame> control;
        bool approval = false;
        std::optional<WorkspaceCameraRequest> camera;
        std::optional<std::string> cameraStream;
        std::optional<SignaturePadOfferFrame> pad;
        bool operator==(const Held&) const = default;
    };
    static Held held(Client& client) {
        std::lock_guard guard(client.lock_);
        return {client.activeSessionID_,         client.currentScreenOffer_,   client.currentControlRequest_,
                client.controlApprovalActive_,   client.currentCameraRequest_, client.currentCameraStreamID_,
                client.currentSignaturePadOffer_};
    }
    static std::optional<std::string> activeSession(Client& client) {
        std::lock_guard guard(client.lock_);
        return client.activeSessionID_;
    }
    static std::optional<TabletWorkspaceEndOwner> pendingEnd(Client& client) {
        std::lock_guard guard(client.lock_);
        return client.pendingWorkspaceEnd_;
    }
    static void validate(const Client& client, const TabletWorkspaceStateFrame& frame) {
        client.validate(frame);
    }
    static void validate(const Client& client, const TabletScreenOfferFrame& offer) {
        client.validate(offer);
    }
    static void validate(const Client& client, const SignaturePadOfferFrame& offer) {
        client.validate(offer);
    }
    static void validateCurrentScreen(const Client& client, const TabletScreenOfferFrame& offer) {
        client.validateCurrentScreen(offer);
    }
    static void connectionState(Client& client, const platform::ConnectionState& state) {
        client.handleConnectionState(state);
    }
    static void established(Client& client) { client.sendInitialRequest(); }
    static std::shared_ptr<platform::NetworkQueue> connectionQueue(Client& client) {
        return client.connection_->queue();
    }
    // The control batch pipeline: the batch being written and the one waiting.
    static bool controlBatchInFlight(Client& client) {
        std::lock_guard guard(client.lock_);
        return client.controlInputSendInFlightRequest_.has_value();
    }
    static bool controlBatchWaiting(Client& client) {
        std::lock_guard guard(client.lock_);
        return client.pendingControlInput_.has_value();
    }
    static void completeControlBatch(Client& client, const TabletControlRequestFrame& request,
                                     std::exception_ptr error) {
        client.controlInputSendCompleted(request, std::move(error));
    }
    // A transport that has failed: every later send is refused at once.
    static void failTransport(Client& client) { client.transport_->close(); }
    static void drain(Client& client) {
        client.queue_->sync([] {});
        client.connection_->queue()->sync([] {});
        client.queue_->sync([] {});
    }
};

namespace tabletclienttest {

using namespace std::chrono_literals;
using Event = TabletWorkspaceEvent;

inline SecureChannelV1ControlConfiguration channel(std::string deviceID, std::uint8_t keySeed,
                                                   SecureChannelV1Mode mode = SecureChannelV1Mode::required,
                                                   bool withSigner = true) {
    std::shared_ptr<SecureChannelV1Signer> signer;
    if (withSigner) {
        signer = std::make_shared<SecureChannelV1SoftwareSigner>(
            platform::P256PrivateKey::fromRawScalar(Bytes(32, keySeed)));
    }
    auto configuration =
        SecureChannelV1ControlConfiguration::forBuild(std::move(deviceID), std::move(signer), {});
    configuration.mode = mode;
    return configuration;
}

inline Bytes bytesOf(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

inline std::string textOf(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// Every event of one client, in order. The handler shares the log's state: a client
// may still be delivering an event on its own thread while a test drops both it and
// the log.
class EventLog {
public:
    EventLog() = default;
    EventLog(const EventLog&) = delete;
    EventLog& operator=(const EventLog&) = delete;

    TabletWorkspaceClient::EventHandler handler() {
        return [state = state_](const Event& event) {
            {
                std::lock_guard guard(state->mutex);
                state->events.push_back(event);
            }
            state->changed.notify_all();
        };
    }
    std::vector<Event> all() const {
        std::lock_guard guard(state_->mutex);
        return state_->events;
    }
    std::size_t count(Event::Kind kind) const {
        std::lock_guard guard(state_->mutex);
        return static_cast<std::size_t>(std::count_if(state_->events.begin(), state_->events.end(),
                                                      [kind](const Event& e) { return e.kind == kind; }));
    }
    // Waits (generously) until `n` events of the kind arrived; the n-th.
    std::optional<Event> wait(Event::Kind kind, std::size_t n = 1,
                              std::chrono::milliseconds timeout = 15s) const {
        std::unique_lock guard(state_->mutex);
        std::optional<Event> found;
        state_->changed.wait_for(guard, timeout, [&] {
            std::size_t seen = 0;
            for (const auto& event : state_->events) {
                if (event.kind == kind && ++seen == n) {
                    found = event;
                    return true;
                }
            }
            return false;
        });
        return found;
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<Event> events;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// The host end of one connection.
class ScriptedHost {
public:
    // Without a configuration the host reads plain frames and answers nothing itself.
    explicit ScriptedHost(std::optional<SecureChannelV1ControlConfiguration> secure = std::nullopt)
        : secure_(std::move(secure)) {
        listenFd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listenFd_, 4);
        socklen_t length = sizeof address;
        ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~ScriptedHost() {
        if (transport_) {
            transport_->close();
        }
        if (fd_ >= 0) {
            ::shutdown(fd_, SHUT_RDWR);
        }
        if (reader_.joinable()) {
            reader_.join();
        }
        if (fd_ >= 0) {
            ::close(fd_);
        }
        ::close(listenFd_);
    }

    // A connected client end, as a DNS-SD resolve leaves it.
    std::shared_ptr<DnsSdWorkspaceResolvedConnection> connect() {
        auto connection = platform::TcpConnection::make(
            platform::NetworkEndpoint::hostPort("127.0.0.1", port_), platform::TcpParameters{}, clientQueue_);
        std::promise<void> ready;
        auto readyFuture = ready.get_future();
        auto once = std::make_shared<std::once_flag>();
        connection->setStateHandler([&ready, once](const platform::ConnectionState& state) {
            if (state.kind == platform::ConnectionState::Kind::ready) {
                std::call_once(*once, [&] { ready.set_value(); });
            }
        });
        connection->start();
        fd_ = ::accept(listenFd_, nullptr, nullptr);
        readyFuture.wait_for(10s);
        connection->setStateHandler({});
        if (secure_) {
            const int fd = fd_;
            transport_ = SecureChannelV1ControlTransport::make(
                SecureChannelV1ControlTransport::Role::host, *secure_, hostQueue_,
                [fd](Bytes bytes, const SecureChannelV1ControlTransport::WriteCompletion& completion) {
                    writeAll(fd, bytes);
                    if (completion) {
                        completion(nullptr);
                    }
                },
                [this](Bytes payload, SecureChannelV1ControlTransport::Protection) {
                    std::lock_guard guard(mutex_);
                    payloads_.push_back(textOf(payload));
                    changed_.notify_all();
                },
                [this] {
                    std::lock_guard guard(mutex_);
                    established_ = true;
                    changed_.notify_all();
                },
                [](const SecureChannelV1TransportFailure&) {});
        }
        reader_ = std::thread([this] { readLoop(); });
        return std::make_shared<DnsSdWorkspaceResolvedConnection>(connection);
    }

    // An endpoint of a supported host whose route leads to this socket.
    TabletWorkspaceEndpoint endpoint(std::shared_ptr<DnsSdWorkspaceResolvedConnection> connection,
                                          std::vector<std::string> capabilities = {"workspace.host",
                                                                                   "secure.channel.v1"},
                                          std::string requestID = "request-1") const {
        return TabletWorkspaceEndpoint::make(
            "mac-host", "Studio", "macos", "10.0.0.5", 48'225, "bridge-session://10.0.0.5:48225",
            std::move(capabilities), std::chrono::system_clock::now() + 600s,
            DnsSdWorkspaceServiceRoute{platform::NetworkEndpoint::hostPort("10.0.0.5", 48'225), "instance-1"},
            std::move(connection), std::move(requestID), "instance-1");
    }

    // Plain frames the host read (length-prefixed JSON texts), or opened payloads
    // once the channel is up.
    std::vector<std::string> frames() const {
        std::lock_guard guard(mutex_);
        return secure_ ? payloads_ : plainFrames();
    }
    bool waitForFrames(std::size_t n, std::chrono::milliseconds timeout = 15s) const {
        std::unique_lock guard(mutex_);
        return changed_.wait_for(guard, timeout,
                                 [&] { return (secure_ ? payloads_.size() : plainFrames().size()) >= n; });
    }
    bool waitForEstablished() const {
        std::unique_lock guard(mutex_);
        return changed_.wait_for(guard, 15s, [&] { return established_; });
    }
    bool waitForEndOfStream() const {
        std::unique_lock guard(mutex_);
        return changed_.wait_for(guard, 15s, [&] { return ended_; });
    }
    std::size_t rawByteCount() const {
        std::lock_guard guard(mutex_);
        return raw_.size();
    }
    std::optional<std::string> pairingCode() const {
        return transport_ ? transport_->pairingCodeAfterHandshake() : std::nullopt;
    }

    // A frame to the client: sealed with a channel, else one plain frame.
    void send(const platform::Json& json) {
        const std::string text = json.dump();
        if (transport_) {
            transport_->send(bytesOf(text));
        } else {
            writeAll(fd_, framed(text));
        }
    }
    // Bytes as they are, for frames the test builds itself.
    void sendRaw(const Bytes& bytes) { writeAll(fd_, bytes); }
    void endStream() { ::shutdown(fd_, SHUT_WR); }
    // Drops the connection with a reset, as a host that vanished.
    void reset() {
        const linger abort{1, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        ::shutdown(fd_, SHUT_RD);
        if (reader_.joinable()) {
            reader_.join();
        }
        ::close(fd_);
        fd_ = -1;
    }

    static Bytes framed(const std::string& text) {
        const auto length = static_cast<std::uint32_t>(text.size());
        Bytes out = {static_cast<std::uint8_t>(length >> 24), static_cast<std::uint8_t>(length >> 16),
                     static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)};
        out.insert(out.end(), text.begin(), text.end());
        return out;
    }

private:
    static void writeAll(int fd, const Bytes& bytes) {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            const auto n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) {
                return;
            }
            sent += static_cast<std::size_t>(n);
        }
    }

    std::vector<std::string> plainFrames() const {
        std::vector<std::string> out;
        std::size_t at = 0;
        while (raw_.size() - at >= 4) {
            const std::uint32_t length = (std::uint32_t{raw_[at]} << 24) |
                                         (std::uint32_t{raw_[at + 1]} << 16) |
                                         (std::uint32_t{raw_[at + 2]} << 8) | std::uint32_t{raw_[at + 3]};
            if (raw_.size() - at - 4 < length) {
                break;
            }
            out.emplace_back(raw_.begin() + static_cast<std::ptrdiff_t>(at + 4),
                             raw_.begin() + static_cast<std::ptrdiff_t>(at + 4 + length));
            at += 4 + length;
        }
        return out;
    }

    void readLoop() {
        std::uint8_t buffer[65'536];
        for (;;) {
            const auto n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0) {
                std::lock_guard guard(mutex_);
                ended_ = true;
                changed_.notify_all();
                return;
            }
            {
                std::lock_guard guard(mutex_);
                raw_.insert(raw_.end(), buffer, buffer + n);
                changed_.notify_all();
            }
            if (transport_) {
                transport_->receive(ByteView(buffer, static_cast<std::size_t>(n)));
            }
        }
    }

    std::optional<SecureChannelV1ControlConfiguration> secure_;
    int listenFd_ = -1;
    int fd_ = -1;
    std::uint16_t port_ = 0;
    std::shared_ptr<platform::NetworkQueue> clientQueue_ =
        platform::NetworkQueue::make("scripted-client-end");
    std::shared_ptr<platform::NetworkQueue> hostQueue_ = platform::NetworkQueue::make("scripted-host");
    std::shared_ptr<SecureChannelV1ControlTransport> transport_;
    std::thread reader_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    Bytes raw_;
    std::vector<std::string> payloads_;
    bool established_ = false;
    bool ended_ = false;
};

// A current signature-pad offer of the test session.
inline SignaturePadOfferFrame padOffer() {
    SignaturePadOfferFrame offer;
    offer.requestID = "request-1";
    offer.hostDeviceID = "mac-host";
    offer.clientDeviceID = "pad-1";
    offer.sessionID = "session-1";
    offer.connectionInstanceID = "connection-1";
    offer.signatureOperationID = "signature-1";
    offer.regionTargetID = "target-1";
    offer.regionX = 100;
    offer.regionY = 200;
    offer.regionWidth = 640;
    offer.regionHeight = 240;
    offer.coordinateSpace = "mac_global_points";
    offer.sourceWidth = 1280;
    offer.sourceHeight = 480;
    offer.orientation = "landscape";
    offer.streamID = "stream-1";
    offer.mediaHost = "198.18.0.1";
    offer.mediaPort = 50'000;
    offer.codec = "video/h264-annexb";
    offer.transport = "tcp.length-prefixed-binary-display-stream";
    return offer;
}

} // namespace tabletclienttest
} // namespace quandrel
