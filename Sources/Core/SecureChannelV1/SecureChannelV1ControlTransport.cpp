#include "Core/SecureChannelV1/SecureChannelV1ControlTransport.hpp"

#include "Platform/Json/Json.hpp"
#include "Platform/Network/BufferPool.hpp"
#include "Platform/SystemLog/SystemLog.hpp"
#include "Core/Protocol/FrameTransport.hpp"
#include "Core/SecureChannelV1/SecureChannelV1BinaryPayloadForm.hpp"
#include "Core/SecureChannelV1/SecureChannelV1Messages.hpp"
#include "Core/SecureChannelV1/SecureChannelV1StrictJSON.hpp"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <utility>

namespace quandrel {

namespace {

// The packet as its check found it; null when it failed.
std::shared_ptr<const WorkspaceFileCheckedPacket> checkedOrNull(Bytes payload) {
    try {
        return secureChannelV1BinaryPayloadForm().checkPacket(std::move(payload));
    } catch (const std::exception&) {
        return nullptr;
    }
}

// One packet's check, run ahead of its delivery; an invalid packet leaves no result.
// The checks of the packets opened from one read, run in order by one job on the
// checker: its thread is woken once for them, and each result can be taken as soon
// as its own packet is checked.
class AheadChecks {
public:
    // The work handed to the checker: should it be dropped unrun (or end early),
    // the checks left end without a result rather than leave their deliveries waiting.
    struct Work {
        std::shared_ptr<AheadChecks> checks;
        std::vector<Bytes> payloads;
        Work() = default;
        Work(const Work&) = delete;
        Work& operator=(const Work&) = delete;
        ~Work() {
            if (checks) {
                checks->finishRest();
            }
        }
        void run() {
            for (std::size_t i = 0; i < payloads.size(); ++i) {
                checks->finish(i, checkedOrNull(std::move(payloads[i])));
            }
            checks.reset();
        }
    };

    explicit AheadChecks(std::size_t count) : checked_(count) {}

