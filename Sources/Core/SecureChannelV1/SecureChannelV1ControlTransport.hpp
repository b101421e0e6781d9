#pragma once

// The secure channel of one workspace control connection, in the client or the
// host role. It owns no socket: the owner feeds it every received byte and gives it
// a raw writer that only queues. On that stream it cuts the 4-byte length framing,
// runs the handshake, seals and opens records on the "control" lane, applies the
// plaintext rules of its mode, watches its timers and the record limit, and
// negotiates the binary file-chunk form. Callbacks always run after its lock is
// released.

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Network/NetworkQueue.hpp"
#include "Core/SecureChannelV1/SecureChannelV1ControlConfiguration.hpp"
#include "Core/SecureChannelV1/SecureChannelV1Error.hpp"
#include "Core/SecureChannelV1/SecureChannelV1Handshake.hpp"
#include "Core/SecureChannelV1/SecureChannelV1OutgoingPacket.hpp"
#include "Core/SecureChannelV1/SecureChannelV1Records.hpp"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quandrel {

// A received binary file packet as its codec checked it (WorkspaceFileBinaryCodec.hpp):
// the channel hands it on and never looks inside.
struct WorkspaceFileCheckedPacket;

// The transport's failure: a stable code (used as "reason_code" in diagnostics) and
// an English description.
class SecureChannelV1TransportFailure : public Error {
public:
    enum class Case {
        protocolFailure, // code: the kind's wire code
        handshakeState,
        handshakeTimeout,
        plaintextRefused,
        sessionExpired,
        sequenceLimit,
        peerNotSecure,
        identityUnavailable,
        invalidFrame,
        writeFailed,
        notReady,
        closed,
    };

    Case kind;
    SecureChannelV1ErrorKind protocolKind = SecureChannelV1ErrorKind::malformed; // protocolFailure only

    static SecureChannelV1TransportFailure protocolFailure(SecureChannelV1ErrorKind kind);
    static SecureChannelV1TransportFailure handshakeState() {
        return SecureChannelV1TransportFailure(Case::handshakeState);
    }
    static SecureChannelV1TransportFailure handshakeTimeout() {
        return SecureChannelV1TransportFailure(Case::handshakeTimeout);
    }
    static SecureChannelV1TransportFailure plaintextRefused() {
        return SecureChannelV1TransportFailure(Case::plaintextRefused);
    }
    static SecureChannelV1TransportFailure sessionExpired() {
        return SecureChannelV1TransportFailure(Case::sessionExpired);
    }
    static SecureChannelV1TransportFailure sequenceLimit() {
        return SecureChannelV1TransportFailure(Case::sequenceLimit);
    }
    static SecureChannelV1TransportFailure peerNotSecure() {
        return SecureChannelV1TransportFailure(Case::peerNotSecure);
    }
    static SecureChannelV1TransportFailure identityUnavailable() {
        return SecureChannelV1TransportFailure(Case::identityUnavailable);
    }
    static SecureChannelV1TransportFailure invalidFrame() {
        return SecureChannelV1TransportFailure(Case::invalidFrame);
    }
    static SecureChannelV1TransportFailure writeFailed() {
        return SecureChannelV1TransportFailure(Case::writeFailed);
    }
    static SecureChannelV1TransportFailure notReady() {
        return SecureChannelV1TransportFailure(Case::notReady);
    }
    static SecureChannelV1TransportFailure closed() { return SecureChannelV1TransportFailure(Case::closed); }

    // "QV_SC_..." for a protocol failure, else the snake_case word ("invalid_frame").
    std::string_view code() const;

    bool operator==(const SecureChannelV1TransportFailure& other) const {
        return kind == other.kind && (kind != Case::protocolFailure || protocolKind == other.protocolKind);
    }

private:
    explicit SecureChannelV1TransportFailure(
        Case kind, SecureChannelV1ErrorKind protocolKind = SecureChannelV1ErrorKind::malformed);
};

class SecureChannelV1ControlTransport : public std::enable_shared_from_this<SecureChannelV1ControlTransport> {
public:
    enum class Role { client, host };

