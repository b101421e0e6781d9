#pragma once

// The workspace control connection in either role (plain TCP with keep-alive,
// wrapped in the secure control transport, which owns framing, handshake and
// sealing) and the listener on which this machine accepts them as host, with an
// optional DNS-SD advertisement. Liveness comes only from TCP keep-alive.

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/DNSSD/DnsSd.hpp"
#include "Platform/Json/Json.hpp"
#include "Platform/Network/NetworkQueue.hpp"
#include "Platform/Network/TcpConnection.hpp"
#include "Platform/Network/TcpListener.hpp"
#include "Core/Discovery/DnsSdWorkspaceDiscovery.hpp"
#include "Core/SecureChannelV1/SecureChannelV1ControlTransport.hpp"
#include "Workspace/Features/FeatureWireContracts+Files.hpp"

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace quandrel {

class WorkspaceTransportError : public Error {
public:
    enum class Case { listenerFailed, connectionFailed, closed };

    Case kind;
    std::string text; // listenerFailed, connectionFailed

    static WorkspaceTransportError listenerFailed(std::string text);
    static WorkspaceTransportError connectionFailed(std::string text);
    // No connection is open, or a frame may not go out on it.
    static WorkspaceTransportError closed();

    bool operator==(const WorkspaceTransportError& other) const {
        return kind == other.kind && text == other.text;
    }

private:
    WorkspaceTransportError(Case kind, std::string text, std::string description);
};

namespace WorkspaceTransport {
inline constexpr std::string_view listenerAlreadyRunningText = "Workspace listener is already running.";
inline constexpr std::string_view invalidPortText = "Invalid listener port.";
// One serial queue per accepted connection, apart from the listener's, so that
// the handshakes and plaintext exchanges of pending connections never wait
// behind the active workspace's traffic or hold it up.
inline constexpr std::string_view acceptedConnectionQueueLabel =
    "com.vorn.quandrel.mac-unified.listener.connection";
// Every read asks for 1 to 65,536 bytes.
inline constexpr std::size_t maximumReadLength = 65'536;

// What one connection may hold queued for a peer that does not read: 8 MiB, eight
// of the largest frames; past it the connection fails.
inline constexpr std::size_t maximumQueuedSendBytes = 8 * 1'048'576;

// Plain IPv4 TCP with keep-alive: idle 10 s, interval 5 s, 3 probes, and the
// queued-bytes cap above.
platform::TcpParameters parameters();
} // namespace WorkspaceTransport

// One workspace control connection. Shared by reference: its owner (the service)
// holds it strongly while pending or active; every callback of the network layer
// and of the secure transport holds it weakly. Every callback runs on its queue.
// Destroying it cancels the TCP connection and closes the secure transport.
class WorkspaceConnection : public std::enable_shared_from_this<WorkspaceConnection> {
public:
    using Role = SecureChannelV1ControlTransport::Role;
    using Protection = SecureChannelV1ControlTransport::Protection;
    using Pointer = std::shared_ptr<WorkspaceConnection>;
    // One plaintext payload and how it travelled (only a discovery resolve ever
    // comes unsealed from a host-side peer in the required mode).
    using PayloadHandler =
        std::function<void(Bytes payload, Protection protection, const Pointer& connection)>;
    // Every state of the TCP connection (setup, preparing, waiting, ready, failed,
    // cancelled). A failure is reported at most once; a secure-transport failure
    // arrives as failed(EPROTO) with `secureChannelFailure()` present.
    using StateHandler =
        std::function<void(const platform::ConnectionState& state, const Pointer& connection)>;
    using EstablishedHandler = std::function<void(const Pointer& connection)>;
    // Exactly once: null when the bytes were handed to the network, else the error.
    using SendCompletion = std::function<void(std::exception_ptr error)>;

    // Wraps a TCP connection; does not start it.
    static Pointer make(std::shared_ptr<platform::TcpConnection> connection,
                        std::shared_ptr<platform::NetworkQueue> queue, Role role,
                        SecureChannelV1ControlConfiguration secureChannel, PayloadHandler onPayload = {},
                        StateHandler onState = {});
    // Client: dials host:port with the transport parameters and starts. Port 0
    // cannot be dialled: connectionFailed("Invalid listener port.").
    static Pointer connect(std::string_view host, std::uint16_t port,
                           std::shared_ptr<platform::NetworkQueue> queue,
                           SecureChannelV1ControlConfiguration secureChannel, PayloadHandler onPayload = {},
                           StateHandler onState = {});
    // Client: the same for any endpoint; never fails.
    static Pointer connect(platform::NetworkEndpoint endpoint, std::shared_ptr<platform::NetworkQueue> queue,
                           SecureChannelV1ControlConfiguration secureChannel, PayloadHandler onPayload = {},
                           StateHandler onState = {});
    // Client: takes over a running TCP connection (kept by the identity
    // resolver): installs the state handler and posts the first read, reports no
    // initial state; the caller begins the session itself. A connection that
    // already runs on a queue keeps it, and the connection uses that queue.
    static Pointer adopt(std::shared_ptr<platform::TcpConnection> connection,
                         std::shared_ptr<platform::NetworkQueue> queue,
                         SecureChannelV1ControlConfiguration secureChannel, PayloadHandler onPayload = {},
                         StateHandler onState = {});

    ~WorkspaceConnection();
    WorkspaceConnection(const WorkspaceConnection&) = delete;
    WorkspaceConnection& operator=(const WorkspaceConnection&) = delete;

    // Replaces all three handlers; each may be empty.
    void setHandlers(PayloadHandler onPayload, StateHandler onState,
                     EstablishedHandler onSecureChannelEstablished);
    void setClientNegotiation(bool identityPrechecked, bool hostAdvertisesSecureChannel);
    // The secure transport's plan; for a handshake, the hello is already queued.
    SecureChannelV1ControlTransport::Plan beginClientSession();

    // Installs the state handler, starts the TCP connection on `queue()` and posts
    // the first read at once. Later calls do nothing.
    void start();

    // Encodes the frame (a file chunk as its binary packet, anything else as
    // compact wire JSON) and hands it to the secure transport without waiting.
    // Throws encoding errors and the transport's immediate refusals; a later write
    // error reaches the state handler as failed.
    template <class Frame> void send(const Frame& frame) { sendPayload(encode(frame)); }
    // The same, but the outcome of the write goes to `completion` (exactly once,
    // on the queue; on cancellation or failure with the error), not to the state
    // handler. Throws what `send` throws at once, and then never calls it.
    template <class Frame> void sendAndWait(const Frame& frame, SendCompletion completion) {
        sendPayloadAndWait(encode(frame), std::move(completion));
    }
    // Blocks until the bytes were written and throws the write error. Never on the
    // connection's own queue (std::logic_error).
    template <class Frame> void sendAndWait(const Frame& frame) { sendPayloadAndWaitBlocking(encode(frame)); }

    void sendPayload(Bytes payload);
    // An encoded frame sent from the caller's own storage (sealed into a record
    // before the call returns), as sendPayload() sends it.
    void sendEncoded(ByteView payload);
    void sendPayloadAndWait(Bytes payload, SendCompletion completion);
    // A file chunk's binary packet, as sendPayloadAndWait() sends its frame; sealed
    // in its own buffer where the channel allows (see the transport's sendPacket).
    void sendPacketAndWait(WorkspaceFileOutgoingPacket packet, SendCompletion completion);
    void sendPayloadAndWaitBlocking(Bytes payload);

    // Cancels the TCP connection, then closes the secure transport; waiting
    // senders end with `closed`. Idempotent.
    void cancel();
    // A deadline of this connection's own (its first request, its request's expiry):
    // the handler runs on the queue unless the connection ended first. Ended, it is
    // cancelled at once, so that nothing keeps the queue's thread and descriptors.
    void scheduleWhileOpen(std::chrono::steady_clock::duration delay, std::function<void()> handler);

    bool isSecureChannelEstablished() const;
    // The peer sent something on this connection, if only the first step of a handshake.
    bool hasHeardFromPeer() const;
    std::optional<std::string> securePeerDeviceID() const;
    std::optional<std::string> securePeerIdentityFingerprint() const;
    std::optional<std::string> securePairingCode() const;
    std::optional<SecureChannelV1TransportFailure> secureChannelFailure() const;
    std::int64_t maximumFileTransferBytes() const;
    std::optional<DnsSdWorkspaceIPv4Route> currentRemoteIPv4Route() const;
    std::optional<DnsSdWorkspaceIPv4Route> currentLocalIPv4Route() const;

    // Stable for the life of the object and never reused: the key under which
    // owners remember a connection without holding it.
    std::uint64_t identity() const { return identity_; }
    Role role() const { return role_; }
    const std::shared_ptr<platform::NetworkQueue>& queue() const { return queue_; }
    const std::shared_ptr<platform::TcpConnection>& connection() const { return connection_; }
    const std::shared_ptr<SecureChannelV1ControlTransport>& transport() const { return transport_; }

    template <class Frame> static Bytes encode(const Frame& frame) {
        if constexpr (std::is_same_v<Frame, FileChunkFrame>) {
            return frame.binaryPacket();
        } else {
            return bytesOf(platform::writeJson(frame.toJson(), platform::JsonWriteOptions::wire()));
        }
    }

private:
    struct Waiter;

    // Registers a waiter for one write that `hand` gives the transport.
    void sendAndWaitWith(SendCompletion completion,
                         const std::function<void(SecureChannelV1ControlTransport::WriteCompletion)>& hand);

    WorkspaceConnection(std::shared_ptr<platform::TcpConnection> connection,
                                  std::shared_ptr<platform::NetworkQueue> queue, Role role);
    static Pointer wrap(std::shared_ptr<platform::TcpConnection> connection,
                        std::shared_ptr<platform::NetworkQueue> queue, Role role,
                        SecureChannelV1ControlConfiguration secureChannel, PayloadHandler onPayload,
                        StateHandler onState);

    void installStateHandler();
    void receiveNext();
    void tcpStateChanged(const platform::ConnectionState& state);
    void secureTransportFailed(const SecureChannelV1TransportFailure& failure);
    // Hands the failure on unless one was already reported.
    void reportFailure(const platform::NetworkError& error);
    void finishWaiters(const std::exception_ptr& error);
    // The connection ended: its deadlines and the secure transport's timers go.
    void releaseDeadlines();

    const std::shared_ptr<platform::TcpConnection> connection_;
    const std::shared_ptr<platform::NetworkQueue> queue_;
    const Role role_;
    const std::uint64_t identity_;

    mutable std::mutex lock_;
    bool started_ = false;
    PayloadHandler payloadHandler_;
    StateHandler stateHandler_;
    EstablishedHandler establishedHandler_;
    bool identityPrechecked_ = false;
    bool hostAdvertisesSecureChannel_ = false;
    std::optional<SecureChannelV1TransportFailure> secureChannelFailure_;
    bool failureReported_ = false;
    bool cancelled_ = false;
    std::vector<std::shared_ptr<Waiter>> waiters_;
    std::vector<platform::Timer> deadlines_;
    bool ended_ = false; // failed or cancelled: no deadline is armed any more

    std::shared_ptr<SecureChannelV1ControlTransport> transport_; // set once by wrap(), never replaced
};

// The TCP listener on which this machine accepts workspace connections as host.
class WorkspaceListener : public std::enable_shared_from_this<WorkspaceListener> {
public:
    using ConnectionHandler = std::function<void(const WorkspaceConnection::Pointer& connection)>;
    using ReadyHandler = std::function<void(std::uint16_t port)>;
    using RegistrationHandler = std::function<void(const platform::DnsSdRegistrationChange& change)>;
    using FailureHandler = std::function<void(const platform::NetworkError& error)>;

    // `dnsSd` places the advertisement; none: the system's DNS-SD, on first use.
    static std::shared_ptr<WorkspaceListener>
    make(std::shared_ptr<platform::NetworkQueue> queue, SecureChannelV1ControlConfiguration secureChannel,
         ConnectionHandler onConnection, std::shared_ptr<platform::DnsSdBackend> dnsSd = nullptr);
    ~WorkspaceListener();
    WorkspaceListener(const WorkspaceListener&) = delete;
    WorkspaceListener& operator=(const WorkspaceListener&) = delete;

    // Port 0 lets the system choose; `onReady` receives the bound port. Throws
    // listenerFailed("Workspace listener is already running.") while one runs (it
    // keeps running). A failure at run time goes to `onFailure`, then the listener
    // stops itself so that a later start succeeds.
    void start(std::uint16_t port, std::optional<platform::DnsSdServiceAdvertisement> service,
               ReadyHandler onReady, RegistrationHandler onRegistration, FailureHandler onFailure);
    // Applies (or, with none, withdraws) the advertisement of the running listener,
    // on the queue; nothing when no listener runs then.
    void setService(std::optional<platform::DnsSdServiceAdvertisement> service);
    // Cancels the running listener and its advertisement; nothing when none runs.
    void stop();

    bool isRunning() const;
    const std::shared_ptr<platform::NetworkQueue>& queue() const { return queue_; }

private:
    struct Running;

    WorkspaceListener(std::shared_ptr<platform::NetworkQueue> queue,
                                SecureChannelV1ControlConfiguration secureChannel,
                                ConnectionHandler onConnection,
                                std::shared_ptr<platform::DnsSdBackend> dnsSd);

    void accept(const std::shared_ptr<platform::TcpConnection>& connection);
    void becameReady(const std::shared_ptr<Running>& running, std::uint16_t port);
    void applyService(const std::shared_ptr<Running>& running);
    std::shared_ptr<platform::DnsSdBackend> backend();
    void stop(const std::shared_ptr<Running>& expected);

    const std::shared_ptr<platform::NetworkQueue> queue_;
    const SecureChannelV1ControlConfiguration secureChannel_;
    const ConnectionHandler onConnection_;

    mutable std::mutex lock_;
    std::shared_ptr<Running> running_; // present exactly while a listener runs
    std::shared_ptr<platform::DnsSdBackend> dnsSd_;
};

} // namespace quandrel