    void finish(std::size_t index, std::shared_ptr<const WorkspaceFileCheckedPacket> checked) {
        {
            std::lock_guard lock(mutex_);
            checked_[index] = std::move(checked);
            ready_ = index + 1;
        }
        finished_.notify_one();
    }
    void finishRest() {
        {
            std::lock_guard lock(mutex_);
            ready_ = checked_.size();
        }
        finished_.notify_one();
    }
    std::size_t count() const { return checked_.size(); }
    std::shared_ptr<const WorkspaceFileCheckedPacket> result(std::size_t index) {
        std::unique_lock lock(mutex_);
        finished_.wait(lock, [&] { return ready_ > index; });
        return std::move(checked_[index]);
    }

private:
    std::mutex mutex_;
    std::condition_variable finished_;
    std::vector<std::shared_ptr<const WorkspaceFileCheckedPacket>> checked_;
    std::size_t ready_ = 0; // the checks done, in order
};

constexpr std::string_view resolveType = "workspace.discovery.resolve";
constexpr std::string_view identityType = "workspace.discovery.identity";
constexpr std::string_view requestType = "workspace.request";

std::string_view failureCode(SecureChannelV1TransportFailure::Case kind) {
    using Case = SecureChannelV1TransportFailure::Case;
    switch (kind) {
    case Case::protocolFailure:
        return "";
    case Case::handshakeState:
        return "handshake_state";
    case Case::handshakeTimeout:
        return "handshake_timeout";
    case Case::plaintextRefused:
        return "plaintext_refused";
    case Case::sessionExpired:
        return "session_expired";
    case Case::sequenceLimit:
        return "sequence_limit";
    case Case::peerNotSecure:
        return "peer_not_secure";
    case Case::identityUnavailable:
        return "identity_unavailable";
    case Case::invalidFrame:
        return "invalid_frame";
    case Case::writeFailed:
        return "write_failed";
    case Case::notReady:
        return "not_ready";
    case Case::closed:
        return "closed";
    }
    return "";
}

std::string failureDescription(SecureChannelV1TransportFailure::Case kind,
                               SecureChannelV1ErrorKind protocolKind) {
    using Case = SecureChannelV1TransportFailure::Case;
    switch (kind) {
    case Case::protocolFailure:
        return "secure channel failure " + std::string(wireCode(protocolKind));
    case Case::handshakeState:
        return "secure channel handshake out of order";
    case Case::handshakeTimeout:
        return "secure channel handshake timed out";
    case Case::plaintextRefused:
        return "plaintext refused by the secure channel";
    case Case::sessionExpired:
        return "secure channel session expired";
    case Case::sequenceLimit:
        return "secure channel sequence limit reached";
    case Case::peerNotSecure:
        return "peer does not offer the secure channel";
    case Case::identityUnavailable:
        return "secure channel identity unavailable";
    case Case::invalidFrame:
        return "invalid frame";
    case Case::writeFailed:
        return "write failed";
    case Case::notReady:
        return "secure channel not ready";
    case Case::closed:
        return "connection closed";
    }
    return {};
}

SecureChannelV1TransportFailure mapError(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const SecureChannelV1TransportFailure& failure) {
        return failure;
    } catch (const SecureChannelV1Failure& failure) {
        return SecureChannelV1TransportFailure::protocolFailure(failure.kind);
    } catch (const SecureChannelV1UsageError&) {
        return SecureChannelV1TransportFailure::handshakeState();
    } catch (...) {
        // Framing, JSON, binary-chunk and cryptography library errors alike.
        return SecureChannelV1TransportFailure::invalidFrame();
    }
}

std::string_view textOf(ByteView bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The "type" of a plain message, read with the channel's strict reader: one object
// of strings, integers and string arrays, well-formed UTF-8 without a byte order
// mark, no repeated member. What this reader refuses has no type, so no parser that
// reads the payload later can see a different message than the filter saw.
std::optional<std::string> peekType(ByteView payload) {
    try {
        const auto text = SecureChannelV1Messages::decodeUTF8(payload);
        const auto object = SecureChannelV1StrictJSON::parseObject(text);
        const auto it = object.find("type");
        if (it == object.end()) {
            return std::nullopt;
        }
        if (const auto* type = std::get_if<std::string>(&it->second)) {
            return *type;
        }
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

std::vector<std::string> stringArray(const platform::Json& object, std::string_view key) {
    std::vector<std::string> out;
    const auto it = object.find(key);
    if (it == object.end() || !it->is_array()) {
        return {};
    }
    for (const auto& element : *it) {
        if (!element.is_string()) {
            return {};
        }
        out.push_back(element.get<std::string>());
    }
    return out;
}

bool contains(const std::vector<std::string>& words, std::string_view word) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

std::chrono::system_clock::duration systemDurationFromSeconds(double seconds) {
    using Duration = std::chrono::system_clock::duration;
    if (!(seconds > 0)) {
        return Duration::zero();
    }
    // About 290 years either way of the epoch fit; a century is plenty.
    constexpr double longest = 100.0 * 365.25 * 86'400.0;
    return std::chrono::duration_cast<Duration>(std::chrono::duration<double>(std::min(seconds, longest)));
}

void logLine(const std::string& line) {
    platform::writeProcessLog(line);
}

// A value from the peer as one field of an "SC1 ..." line: plain when it is a
// simple word, else in double quotes with quotes, backslashes and every byte
// outside printable ASCII escaped, and cut, so that it can never end its field
// or add one of its own.
std::string logValue(std::string_view value) {
    constexpr std::size_t longest = 128;
    const bool plain =
        !value.empty() && value.size() <= longest && std::all_of(value.begin(), value.end(), [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                   c == '_' || c == '.' || c == ':';
        });
    if (plain) {
        return std::string(value);
    }
    static constexpr char hex[] = "0123456789abcdef";
    std::string out = "\"";
    for (const char c : value.substr(0, longest)) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte >= 0x7f) {
            out += "\\x";
            out += hex[byte >> 4];
            out += hex[byte & 0xf];
        } else {
            out += c;
        }
    }
    if (value.size() > longest) {
        out += "...";
    }
    out += '"';
    return out;
}

} // namespace

// ---- Failure ----

SecureChannelV1TransportFailure::SecureChannelV1TransportFailure(Case c, SecureChannelV1ErrorKind p)
    : Error(failureDescription(c, p)), kind(c), protocolKind(p) {}

SecureChannelV1TransportFailure
SecureChannelV1TransportFailure::protocolFailure(SecureChannelV1ErrorKind kind) {
    return SecureChannelV1TransportFailure(Case::protocolFailure, kind);
}

std::string_view SecureChannelV1TransportFailure::code() const {
    return kind == Case::protocolFailure ? wireCode(protocolKind) : failureCode(kind);
}

std::string SecureChannelV1ControlTransport::Plan::description() const {
    switch (kind) {
    case Kind::plaintext:
        return "plaintext";
    case Kind::handshake:
        return "handshake";
    case Kind::refuse:
        return "refuse:" + std::string(failure ? failure->code() : "");
    }
    return {};
}

std::string_view toString(SecureChannelV1ControlTransport::Role role) {
    return role == SecureChannelV1ControlTransport::Role::client ? SecureChannelV1::roleClient
                                                                 : SecureChannelV1::roleHost;
}

// ---- Life ----

SecureChannelV1ControlTransport::SecureChannelV1ControlTransport(
    Role role, SecureChannelV1ControlConfiguration configuration,
    std::shared_ptr<platform::NetworkQueue> queue, RawWriter writeRaw, PayloadHandler onPayload,
    EstablishedHandler onEstablished, FailureHandler onFailure)
    : role_(role), configuration_(std::move(configuration)), queue_(std::move(queue)),
      writeRaw_(std::move(writeRaw)), onPayload_(std::move(onPayload)),
      onEstablished_(std::move(onEstablished)), onFailure_(std::move(onFailure)) {}

std::shared_ptr<SecureChannelV1ControlTransport>
SecureChannelV1ControlTransport::make(Role role, SecureChannelV1ControlConfiguration configuration,
                                      std::shared_ptr<platform::NetworkQueue> queue, RawWriter writeRaw,
                                      PayloadHandler onPayload, EstablishedHandler onEstablished,
                                      FailureHandler onFailure) {
    std::shared_ptr<SecureChannelV1ControlTransport> transport(new SecureChannelV1ControlTransport(
        role, std::move(configuration), std::move(queue), std::move(writeRaw), std::move(onPayload),
        std::move(onEstablished), std::move(onFailure)));
    std::lock_guard lock(transport->mutex_);
    if (transport->filtersPlain()) {
        // Nobody may hold an accepted socket open without proving itself.
        transport->armTimer(TimerKind::plaintextPhase, transport->configuration_.plaintextPhaseTimeout);
    }
    return transport;
}

SecureChannelV1ControlTransport::~SecureChannelV1ControlTransport() {
    // The timer would find nothing to do; cancelling frees it now rather than at
    // its deadline (up to the session lifetime away).
    timer_.cancel();
}

// ---- Client plan ----

SecureChannelV1ControlTransport::Plan
SecureChannelV1ControlTransport::decideClientPlan(const SecureChannelV1ControlConfiguration& configuration,
                                                  bool identityPrechecked, bool hostAdvertises) {
    const bool hasSigner = configuration.signer != nullptr;
    switch (configuration.mode) {
    case SecureChannelV1Mode::off:
        return Plan::plaintext();
    case SecureChannelV1Mode::optional:
        return identityPrechecked && hostAdvertises && hasSigner ? Plan::handshake() : Plan::plaintext();
    case SecureChannelV1Mode::required:
        if (!hasSigner) {
            return Plan::refuse(SecureChannelV1TransportFailure::identityUnavailable());
        }
        if (!hostAdvertises && identityPrechecked) {
            return Plan::refuse(SecureChannelV1TransportFailure::peerNotSecure());
        }
        return Plan::handshake();
    }
    return Plan::refuse(SecureChannelV1TransportFailure::identityUnavailable());
}

SecureChannelV1ControlTransport::Plan SecureChannelV1ControlTransport::clientPlan(bool identityPrechecked,
                                                                                  bool hostAdvertises) const {
    const auto plan = decideClientPlan(configuration_, identityPrechecked, hostAdvertises);
    logLine("SC1 client plan=" + plan.description() + " mode=" + std::string(toString(configuration_.mode)) +
            " identity_prechecked=" + (identityPrechecked ? "true" : "false") +
            " host_advertises=" + (hostAdvertises ? "true" : "false"));
    return plan;
}

// ---- Public operations ----

void SecureChannelV1ControlTransport::startClientHandshake() {
    Effects effects;
    std::exception_ptr error;
    {
        std::lock_guard lock(mutex_);
        try {
            if (role_ != Role::client || phase_ != Phase::plain) {
                throw SecureChannelV1TransportFailure::notReady();
            }
            auto options = configuration_.handshakeOptions();
            if (!options) {
                throw SecureChannelV1TransportFailure::identityUnavailable();
            }
            try {
                auto handshake = std::make_unique<SecureChannelV1ClientHandshake>(std::move(*options));
                const auto hello = handshake->createHello();
                clientHandshake_ = std::move(handshake);
                phase_ = Phase::handshake;
                step_ = Step::clientAwaitAccept;
                armTimer(TimerKind::handshake, configuration_.handshakeTimeout);
                writePlain(hello);
            } catch (...) {
                const auto failure = mapError(std::current_exception());
                fail(failure, effects);
                throw failure;
            }
        } catch (...) {
            error = std::current_exception();
        }
    }
    deliver(effects);
    if (error) {
        std::rethrow_exception(error);
    }
}

void SecureChannelV1ControlTransport::receive(ByteView bytes) {
    Effects effects;
    {
        std::lock_guard lock(mutex_);
        receiveLocked(bytes, false, effects);
    }
    deliver(effects);
}

void SecureChannelV1ControlTransport::receiveInPlace(std::span<std::uint8_t> bytes) {
    Effects effects;
    effects.reserve(8); // a read of chunks brings up to four, each with its progress frame
    {
        std::lock_guard lock(mutex_);
        receiveLocked(bytes, true, effects);
    }
    deliver(effects);
}

void SecureChannelV1ControlTransport::send(ByteView payload, WriteCompletion completion) {
    Effects effects;
    std::exception_ptr error;
    {
        std::lock_guard lock(mutex_);
        try {
            sendLocked(payload, std::move(completion), effects);
        } catch (...) {
            error = std::current_exception();
        }
    }
    deliver(effects);
    if (error) {
        std::rethrow_exception(error);
    }
}

void SecureChannelV1ControlTransport::sendPacket(SecureChannelV1OutgoingPacket packet,
                                                 WriteCompletion completion) {
    Effects effects;
    std::exception_ptr error;
    {
        std::lock_guard lock(mutex_);
        try {
            const bool inPlace = phase_ == Phase::secure && binaryFileChunks_ &&
                                 packet.roomBefore() == packetRoomBefore &&
                                 packet.roomAfter() == packetRoomAfter;
            if (!inPlace) {
                sendLocked(packet.frame(), std::move(completion), effects);
            } else {
                requireSealable(effects);
                Bytes record = std::move(packet).takeBuffer();
                sender_->sealInPlace(record);
                writeRaw_(std::move(record), std::move(completion));
            }
        } catch (...) {
            error = std::current_exception();
        }
    }
    deliver(effects);
    if (error) {
        std::rethrow_exception(error);
    }
}

void SecureChannelV1ControlTransport::setBinaryPacketExecutor(Executor executor,
                                                              CheckedPacketHandler onCheckedPacket,
                                                              ParallelExecutor checker) {
    std::shared_ptr<const BinaryPacketRoute> route;
    if (executor) {
        auto made = std::make_shared<BinaryPacketRoute>();
        made->executor = std::move(executor);
        made->onCheckedPacket = std::move(onCheckedPacket);
        if (made->onCheckedPacket) {
            made->checker = std::move(checker);
        }
        route = std::move(made);
    }
    std::lock_guard lock(mutex_);
    binaryPacketRoute_ = std::move(route);
}

bool SecureChannelV1ControlTransport::checkAndDeliverBinaryPacket(
    Bytes payload, const CheckedPacketHandler& onCheckedPacket) {
    if (onCheckedPacket) {
        return deliverCheckedBinaryPacket(checkedOrNull(std::move(payload)), onCheckedPacket);
    }
    bool valid = true;
    try {
        secureChannelV1BinaryPayloadForm().check(payload);
    } catch (const std::exception&) {
        valid = false;
    }
    Effects effects;
    {
        std::lock_guard lock(mutex_);
        if (!admitBinaryPacketLocked(valid, effects)) {
            return false;
        }
        if (valid) {
            effects.push_back({Effect::Kind::payload, std::move(payload), Protection::sealed, {}, {}});
        }
    }
    deliver(effects);
    return valid;
}

bool SecureChannelV1ControlTransport::deliverCheckedBinaryPacket(
    std::shared_ptr<const WorkspaceFileCheckedPacket> checked, const CheckedPacketHandler& onCheckedPacket) {
    Effects effects;
    {
        std::lock_guard lock(mutex_);
        if (!admitBinaryPacketLocked(checked != nullptr, effects)) {
            return false;
        }
    }
    deliver(effects);
    if (!checked) {
        return false;
    }
    onCheckedPacket(std::move(checked)); // after unlocking, as every delivery
    return true;
}

bool SecureChannelV1ControlTransport::admitBinaryPacketLocked(bool valid, Effects& effects) {
    if (phase_ == Phase::failed) {
        return false; // closed, or failed by an earlier packet: nothing more goes up
    }
    if (!valid) {
        packetRefused_ = true;
        fail(SecureChannelV1TransportFailure::invalidFrame(), effects);
    }
    return true;
}

void SecureChannelV1ControlTransport::close() {
    std::lock_guard lock(mutex_);
    cancelTimer();
    phase_ = Phase::failed;
    failureReported_ = true;
    buffer_.clear();
    buffer_.shrink_to_fit();
    clientHandshake_.reset();
    hostHandshake_.reset();
    sender_.reset();
    receiver_.reset();
}

bool SecureChannelV1ControlTransport::limitSilentWait(double seconds) {
    std::lock_guard lock(mutex_);
    if (!filtersPlain() || receivedAny_ || timerKind_ != TimerKind::plaintextPhase ||
        (plaintextPhaseDeadline_ && *plaintextPhaseDeadline_ <= std::chrono::steady_clock::now() +
                                                                    platform::durationFromSeconds(seconds))) {
        return false;
    }
    armTimer(TimerKind::plaintextPhase, seconds);
    return true;
}

bool SecureChannelV1ControlTransport::hasAdmittedHello() const {
    std::lock_guard lock(mutex_);
    return helloAdmitted_;
}

bool SecureChannelV1ControlTransport::hasHeardFromPeer() const {
    std::lock_guard lock(mutex_);
    return receivedAny_;
}

bool SecureChannelV1ControlTransport::isSecure() const {
    std::lock_guard lock(mutex_);
    return phase_ == Phase::secure;
}

bool SecureChannelV1ControlTransport::isFailed() const {
    std::lock_guard lock(mutex_);
    return phase_ == Phase::failed;
}

std::optional<std::string> SecureChannelV1ControlTransport::peerDeviceIDAfterHandshake() const {
    std::lock_guard lock(mutex_);
    return peerDeviceID_;
}

std::optional<std::string> SecureChannelV1ControlTransport::peerIdentityFingerprintAfterHandshake() const {
    std::lock_guard lock(mutex_);
    return peerFingerprint_;
}

std::optional<std::string> SecureChannelV1ControlTransport::pairingCodeAfterHandshake() const {
    std::lock_guard lock(mutex_);
    return pairingCode_;
}

std::int64_t SecureChannelV1ControlTransport::maximumFileTransferBytes() const {
    std::lock_guard lock(mutex_);
    return largeFiles_ ? largeFileTransferBytes : standardFileTransferBytes;
}

// ---- Receiving ----

bool SecureChannelV1ControlTransport::filtersPlain() const {
    return role_ == Role::host && phase_ == Phase::plain && !plainLocked_ &&
           (configuration_.canHandshake() || configuration_.mode == SecureChannelV1Mode::required);
}

bool SecureChannelV1ControlTransport::preAuthentication() const {
    switch (phase_) {
    case Phase::handshake:
        return true;
    case Phase::plain:
        return role_ == Role::host ? filtersPlain() : configuration_.mode == SecureChannelV1Mode::required;
    case Phase::secure:
    case Phase::failed:
        return false;
    }
    return true;
}

bool SecureChannelV1ControlTransport::frameLengthAllowed(std::uint32_t length) const {
    const std::uint32_t limit = preAuthentication() ? preAuthenticationMaxFrameBytes : maxFrameBytes;
    return length != 0 && length <= limit;
}

bool SecureChannelV1ControlTransport::processFrame(ByteView frame, bool writable, Effects& effects) {
    try {
        process(frame, writable, effects);
    } catch (...) {
        fail(mapError(std::current_exception()), effects);
        return false;
    }
    return phase_ != Phase::failed; // the buffer is gone with a failure
}

void SecureChannelV1ControlTransport::receiveLocked(ByteView bytes, bool writable, Effects& effects) {
    receivedAny_ = receivedAny_ || !bytes.empty();
    constexpr std::size_t header = FrameCodec::headerLength;
    const auto lengthAt = [](const std::uint8_t* head) {
        return (std::uint32_t{head[0]} << 24) | (std::uint32_t{head[1]} << 16) |
               (std::uint32_t{head[2]} << 8) | head[3];
    };
    while (phase_ != Phase::failed && !bytes.empty()) {
        if (buffer_.empty()) {
            // Whole frames are cut from the received bytes themselves; only an
            // unfinished tail is kept.
            std::size_t offset = 0;
            for (;;) {
                const std::size_t available = bytes.size() - offset;
                if (available < header) {
                    break;
                }
                const std::uint32_t length = lengthAt(bytes.data() + offset);
                if (!frameLengthAllowed(length)) {
                    fail(SecureChannelV1TransportFailure::invalidFrame(), effects);
                    return;
                }
                if (available - header < length) {
                    break;
                }
                const ByteView frame = bytes.subspan(offset, header + length);
                offset += frame.size();
                if (!processFrame(frame, writable, effects)) {
                    return;
                }
            }
            buffer_.assign(bytes.begin() + static_cast<std::ptrdiff_t>(offset), bytes.end());
            return;
        }
        // A frame is held back: add only what it lacks, then go on in place.
        std::size_t wanted = header - std::min(header, buffer_.size());
        if (wanted == 0) {
            const std::uint32_t length = lengthAt(buffer_.data());
            if (!frameLengthAllowed(length)) {
                fail(SecureChannelV1TransportFailure::invalidFrame(), effects);
                return;
            }
            wanted = header + length - buffer_.size();
        }
        const std::size_t taken = std::min(wanted, bytes.size());
        buffer_.insert(buffer_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(taken));
        bytes = bytes.subspan(taken);
        if (buffer_.size() < header) {
            continue;
        }
        const std::uint32_t length = lengthAt(buffer_.data());
        if (!frameLengthAllowed(length)) {
            fail(SecureChannelV1TransportFailure::invalidFrame(), effects);
            return;
        }
        if (buffer_.size() < header + length) {
            continue;
        }
        if (!processFrame(buffer_, true, effects)) {
            return;
        }
        buffer_.clear(); // keeps its storage for the next straddling frame
    }
}

void SecureChannelV1ControlTransport::process(ByteView frame, bool writable, Effects& effects) {
    switch (phase_) {
    case Phase::failed:
        return;
    case Phase::plain:
        processPlain(frame.subspan(FrameCodec::headerLength), effects);
        return;
    case Phase::handshake:
        processHandshake(frame, effects);
        return;
    case Phase::secure:
        processSecure(frame, writable, effects);
        return;
    }
}

void SecureChannelV1ControlTransport::processPlain(ByteView payload, Effects& effects) {
    const auto deliverPlain = [&] {
        effects.push_back(
            {Effect::Kind::payload, Bytes(payload.begin(), payload.end()), Protection::plaintext, {}, {}});
    };
    if (role_ == Role::client) {
        if (configuration_.mode == SecureChannelV1Mode::required) {
            throw SecureChannelV1TransportFailure::plaintextRefused();
        }
        deliverPlain();
        return;
    }
    if (!filtersPlain()) {
        deliverPlain();
        return;
    }
    const auto type = peekType(payload);
    if (type == SecureChannelV1Messages::helloType && configuration_.canHandshake()) {
        startHostHandshake(payload);
        return;
    }
    if (type == resolveType) {
        deliverPlain(); // the connection stays ready for a hello
        return;
    }
    if (configuration_.mode == SecureChannelV1Mode::required) {
        throw SecureChannelV1TransportFailure::plaintextRefused();
    }
    plainLocked_ = true;
    cancelTimer();
    logLine("SC1 host accepted a plaintext Workspace connection (no handshake) mode=" +
            std::string(toString(configuration_.mode)));
    deliverPlain();
}

void SecureChannelV1ControlTransport::startHostHandshake(ByteView hello) {
    auto options = configuration_.handshakeOptions();
    if (!options) {
        throw SecureChannelV1TransportFailure::identityUnavailable();
    }
    auto handshake = std::make_unique<SecureChannelV1HostHandshake>(std::move(*options));
    const auto accept = handshake->receiveHello(hello); // only a hello that parses is charged
    trustedPeersOnly_ =
        configuration_.admitHandshake && configuration_.admitHandshake(configuration_.peerAddress) ==
                                             SecureChannelV1HandshakeAdmission::trustedPeersOnly;
    hostHandshake_ = std::move(handshake);
    helloAdmitted_ = !trustedPeersOnly_;
    phase_ = Phase::handshake;
    step_ = Step::hostAwaitReveal;
    armTimer(TimerKind::handshake, configuration_.handshakeTimeout);
    writePlain(accept);
}

void SecureChannelV1ControlTransport::processHandshake(ByteView frame, Effects& effects) {
    const auto body = frame.subspan(FrameCodec::headerLength);
    switch (step_) {
    case Step::clientAwaitAccept: {
        if (!clientHandshake_) {
            throw SecureChannelV1TransportFailure::handshakeState();
        }
        const auto reveal = clientHandshake_->receiveAccept(body);
        step_ = Step::clientAwaitHostFinish;
        writePlain(reveal);
        return;
    }
    case Step::clientAwaitHostFinish: {
        if (!clientHandshake_) {
            throw SecureChannelV1TransportFailure::handshakeState();
        }
        writeHandshakeRecord(clientHandshake_->receiveHostFinish(frame));
        if (!clientHandshake_->session()) {
            throw SecureChannelV1TransportFailure::handshakeState();
        }
        establish(*clientHandshake_->session(), clientHandshake_->pairingCode(), effects);
        return;
    }
    case Step::hostAwaitReveal: {
        if (!hostHandshake_) {
            throw SecureChannelV1TransportFailure::handshakeState();
        }
        if (trustedPeersOnly_) {
            // The reveal names the device and its identity key; the finish that would
            // give a pairing code goes only to a trusted one. Whether the peer holds
            // that key, its own finish proves.
            const auto reveal = SecureChannelV1Messages::parseKeyed(SecureChannelV1Messages::decodeUTF8(body),
                                                                    SecureChannelV1KeyedKind::reveal);
            if (!configuration_.isTrustedPeer ||
                !configuration_.isTrustedPeer(
                    reveal.deviceId, SecureChannelV1Identity::fingerprint(reveal.identityPublicKey))) {
                throw SecureChannelV1TransportFailure::identityUnavailable();
            }
            helloAdmitted_ = true;
        }
        auto finish = hostHandshake_->receiveReveal(body);
        step_ = Step::hostAwaitClientFinish;
        writeHandshakeRecord(std::move(finish));
        return;
    }
    case Step::hostAwaitClientFinish: {
        if (!hostHandshake_) {
            throw SecureChannelV1TransportFailure::handshakeState();
        }
        hostHandshake_->receiveClientFinish(frame);
        if (!hostHandshake_->session()) {
            throw SecureChannelV1TransportFailure::handshakeState();
        }
        establish(*hostHandshake_->session(), hostHandshake_->pairingCode(), effects);
        return;
    }
    }
}

void SecureChannelV1ControlTransport::establish(const SecureChannelV1Session& completed,
                                                std::optional<std::string> pairingCode, Effects& effects) {
    const SecureChannelV1Session session = completed; // the handshake goes below
    if (!contains(session.lanes, SecureChannelV1::laneControl)) {
        throw SecureChannelV1UsageError::laneNotNegotiated(std::string(SecureChannelV1::laneControl));
    }
    auto lane = session.openLane(SecureChannelV1::laneControl,
                                 SecureChannelV1ControlConfiguration::maxPlaintextBytes);
    sender_.emplace(std::move(lane.first));
    receiver_.emplace(std::move(lane.second));
    peerDeviceID_ = session.peerDeviceId;
    peerFingerprint_ = session.peerIdentityFingerprint;
    pairingCode_ = std::move(pairingCode);
    clientHandshake_.reset();
    hostHandshake_.reset();
    phase_ = Phase::secure;
    logLine("SC1 handshake complete role=" + std::string(toString(role_)) +
            " peer_device=" + logValue(session.peerDeviceId) + " lane=control");
    sessionDeadline_ = configuration_.clock() + systemDurationFromSeconds(configuration_.sessionLifetime);
    armTimer(TimerKind::expiry, configuration_.sessionLifetime);
    effects.push_back({Effect::Kind::established, {}, Protection::sealed, {}, {}});
}

bool SecureChannelV1ControlTransport::sessionExpiredNow() const {
    return sessionDeadline_ && configuration_.clock() >= *sessionDeadline_;
}

void SecureChannelV1ControlTransport::processSecure(ByteView frame, bool writable, Effects& effects) {
    if (!receiver_) {
        throw SecureChannelV1TransportFailure::closed();
    }
    if (sessionExpiredNow()) {
        throw SecureChannelV1TransportFailure::sessionExpired();
    }
    if (receiver_->expectedSequence() >= configuration_.sequenceLimit) {
        throw SecureChannelV1TransportFailure::sequenceLimit();
    }
    // `frame` lies in bytes this transport may overwrite when `writable`.
    Bytes plaintext =
        writable ? receiver_->openInPlace(std::span(const_cast<std::uint8_t*>(frame.data()), frame.size()))
                 : receiver_->open(frame);
    if (secureChannelV1BinaryPayloadForm().isBinary(plaintext)) {
        if (!binaryFileChunks_) {
            throw SecureChannelV1TransportFailure::invalidFrame();
        }
        if (binaryPacketRoute_) {
            effects.push_back({Effect::Kind::binaryPacket,
                               std::move(plaintext),
                               Protection::sealed,
                               {},
                               binaryPacketRoute_});
            return; // a packet is never the file transport request
        }
        secureChannelV1BinaryPayloadForm().check(plaintext);
    }
    if (role_ == Role::host) {
        negotiateFileTransport(plaintext);
    }
    effects.push_back({Effect::Kind::payload, std::move(plaintext), Protection::sealed, {}, {}});
}

// ---- Sending ----

bool SecureChannelV1ControlTransport::plaintextSendAllowed(ByteView payload) const {
    if (configuration_.mode != SecureChannelV1Mode::required) {
        return true;
    }
    return role_ == Role::host && peekType(payload) == identityType;
}

void SecureChannelV1ControlTransport::sendLocked(ByteView payload, WriteCompletion completion,
                                                 Effects& effects) {
    switch (phase_) {
    case Phase::plain: {
        if (!plaintextSendAllowed(payload)) {
            throw SecureChannelV1TransportFailure::plaintextRefused();
        }
        const FrameCodec codec;
        Bytes frame = codec.encodePayload(secureChannelV1BinaryPayloadForm().asJson(payload));
        if (filtersPlain() && timerKind_ == TimerKind::plaintextPhase && !plaintextPhaseExtended_ &&
            peekType(payload) == identityType) {
            // The resolver keeps this connection for the workspace request that follows.
            plaintextPhaseExtended_ = true;
            armTimer(TimerKind::plaintextPhase, configuration_.plaintextPhaseTimeout);
        }
        writeRaw_(std::move(frame), std::move(completion));
        return;
    }
    case Phase::secure: {
        requireSealable(effects);
        if (role_ == Role::client) {
            negotiateFileTransport(payload);
        }
        // Sealed into a buffer the network layer gave back after an earlier write.
        const auto sealPooled = [&](ByteView plaintext) {
            Bytes record =
                platform::BufferPool::shared().take(plaintext.size() + SecureChannelV1::recordOverheadBytes);
            sender_->seal(plaintext, record);
            writeRaw_(std::move(record), std::move(completion));
        };
        if (!secureChannelV1BinaryPayloadForm().isBinary(payload)) {
            sealPooled(payload); // nothing to convert: no copy
            return;
        }
        if (binaryFileChunks_) {
            secureChannelV1BinaryPayloadForm().check(payload); // an invalid binary frame is never sent
            sealPooled(payload);                               // sent as it is: no copy
            return;
        }
        sealPooled(secureChannelV1BinaryPayloadForm().asJson(payload));
        return;
    }
    case Phase::handshake:
        throw SecureChannelV1TransportFailure::notReady();
    case Phase::failed:
        throw SecureChannelV1TransportFailure::closed();
    }
}

void SecureChannelV1ControlTransport::requireSealable(Effects& effects) {
    if (!sender_) {
        throw SecureChannelV1TransportFailure::closed();
    }
    if (sessionExpiredNow()) {
        const auto failure = SecureChannelV1TransportFailure::sessionExpired();
        fail(failure, effects);
        throw failure;
    }
    if (sender_->nextSequence() >= configuration_.sequenceLimit) {
        const auto failure = SecureChannelV1TransportFailure::sequenceLimit();
        fail(failure, effects);
        throw failure;
    }
}

void SecureChannelV1ControlTransport::negotiateFileTransport(ByteView payload) {
    if (phase_ != Phase::secure || fileTransportNegotiated_) {
        return;
    }
    // Only a JSON object can be the request; skip chunks and other payloads cheaply.
    const auto first = std::find_if(payload.begin(), payload.end(), [](std::uint8_t b) {
        return b != ' ' && b != '\t' && b != '\n' && b != '\r';
    });
    if (first == payload.end() || *first != '{') {
        return;
    }
    // Nor is an object that names no request, unless an escape could spell it.
    const std::string_view text(reinterpret_cast<const char*>(payload.data()), payload.size());
    if (text.find(requestType) == std::string_view::npos && text.find('\\') == std::string_view::npos) {
        return;
    }
    platform::Json object;
    try {
        object = platform::parseJsonValue(textOf(payload));
    } catch (const std::exception&) {
        return;
    }
    if (!object.is_object()) {
        return;
    }
    const auto type = object.find("type");
    if (type == object.end() || !type->is_string() || type->get_ref<const std::string&>() != requestType) {
        return;
    }
    fileTransportNegotiated_ = true;
    // Both ends decide from the request alone, so they decide alike; a host also
    // never turns on what it does not offer itself, whatever the request claims.
    auto endpoint = stringArray(object, "endpoint_capabilities");
    if (role_ == Role::host) {
        std::erase_if(endpoint, [&](const std::string& word) {
            return !contains(configuration_.localCapabilities, word);
        });
    }
    const auto client = stringArray(object, "client_capabilities");
    const auto& form = secureChannelV1BinaryPayloadForm();
    binaryFileChunks_ = contains(endpoint, form.capability) && contains(client, form.capability);
    largeFiles_ =
        contains(endpoint, form.largeTransfersCapability) && contains(client, form.largeTransfersCapability);
}

void SecureChannelV1ControlTransport::writePlain(const std::string& text) {
    const FrameCodec codec;
    writeRaw_(codec.encodePayload(secureChannelV1BinaryPayloadForm().asJson(bytesOf(text))),
              handshakeWriteCompletion());
}

void SecureChannelV1ControlTransport::writeHandshakeRecord(Bytes record) {
    // Already a length-prefixed record: written as it is.
    writeRaw_(std::move(record), handshakeWriteCompletion());
}

SecureChannelV1ControlTransport::WriteCompletion SecureChannelV1ControlTransport::handshakeWriteCompletion() {
    return [weak = weak_from_this()](std::exception_ptr error) {
        if (!error) {
            return;
        }
        if (const auto self = weak.lock()) {
            self->writeFailed();
        }
    };
}

void SecureChannelV1ControlTransport::writeFailed() {
    queue_->async([weak = weak_from_this()] {
        const auto self = weak.lock();
        if (!self) {
            return;
        }
        Effects effects;
        {
            std::lock_guard lock(self->mutex_);
            if (self->phase_ != Phase::failed) {
                self->fail(SecureChannelV1TransportFailure::writeFailed(), effects);
            }
        }
        self->deliver(effects);
    });
}

// ---- Timers ----

void SecureChannelV1ControlTransport::armTimer(TimerKind kind, double seconds) {
    timer_.cancel();
    const std::uint64_t generation = ++timerGeneration_;
    timerKind_ = kind;
    plaintextPhaseDeadline_.reset();
    if (kind == TimerKind::plaintextPhase) {
        plaintextPhaseDeadline_ = std::chrono::steady_clock::now() + platform::durationFromSeconds(seconds);
    }
    timer_ = platform::Timer::schedule(queue_, platform::durationFromSeconds(seconds),
                                       [weak = weak_from_this(), kind, generation] {
                                           if (const auto self = weak.lock()) {
                                               self->timerFired(kind, generation);
                                           }
                                       });
}

void SecureChannelV1ControlTransport::cancelTimer() {
    timer_.cancel();
    timer_ = {};
    timerKind_.reset();
    ++timerGeneration_; // a handler already under way finds itself stale
}

void SecureChannelV1ControlTransport::timerFired(TimerKind kind, std::uint64_t generation) {
    Effects effects;
    {
        std::lock_guard lock(mutex_);
        if (generation != timerGeneration_) {
            return;
        }
        timerKind_.reset();
        switch (kind) {
        case TimerKind::plaintextPhase:
            if (filtersPlain()) {
                fail(SecureChannelV1TransportFailure::handshakeTimeout(), effects);
            }
            break;
        case TimerKind::handshake:
            if (phase_ == Phase::handshake) {
                fail(SecureChannelV1TransportFailure::handshakeTimeout(), effects);
            }
            break;
        case TimerKind::expiry:
            if (phase_ == Phase::secure) {
                fail(SecureChannelV1TransportFailure::sessionExpired(), effects);
            }
            break;
        }
    }
    deliver(effects);
}

// ---- Failing and delivering ----

void SecureChannelV1ControlTransport::fail(const SecureChannelV1TransportFailure& failure, Effects& effects) {
    cancelTimer();
    phase_ = Phase::failed;
    buffer_.clear();
    buffer_.shrink_to_fit();
    clientHandshake_.reset();
    hostHandshake_.reset();
    sender_.reset();
    receiver_.reset();
    if (failureReported_) {
        return;
    }
    failureReported_ = true;
    const auto dropped =
        configuration_.logThrottle ? configuration_.logThrottle->pass(failure.code()) : std::size_t{0};
    if (dropped) {
        logLine("SC1 channel closed reason=" + std::string(failure.code()) +
                (*dropped > 0 ? " suppressed=" + std::to_string(*dropped) : std::string()));
    }
    effects.push_back({Effect::Kind::failure, {}, Protection::sealed, failure, {}});
}

void SecureChannelV1ControlTransport::deliver(Effects& effects) const {
    bool afterPacket = false; // a routed packet went before: its check may have failed the transport
    for (std::size_t index = 0; index < effects.size(); ++index) {
        auto& effect = effects[index];
        switch (effect.kind) {
        case Effect::Kind::payload:
            if (afterPacket && packetRefused_) {
                return; // the packet's job reported the failure: nothing after it goes up
            }
            if (onPayload_) {
                onPayload_(std::move(effect.payload), effect.protection);
            }
            break;
        case Effect::Kind::failure:
            if (onFailure_) {
                onFailure_(*effect.failure);
            }
            break;
        case Effect::Kind::established:
            if (onEstablished_) {
                onEstablished_();
            }
            break;
        case Effect::Kind::binaryPacket: {
            afterPacket = true;
            // The packets opened one after another from the same bytes go as one job:
            // the executor's stage is woken once for them, not once for each.
            std::vector<Bytes> payloads;
            payloads.push_back(std::move(effect.payload));
            while (index + 1 < effects.size() && effects[index + 1].kind == Effect::Kind::binaryPacket) {
                payloads.push_back(std::move(effects[++index].payload));
            }
            const auto weak =
                std::weak_ptr(std::const_pointer_cast<SecureChannelV1ControlTransport>(shared_from_this()));
            const auto& route = *effect.route;
            if (route.checker) {
                auto checks = std::make_shared<AheadChecks>(payloads.size());
                auto work = std::make_shared<AheadChecks::Work>();
                work->checks = checks;
                work->payloads = std::move(payloads);
                route.checker([work = std::move(work)] { work->run(); });
                route.executor([weak, checks = std::move(checks), taken = effect.route] {
                    const auto self = weak.lock();
                    for (std::size_t i = 0; i < checks->count(); ++i) {
                        if (!self ||
                            !self->deliverCheckedBinaryPacket(checks->result(i), taken->onCheckedPacket)) {
                            return;
                        }
                    }
                });
                break;
            }
            route.executor([weak, payloads = std::move(payloads), taken = effect.route]() mutable {
                const auto self = weak.lock();
                for (auto& payload : payloads) {
                    if (!self ||
                        !self->checkAndDeliverBinaryPacket(std::move(payload), taken->onCheckedPacket)) {
                        return;
                    }
                }
            });
            break;
        }
        }
    }
}

} // namespace quandrel