    // How a received payload travelled. Plaintext payloads come from an
    // unauthenticated peer: a workspace service accepts nothing from them but a
    // discovery resolve.
    enum class Protection { plaintext, sealed };

    // The client's decision before it speaks.
    struct Plan {
        enum class Kind { refuse, plaintext, handshake };
        Kind kind = Kind::plaintext;
        std::optional<SecureChannelV1TransportFailure> failure; // refuse only

        static Plan refuse(SecureChannelV1TransportFailure failure) {
            return {Kind::refuse, std::move(failure)};
        }
        static Plan plaintext() { return {Kind::plaintext, std::nullopt}; }
        static Plan handshake() { return {Kind::handshake, std::nullopt}; }
        // "plaintext", "handshake" or "refuse:" and the failure's code.
        std::string description() const;
        bool operator==(const Plan&) const = default;
    };

    enum class Step { clientAwaitAccept, clientAwaitHostFinish, hostAwaitReveal, hostAwaitClientFinish };

    // Null on success.
    using WriteCompletion = std::function<void(std::exception_ptr error)>;
    // Sends the bytes and reports the outcome once (the completion may be empty).
    // Called under the transport's lock: it must only queue, never block on the
    // socket or call back into the transport before it returns.
    using RawWriter = std::function<void(Bytes bytes, WriteCompletion completion)>;
    using PayloadHandler = std::function<void(Bytes payload, Protection protection)>;
    using EstablishedHandler = std::function<void()>;
    using FailureHandler = std::function<void(const SecureChannelV1TransportFailure& failure)>;

    static constexpr std::uint32_t maxFrameBytes = 1'048'576;
    // Until the handshake has completed: real handshake messages and discovery
    // frames are far smaller.
    static constexpr std::uint32_t preAuthenticationMaxFrameBytes = 65'536;
    static constexpr std::int64_t standardFileTransferBytes = 268'435'456;
    static constexpr std::int64_t largeFileTransferBytes = 1'073'741'824;

    // Starts plain with nothing written. An accepted (host) connection that must
    // prove itself gets its plaintext-phase timer at once.
    static std::shared_ptr<SecureChannelV1ControlTransport>
    make(Role role, SecureChannelV1ControlConfiguration configuration,
         std::shared_ptr<platform::NetworkQueue> queue, RawWriter writeRaw, PayloadHandler onPayload,
         EstablishedHandler onEstablished, FailureHandler onFailure);
    ~SecureChannelV1ControlTransport();
    SecureChannelV1ControlTransport(const SecureChannelV1ControlTransport&) = delete;
    SecureChannelV1ControlTransport& operator=(const SecureChannelV1ControlTransport&) = delete;

    Role role() const { return role_; }
    const SecureChannelV1ControlConfiguration& configuration() const { return configuration_; }

    // Changes nothing; writes one "SC1 client plan=" line.
    Plan clientPlan(bool identityPrechecked, bool hostAdvertises) const;
    static Plan decideClientPlan(const SecureChannelV1ControlConfiguration& configuration,
                                 bool identityPrechecked, bool hostAdvertises);

    // Sends the hello. Throws notReady (not a plain client) or identityUnavailable
    // without failing; a failure to create the hello fails the transport and is thrown.
    void startClientHandshake();
    // Appends received bytes and processes every complete frame.
    void receive(ByteView bytes);
    // The same for bytes the caller no longer needs: records are decrypted where they
    // lie, so the bytes are overwritten.
    void receiveInPlace(std::span<std::uint8_t> bytes);
    // One application payload. Throws notReady, closed or plaintextRefused without
    // failing; sessionExpired and sequenceLimit fail the transport and are thrown;
    // encoding and sealing errors pass on unchanged. The completion goes to the raw
    // writer and is not called when this throws.
    void send(ByteView payload, WriteCompletion completion = {});
    // A binary file packet, as send() would send its frame. Built with
    // packetRoomBefore and packetRoomAfter around it and sent as a binary packet, it
    // is sealed where it lies and its buffer is handed to the raw writer: no copy,
    // and no second check of what the codec checked when it built the packet.
    void sendPacket(SecureChannelV1OutgoingPacket packet, WriteCompletion completion = {});
    static constexpr std::size_t packetRoomBefore = SecureChannelV1::recordPlaintextOffset;
    static constexpr std::size_t packetRoomAfter = SecureChannelV1::tagBytes;
    // Ends the transport silently: no callback ever again.
    void close();

