#include "Core/Display/DirectScreenHandshake.hpp"

#include "Platform/Sockets/Sockets.hpp"
#include "Platform/Text/Text.hpp"
#include "Platform/Text/Unicode.hpp"
#include "Core/Protocol/FrameTransport.hpp"
#include "Core/Protocol/ProtocolModels+Fields.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <poll.h>
#include <sys/socket.h>
#include <tuple>

namespace quandrel {

namespace {

using wirefields::field;

const auto requestFields = std::make_tuple( //
    field("type", &DirectScreenRequest::type),
    field("protocol_version", &DirectScreenRequest::protocolVersion),
    field("request_id", &DirectScreenRequest::requestID),
    field("host_device_id", &DirectScreenRequest::hostDeviceID),
    field("client_device_id", &DirectScreenRequest::clientDeviceID),
    field("client_display_name", &DirectScreenRequest::clientDisplayName),
    field("client_platform", &DirectScreenRequest::clientPlatform),
    field("client_app_role", &DirectScreenRequest::clientAppRole),
    field("endpoint_kind", &DirectScreenRequest::endpointKind),
    field("session_target", &DirectScreenRequest::sessionTarget),
    field("framing", &DirectScreenRequest::framing),
    field("requested_at_ns", &DirectScreenRequest::requestedAtNs));

const auto decisionFields = std::make_tuple( //
    field("type", &DirectScreenDecision::type), field("request_id", &DirectScreenDecision::requestID),
    field("host_device_id", &DirectScreenDecision::hostDeviceID),
    field("client_device_id", &DirectScreenDecision::clientDeviceID),
    field("allowed", &DirectScreenDecision::allowed),
    field("operation_id", &DirectScreenDecision::operationID),
    field("reason", &DirectScreenDecision::reason));

constexpr std::size_t receiveSlice = 16'384;
constexpr int pollSliceMilliseconds = 100;

[[noreturn]] void throwReceiveFailure(int code) {
    throw FrameError::posix("recv(direct-screen)", code);
}

// Blocking read of exactly `count` bytes.
Bytes readExactly(std::size_t count, int descriptor) {
    Bytes buffer(count);
    std::size_t offset = 0;
    while (offset < count) {
        const ssize_t received =
            ::recv(descriptor, buffer.data() + offset, std::min(count - offset, receiveSlice), 0);
        if (received > 0) {
            offset += static_cast<std::size_t>(received);
        } else if (received == 0) {
            throw DisplayStreamBinaryTcpServerError::receiverDisconnected();
        } else if (errno != EINTR) {
            throwReceiveFailure(errno);
        }
    }
    return buffer;
}

// Reads exactly `count` bytes in waits of at most 100 ms until `deadline`,
// asking `isCancelled` before every wait.
class BoundedReader {
public:
    BoundedReader(int descriptor, double timeout, const std::function<bool()>& isCancelled)
        : descriptor_(descriptor), timeout_(timeout), isCancelled_(isCancelled),
          deadline_(
              std::chrono::steady_clock::now() +
              std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                  std::chrono::duration<double>(std::isfinite(timeout) ? std::max(timeout, 0.0) : 0.0))) {}

    Bytes read(std::size_t count) {
        Bytes buffer(count);
        std::size_t offset = 0;
        while (offset < count) {
            waitUntilReadable();
            const ssize_t received = ::recv(descriptor_, buffer.data() + offset,
                                            std::min(count - offset, receiveSlice), MSG_DONTWAIT);
            if (received > 0) {
                offset += static_cast<std::size_t>(received);
            } else if (received == 0) {
                throw DisplayStreamBinaryTcpServerError::receiverDisconnected();
            } else if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
                throwReceiveFailure(errno);
            }
        }
        return buffer;
    }

private:
    void waitUntilReadable() {
        for (;;) {
            if (isCancelled_ && isCancelled_()) {
                throw DirectScreenHandshakeError::cancelled();
            }
            const auto left = deadline_ - std::chrono::steady_clock::now();
            if (left <= std::chrono::steady_clock::duration::zero()) {
                throw FrameError::timeout(timeout_);
            }
            const auto leftMs = std::chrono::ceil<std::chrono::milliseconds>(left).count();
            pollfd entry{descriptor_, POLLIN, 0};
            const int ready = ::poll(
                &entry, 1, static_cast<int>(std::clamp<std::int64_t>(leftMs, 1, pollSliceMilliseconds)));
            if (ready > 0) {
                return; // readable, closed or failed: recv tells which
            }
            if (ready < 0 && errno != EINTR) {
                throwReceiveFailure(errno);
            }
        }
    }

    int descriptor_;
    double timeout_;
    const std::function<bool()>& isCancelled_;
    std::chrono::steady_clock::time_point deadline_;
};

template <class Read> Bytes readFramedPayload(Read&& read) {
    const Bytes header = read(FrameCodec::headerLength);
    const auto length = FrameCodec().payloadLength(header);
    return read(static_cast<std::size_t>(length));
}

