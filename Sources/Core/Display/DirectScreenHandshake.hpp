#pragma once

// The direct-screen handshake: before any display-stream frame, a receiver
// that was not named when the operation started sends one framed JSON request
// on the stream's own connection, and the host answers with one framed JSON
// decision. Only an allowing decision is followed by the stream.

#include "Platform/Core/Error.hpp"
#include "Platform/Json/JsonFwd.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace quandrel {

struct DirectScreenRequest {
    std::string type;
    std::string protocolVersion;
    std::string requestID;
    std::string hostDeviceID;
    std::string clientDeviceID;
    std::string clientDisplayName;
    std::string clientPlatform;
    std::string clientAppRole;
    std::string endpointKind;
    std::string sessionTarget;
    std::string framing;
    std::int64_t requestedAtNs = 0;

    platform::Json toJson() const;
    // Every key required, of its JSON type; unknown keys ignored.
    static DirectScreenRequest fromJson(const platform::Json& json);
    bool operator==(const DirectScreenRequest&) const = default;
};

struct DirectScreenDecision {
    std::string type;
    std::string requestID;
    std::string hostDeviceID;
    std::string clientDeviceID;
    bool allowed = false;
    std::optional<std::string> operationID; // left out when absent
    std::string reason;

    platform::Json toJson() const;
    static DirectScreenDecision fromJson(const platform::Json& json);
    bool operator==(const DirectScreenDecision&) const = default;
};

class DirectScreenHandshakeError : public Error {
public:
    enum class Case { invalidRequest, denied, approvalExpired, cancelled, mismatchedDecision };

    Case kind;
    std::string detail; // invalidRequest: the detail; denied: the decision's reason

    static DirectScreenHandshakeError invalidRequest(std::string detail);
    static DirectScreenHandshakeError denied(std::string reason);
    static DirectScreenHandshakeError approvalExpired();
    static DirectScreenHandshakeError cancelled();
    static DirectScreenHandshakeError mismatchedDecision();

    bool operator==(const DirectScreenHandshakeError& other) const {
        return kind == other.kind && detail == other.detail;
    }

private:
    DirectScreenHandshakeError(Case c, std::string detail, std::string description)
        : Error(std::move(description)), kind(c), detail(std::move(detail)) {}
};

// The display-stream server's own errors; the handshake transport reports a
// receiver that closes mid-frame with receiverDisconnected.
class DisplayStreamBinaryTcpServerError : public Error {
public:
    enum class Case { cancelled, receiverDisconnected };

    Case kind;

    static DisplayStreamBinaryTcpServerError cancelled() {
        return {Case::cancelled, "The display.stream server operation was cancelled."};
    }
    static DisplayStreamBinaryTcpServerError receiverDisconnected() {
        return {Case::receiverDisconnected, "The display.stream receiver disconnected."};
    }
    bool operator==(const DisplayStreamBinaryTcpServerError& other) const { return kind == other.kind; }

private:
    DisplayStreamBinaryTcpServerError(Case c, std::string description)
        : Error(std::move(description)), kind(c) {}
};

namespace DirectScreenContract {

inline constexpr std::string_view requestType = "display.direct.request";
inline constexpr std::string_view decisionType = "display.direct.decision";
inline constexpr std::string_view protocolVersion = "0.1";
inline constexpr std::string_view endpointKind = "direct_screen";
inline constexpr std::string_view clientAppRole = "client";
inline constexpr std::string_view framing = "tcp.length-prefixed-binary-display-stream";
inline constexpr std::string_view sessionTargetScheme = "direct-screen";

// Identity and framing (exact), then presence (trimmed), then the platform
// (lower-cased: ipad, ipados, windows, macos). Throws invalidRequest.
void validate(const DirectScreenRequest& request, std::string_view expectedHostDeviceID,
              std::string_view expectedSessionTarget);

} // namespace DirectScreenContract

// Blocking, stateless socket functions of both sides; each message is one
// 4-byte length-prefixed JSON frame.
namespace DirectScreenHandshakeTransport {

// Reads one request (no bound of its own) and validates it. A peer that closes
// mid-frame gives receiverDisconnected; recv failures posix("recv(direct-screen)").
DirectScreenRequest receiveRequest(int descriptor, std::string_view expectedHostDeviceID,
                                   std::string_view expectedSessionTarget);

// The same read in waits of at most 100 ms: ends with DirectScreenHandshakeError
// cancelled as soon as `isCancelled` answers true, and with
// FrameError::timeout(timeout) once `timeout` seconds passed
// without a whole request. The server reads with this one.
DirectScreenRequest receiveRequestWithin(int descriptor, std::string_view expectedHostDeviceID,
                                         std::string_view expectedSessionTarget, double timeout,
                                         const std::function<bool()>& isCancelled);

void sendDecision(const DirectScreenDecision& decision, int descriptor);

// The receiver's side: sends the request and returns the decision when it
// allows; mismatchedDecision for another request or an allowing decision
// without an operation id, denied(reason) for a denial.
DirectScreenDecision sendRequestAndReceiveDecision(int descriptor, const DirectScreenRequest& request);

} // namespace DirectScreenHandshakeTransport

// Lets one thread wait, with a deadline, for the yes-or-no answer another
// thread gives for the pending request.
class DirectScreenApprovalCoordinator {
public:
    DirectScreenApprovalCoordinator() = default;
    DirectScreenApprovalCoordinator(const DirectScreenApprovalCoordinator&) = delete;
    DirectScreenApprovalCoordinator& operator=(const DirectScreenApprovalCoordinator&) = delete;

    std::optional<DirectScreenRequest> pendingRequest() const;
    // Makes `request` pending and waits for its answer. `isCancelled` is asked
    // at least every 0.2 s, with the coordinator's mutex held: it must not call
    // back into the coordinator. Throws cancelled (which wins over an answer)
    // or approvalExpired at the deadline.
    bool waitForDecision(const DirectScreenRequest& request, double timeout,
                         const std::function<bool()>& isCancelled);
    // True when the answer was taken for the pending request.
    bool resolve(const std::string& requestID, bool allowed);
    void cancel();

private:
    mutable std::mutex mutex_;
    std::condition_variable condition_;
    std::optional<DirectScreenRequest> pending_;
    std::map<std::string, bool> decisions_;
    bool cancelled_ = false;
};

// How the display-stream server runs the handshake for each receiver.
struct DirectScreenServerHandshake {
    using Decide = std::function<DirectScreenDecision(const DirectScreenRequest& request,
                                                      const std::function<bool()>& isCancelled)>;

    // How long a connected receiver may take to send its whole request.
    static constexpr double defaultRequestReadTimeout = 10;

    std::string hostDeviceID;
    std::string sessionTarget; // "direct-screen://<host>:<port>"
    double approvalTimeout = 0;
    Decide decide;
    double requestReadTimeout = defaultRequestReadTimeout;

    // A copy whose session target names `port`, when the target is a
    // direct-screen URL with a host; otherwise an unchanged copy.
    DirectScreenServerHandshake resolvingListenerPort(std::uint16_t port) const;
};

} // namespace quandrel