    // Runs each job after every job handed to it before, away from the caller.
    using Executor = std::function<void(std::function<void()> job)>;
    // From now on a received binary file packet is opened where it arrives, but
    // checked and delivered by a job on `executor`, so that checking one packet
    // overlaps with opening the next. Packets opened from the same received bytes
    // share one job. A packet that fails its check fails the
    // transport when its job runs, and no binary packet after it is delivered.
    // Other payloads are still delivered at once, and so may reach the handler
    // before a binary packet received earlier. Empty: back to checking here.
    // With `onCheckedPacket`, a packet that passed goes to it (on the executor, its
    // metadata parsed and its bytes hashed once) instead of to the payload handler.
    // With `checker` too, each such packet's check starts on it as soon as the
    // packet is opened, several at once, and the executor's job waits for the
    // checks of its packets in order: delivery keeps the order of the wire.
    using CheckedPacketHandler =
        std::function<void(std::shared_ptr<const WorkspaceFileCheckedPacket> packet)>;
    using ParallelExecutor = std::function<void(std::function<void()> work)>;
    void setBinaryPacketExecutor(Executor executor, CheckedPacketHandler onCheckedPacket = {},
                                 ParallelExecutor checker = {});

    // Host, still plain and silent: its wait for a first frame is cut to `seconds`
    // from now when that is sooner. False when it did not apply.
    bool limitSilentWait(double seconds);
    // A host that answered a hello within its budget, or whose peer revealed a
    // trusted identity (whatever became of the handshake since).
    bool hasAdmittedHello() const;
    // Any byte came from the peer.
    bool hasHeardFromPeer() const;
    bool isSecure() const;
    bool isFailed() const;
    std::optional<std::string> peerDeviceIDAfterHandshake() const;
    // The fingerprint of the key the peer proved, for pairing to pin.
    std::optional<std::string> peerIdentityFingerprintAfterHandshake() const;
    // Six digits both ends of this handshake show.
    std::optional<std::string> pairingCodeAfterHandshake() const;
    std::int64_t maximumFileTransferBytes() const;

private:
    // A harness that plays both ends puts a transport in a state a handshake left.
    friend struct SecureChannelV1ControlTransportTestAccess;

    enum class Phase { plain, handshake, secure, failed };
    enum class TimerKind { plaintextPhase, handshake, expiry };

    struct BinaryPacketRoute {
        Executor executor;                    // where it is checked and delivered
        CheckedPacketHandler onCheckedPacket; // where it goes once checked, if set
        ParallelExecutor checker;             // where its check may run ahead, if set
    };
    struct Effect {
        enum class Kind { payload, failure, established, binaryPacket };
        Kind kind;
        Bytes payload;
        Protection protection = Protection::sealed;
        std::optional<SecureChannelV1TransportFailure> failure;
        std::shared_ptr<const BinaryPacketRoute> route; // binaryPacket: where it goes
    };
    using Effects = std::vector<Effect>;

    SecureChannelV1ControlTransport(Role role, SecureChannelV1ControlConfiguration configuration,
                                    std::shared_ptr<platform::NetworkQueue> queue, RawWriter writeRaw,
                                    PayloadHandler onPayload, EstablishedHandler onEstablished,
                                    FailureHandler onFailure);