std::string_view textOf(const Bytes& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

void writeFrame(ByteView frame, int descriptor) {
    std::size_t offset = 0;
    while (offset < frame.size()) {
        const ssize_t sent = platform::sendNoSignal(descriptor, frame.data() + offset, frame.size() - offset);
        if (sent > 0) {
            offset += static_cast<std::size_t>(sent);
        } else if (sent < 0 && errno == EINTR) {
            continue;
        } else {
            throw FrameError::posix("send(direct-screen)", sent == 0 ? 0 : errno);
        }
    }
}

void sendJSON(const platform::Json& json, int descriptor) {
    writeFrame(FrameCodec().encodeJSON(json), descriptor);
}

bool isBlank(std::string_view text) {
    return platform::trimWhitespaceAndNewlines(text).empty();
}

} // namespace

platform::Json DirectScreenRequest::toJson() const {
    return wirefields::encodeRecord(*this, requestFields);
}

DirectScreenRequest DirectScreenRequest::fromJson(const platform::Json& json) {
    return wirefields::decodeRecord<DirectScreenRequest>(json, requestFields);
}

platform::Json DirectScreenDecision::toJson() const {
    return wirefields::encodeRecord(*this, decisionFields);
}

DirectScreenDecision DirectScreenDecision::fromJson(const platform::Json& json) {
    return wirefields::decodeRecord<DirectScreenDecision>(json, decisionFields);
}

DirectScreenHandshakeError DirectScreenHandshakeError::invalidRequest(std::string detail) {
    std::string description = "Invalid Direct Screen request: " + detail;
    return {Case::invalidRequest, std::move(detail), std::move(description)};
}

DirectScreenHandshakeError DirectScreenHandshakeError::denied(std::string reason) {
    std::string description = "The Display Host denied Direct Screen: " + reason;
    return {Case::denied, std::move(reason), std::move(description)};
}

DirectScreenHandshakeError DirectScreenHandshakeError::approvalExpired() {
    return {Case::approvalExpired, {}, "The Direct Screen approval request expired."};
}

DirectScreenHandshakeError DirectScreenHandshakeError::cancelled() {
    return {Case::cancelled, {}, "The Direct Screen request was cancelled."};
}

DirectScreenHandshakeError DirectScreenHandshakeError::mismatchedDecision() {
    return {Case::mismatchedDecision, {}, "The Direct Screen decision does not match the current request."};
}

void DirectScreenContract::validate(const DirectScreenRequest& request, std::string_view expectedHostDeviceID,
                                    std::string_view expectedSessionTarget) {
    if (request.type != requestType || request.protocolVersion != protocolVersion ||
        request.hostDeviceID != expectedHostDeviceID || request.sessionTarget != expectedSessionTarget ||
        request.endpointKind != endpointKind || request.clientAppRole != clientAppRole ||
        request.framing != framing || request.requestedAtNs < 0) {
        throw DirectScreenHandshakeError::invalidRequest("typed endpoint identity or framing does not match");
    }
    const std::pair<const std::string*, const char*> present[] = {
        {&request.requestID, "request_id"},
        {&request.clientDeviceID, "client_device_id"},
        {&request.clientDisplayName, "client_display_name"},
        {&request.clientPlatform, "client_platform"},
    };
    for (const auto& [value, key] : present) {
        if (isBlank(*value)) {
            throw DirectScreenHandshakeError::invalidRequest(std::string(key) + " is empty");
        }
    }
    const std::string platformWord = platform::lowercased(request.clientPlatform);
    if (platformWord != "ipad" && platformWord != "ipados" && platformWord != "windows" &&
        platformWord != "macos") {
        throw DirectScreenHandshakeError::invalidRequest("client platform is not supported");
    }
}

DirectScreenRequest DirectScreenHandshakeTransport::receiveRequest(int descriptor,
                                                                   std::string_view expectedHostDeviceID,
                                                                   std::string_view expectedSessionTarget) {
    const Bytes payload =
        readFramedPayload([descriptor](std::size_t n) { return readExactly(n, descriptor); });
    auto request = DirectScreenRequest::fromJson(platform::parseJsonObject(textOf(payload)));
    DirectScreenContract::validate(request, expectedHostDeviceID, expectedSessionTarget);
    return request;
}

DirectScreenRequest
DirectScreenHandshakeTransport::receiveRequestWithin(int descriptor, std::string_view expectedHostDeviceID,
                                                     std::string_view expectedSessionTarget, double timeout,
                                                     const std::function<bool()>& isCancelled) {
    BoundedReader reader(descriptor, timeout, isCancelled);
    const Bytes payload = readFramedPayload([&reader](std::size_t n) { return reader.read(n); });
    auto request = DirectScreenRequest::fromJson(platform::parseJsonObject(textOf(payload)));
    DirectScreenContract::validate(request, expectedHostDeviceID, expectedSessionTarget);
    return request;
}

void DirectScreenHandshakeTransport::sendDecision(const DirectScreenDecision& decision, int descriptor) {
    sendJSON(decision.toJson(), descriptor);
}

DirectScreenDecision
DirectScreenHandshakeTransport::sendRequestAndReceiveDecision(int descriptor,
                                                              const DirectScreenRequest& request) {
    sendJSON(request.toJson(), descriptor);
    const Bytes payload =
        readFramedPayload([descriptor](std::size_t n) { return readExactly(n, descriptor); });
    auto decision = DirectScreenDecision::fromJson(platform::parseJsonObject(textOf(payload)));
    if (decision.type != DirectScreenContract::decisionType || decision.requestID != request.requestID ||
        decision.hostDeviceID != request.hostDeviceID || decision.clientDeviceID != request.clientDeviceID) {
        throw DirectScreenHandshakeError::mismatchedDecision();
    }
    if (!decision.allowed) {
        throw DirectScreenHandshakeError::denied(decision.reason);
    }
    if (!decision.operationID || decision.operationID->empty()) {
        throw DirectScreenHandshakeError::mismatchedDecision();
    }
    return decision;
}

std::optional<DirectScreenRequest> DirectScreenApprovalCoordinator::pendingRequest() const {
    std::lock_guard guard(mutex_);
    return pending_;
}

bool DirectScreenApprovalCoordinator::waitForDecision(const DirectScreenRequest& request, double timeout,
                                                      const std::function<bool()>& isCancelled) {
    using Clock = std::chrono::steady_clock;
    const auto asked = [&isCancelled] { return isCancelled && isCancelled(); };
    std::optional<bool> answer;
    bool wasCancelled = false;
    {
        std::unique_lock guard(mutex_);
        pending_ = request;
        decisions_.erase(request.requestID);
        cancelled_ = false;
        condition_.notify_all();

        const double bounded = std::isfinite(timeout) ? std::clamp(timeout, 0.0, 86'400.0 * 365 * 100) : 0.0;
        const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                 std::chrono::duration<double>(bounded));
        for (;;) {
            if (decisions_.contains(request.requestID) || cancelled_ || asked()) {
                break;
            }
            const auto slice = std::min(Clock::now() + std::chrono::milliseconds(200), deadline);
            if (condition_.wait_until(guard, slice) == std::cv_status::timeout && Clock::now() >= deadline) {
                break;
            }
        }
        if (const auto found = decisions_.find(request.requestID); found != decisions_.end()) {
            answer = found->second;
            decisions_.erase(found);
        }
        if (pending_ && pending_->requestID == request.requestID) {
            pending_.reset();
        }
        wasCancelled = cancelled_;
    }
    if (wasCancelled || asked()) {
        throw DirectScreenHandshakeError::cancelled();
    }
    if (answer) {
        return *answer;
    }
    throw DirectScreenHandshakeError::approvalExpired();
}

bool DirectScreenApprovalCoordinator::resolve(const std::string& requestID, bool allowed) {
    std::lock_guard guard(mutex_);
    if (!pending_ || pending_->requestID != requestID) {
        return false;
    }
    decisions_[requestID] = allowed;
    condition_.notify_all();
    return true;
}

void DirectScreenApprovalCoordinator::cancel() {
    std::lock_guard guard(mutex_);
    cancelled_ = true;
    pending_.reset();
    condition_.notify_all();
}

namespace {

bool isPortText(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The session target with its port set to `port`, when it is a direct-screen
// URL with a host; none otherwise.
std::optional<std::string> withPort(std::string_view target, std::uint16_t port) {
    if (std::any_of(target.begin(), target.end(), [](char c) {
            const auto u = static_cast<unsigned char>(c);
            return u <= 0x20 || u >= 0x7F;
        })) {
        return std::nullopt; // no URL at all
    }
    const std::string prefix = std::string(DirectScreenContract::sessionTargetScheme) + "://";
    if (!target.starts_with(prefix)) {
        return std::nullopt;
    }
    const std::string_view rest = target.substr(prefix.size());
    const std::size_t authorityEnd = rest.find_first_of("/?#");
    const std::string_view authority = rest.substr(0, authorityEnd);
    const std::string_view tail =
        authorityEnd == std::string_view::npos ? std::string_view() : rest.substr(authorityEnd);

    const std::size_t at = authority.rfind('@');
    const std::string_view userInfo =
        at == std::string_view::npos ? std::string_view() : authority.substr(0, at + 1);
    std::string_view hostAndPort = at == std::string_view::npos ? authority : authority.substr(at + 1);
    const std::size_t bracket = hostAndPort.rfind(']');
    const std::size_t colon = hostAndPort.rfind(':');
    std::string_view host = hostAndPort;
    if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
        if (!isPortText(hostAndPort.substr(colon + 1))) {
            return std::nullopt;
        }
        host = hostAndPort.substr(0, colon);
    }
    if (host.empty()) {
        return std::nullopt;
    }
    return prefix + std::string(userInfo) + std::string(host) + ":" + platform::decimal(std::int64_t{port}) +
           std::string(tail);
}

} // namespace

DirectScreenServerHandshake DirectScreenServerHandshake::resolvingListenerPort(std::uint16_t port) const {
    DirectScreenServerHandshake copy = *this;
    if (auto resolved = withPort(sessionTarget, port)) {
        copy.sessionTarget = std::move(*resolved);
    }
    return copy;
}

} // namespace quandrel