    // All below run under mutex_.
    bool filtersPlain() const;
    bool preAuthentication() const;
    // `writable`: the bytes may be overwritten.
    void receiveLocked(ByteView bytes, bool writable, Effects& effects);
    bool frameLengthAllowed(std::uint32_t length) const;
    // False when the frame failed the transport.
    bool processFrame(ByteView frame, bool writable, Effects& effects);
    void process(ByteView frame, bool writable, Effects& effects);
    void processPlain(ByteView payload, Effects& effects);
    void processHandshake(ByteView frame, Effects& effects);
    void processSecure(ByteView frame, bool writable, Effects& effects);
    void startHostHandshake(ByteView hello);
    void establish(const SecureChannelV1Session& session, std::optional<std::string> pairingCode,
                   Effects& effects);
    void sendLocked(ByteView payload, WriteCompletion completion, Effects& effects);
    // Refuses what may not be sealed now (expired, at the sequence limit, no sender).
    void requireSealable(Effects& effects);
    bool plaintextSendAllowed(ByteView payload) const;
    void negotiateFileTransport(ByteView payload);
    bool sessionExpiredNow() const;
    void writePlain(const std::string& text);
    void writeHandshakeRecord(Bytes record);
    WriteCompletion handshakeWriteCompletion();
    void armTimer(TimerKind kind, double seconds);
    void cancelTimer();
    void fail(const SecureChannelV1TransportFailure& failure, Effects& effects);

    // Outside the lock.
    void writeFailed();
    void timerFired(TimerKind kind, std::uint64_t generation);
    void deliver(Effects& effects) const;
    // On the binary packet executor: checks one opened packet, then delivers it
    // unless the transport has failed or closed meanwhile. False when nothing more
    // may be delivered.
    bool checkAndDeliverBinaryPacket(Bytes payload, const CheckedPacketHandler& onCheckedPacket);
    // The delivery half of the above, for a check done elsewhere (null: it failed).
    bool deliverCheckedBinaryPacket(std::shared_ptr<const WorkspaceFileCheckedPacket> checked,
                                    const CheckedPacketHandler& onCheckedPacket);
    // False once the transport failed (nothing more goes up); an invalid packet fails it now.
    bool admitBinaryPacketLocked(bool valid, Effects& effects);

    const Role role_;
    const SecureChannelV1ControlConfiguration configuration_;
    const std::shared_ptr<platform::NetworkQueue> queue_;
    const RawWriter writeRaw_;
    const PayloadHandler onPayload_;
    const EstablishedHandler onEstablished_;
    const FailureHandler onFailure_;

    mutable std::mutex mutex_;
    Phase phase_ = Phase::plain;
    Step step_ = Step::clientAwaitAccept;
    Bytes buffer_;
    bool plainLocked_ = false;
    std::unique_ptr<SecureChannelV1ClientHandshake> clientHandshake_;
    std::unique_ptr<SecureChannelV1HostHandshake> hostHandshake_;
    std::optional<SecureChannelV1Sender> sender_;
    std::optional<SecureChannelV1Receiver> receiver_;
    std::optional<std::chrono::system_clock::time_point> sessionDeadline_;
    std::optional<std::string> peerDeviceID_;
    std::optional<std::string> peerFingerprint_;
    std::optional<std::string> pairingCode_;
    platform::Timer timer_;
    std::optional<TimerKind> timerKind_;
    std::uint64_t timerGeneration_ = 0;
    bool plaintextPhaseExtended_ = false;
    bool failureReported_ = false;
    bool binaryFileChunks_ = false;
    // Replaced whole when set, so each packet takes the route it was opened under
    // without copying its functions.
    std::shared_ptr<const BinaryPacketRoute> binaryPacketRoute_;
    // Set when a routed packet failed its check: what the peer sent after it and is
    // still being delivered is dropped, as it is when a packet is checked on arrival.
    std::atomic<bool> packetRefused_ = false;
    bool largeFiles_ = false;
    bool fileTransportNegotiated_ = false;
    bool trustedPeersOnly_ = false;
    bool receivedAny_ = false;
    bool helloAdmitted_ = false;
    std::optional<std::chrono::steady_clock::time_point> plaintextPhaseDeadline_;
};

std::string_view toString(SecureChannelV1ControlTransport::Role role);

} // namespace quandrel
