#pragma once

// Host admission of a workspace request: the route the listener serves, the
// discovery exchange and QR invitation it claims, the device the secure channel
// proved, whether this machine is free, and whether the device is trusted. Then
// either a refusal frame and a close, or the request owned by the coordinator, its
// connection made active, and "pending" (with the pairing code of this very
// handshake for a device that is not trusted yet). Also what unauthenticated
// handshakes may cost the host, strangers against trusted devices, and the expiry
// of a request nobody finishes.
//
// Requests come on their connection's queue, hellos on the listener's. The state
// here (handshake budget, cool-downs, row throttles) is guarded by the service's
// lock, taken exactly where the steps took it; a request's adoption holds the
// request decision lock, as the user's decisions do.

#include "Workspace/Connectivity/Admission/AdmissionHost.hpp"
#include "Workspace/Connectivity/Admission/HandshakeBudget.hpp"
#include "Workspace/Connectivity/Basics/WorkspaceRoomHost.hpp"

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quandrel {

class RequestAdmission {
public:
    using TimePoint = std::chrono::system_clock::time_point;
    using ConnectionPointer = WorkspaceConnection::Pointer;
    using ConnectionID = std::uint64_t;

    // How long a pairing code is good for, on either side.
    static constexpr double pairingCodeLifetime = workspacePairingCodeLifetime;

    // `incomingRequestTimeout`: seconds an incoming request may wait unfinished.
    RequestAdmission(WorkspaceRoomHost& room, AdmissionHost& host,
                               double incomingRequestTimeout)
        : room_(room), host_(host), incomingRequestTimeout_(incomingRequestTimeout) {}

    void receiveRequest(const WorkspaceRequestFrame& request, const ConnectionPointer& connection);

    // The secure-channel settings of accepted connections: this machine's, with
    // the handshake budget.
    SecureChannelV1ControlConfiguration listenerSecureChannel();
    // Asked before the listener answers a hello that parsed, from that address.
    SecureChannelV1HandshakeAdmission admitIncomingHandshakeHello(const std::string& address);
    // Counts an accepted connection's completed handshake (for the abandoned ones); always true.
    bool admitIncomingHandshake(const ConnectionPointer& connection);
    void settleIncomingHandshake(ConnectionID connection);
    // Settles a trusted device's handshake and remembers its address as one a trusted device uses.
    void settleTrustedHandshake(const ConnectionPointer& connection);
    // Takes the service's lock. How far an address's pending connections are spared:
    // 0 it owes a handshake (under way or abandoned), 1 it owes nothing, 2 a trusted
    // device proved its key there lately.
    int addressStanding(const std::string& address);
    // A device id and identity-key fingerprint of an active trust record.
    bool isTrustedIncomingPeer(const std::string& deviceID, const std::string& fingerprint);
    // What a request refused as "busy" is told: a workspace, or a request waiting.
    std::string_view busyRefusalText() const;
    // True when a row of this kind may be written now (at most one a second);
    // `suppressed` gets how many were held back since the last.
    bool passRowThrottle(const std::string& kind, std::size_t& suppressed);
    // Starts or lengthens the cool-down of the proven identity and address of an untrusted
    // request that ended unanswered or denied.
    void holdBackStranger(const DesktopWorkspaceSnapshot& snapshot, const ConnectionPointer& connection);

    // The handshake budget, the strangers' cool-downs and the row throttles as made
    // (WorkspaceService+Reset.cpp). Takes the service lock.
    void forgetSession();

private:
    static constexpr std::string_view withdrawnText = "The host withdrew this request.";

    // The steps of receiveRequest, in their order.
    WorkspaceEndpointContract admitRequestRoute(const WorkspaceRequestFrame& request,
                                                   const ConnectionPointer& connection);
    std::optional<std::string> admitRequestSender(const WorkspaceRequestFrame& request,
                                                  const ConnectionPointer& connection);
    bool admitRequestWhileBusy(const WorkspaceRequestFrame& request,
                               const ConnectionPointer& connection, const std::string& provenFingerprint);
    struct RequestTrust {
        bool trusted = false;
        std::optional<std::string> challenge; // a stranger's pairing code
    };
    std::optional<RequestTrust> admitRequestTrust(const WorkspaceRequestFrame& request,
                                                  const ConnectionPointer& connection,
                                                  const std::string& provenFingerprint);
    void refuseRequest(const WorkspaceRequestFrame& request, const ConnectionPointer& connection,
                       std::string_view state, std::string_view message, bool withHostBindingKey);
    // Before a request is answered busy: a workspace whose connection is dead (lost,
    // or abandoned by the very device asking again) is ended so that device's request
    // can take its place; nobody else ends it by asking. True when the machine is free now.
    bool endDeadWorkspaceFor(const WorkspaceRequestFrame& request,
                             const ConnectionPointer& connection, const std::string& provenFingerprint);
    std::size_t abandonedIncomingHandshakes(TimePoint now, ConnectionID except, const std::string& address);
    // A trusted device's request takes the place of an untrusted one that still
    // awaits the user's approval: that one ends as cancelled by the host. True
    // when the host is free for the trusted request afterwards.
    bool withdrawStrangerRequestFor(const WorkspaceRequestFrame& request,
                                    const std::string& provenFingerprint,
                                    const ConnectionPointer& connection);
    // Seconds left of the longer cool-down of this proven identity or address; none when neither has one.
    std::optional<double> strangerCoolDownLeft(const std::string& fingerprint, const std::string& address);
    // Ends an incoming request nobody finished within the pairing window.
    void armIncomingRequestExpiry(const ConnectionPointer& connection, const std::string& requestID);
    void expireIncomingRequest(const ConnectionPointer& connection, const std::string& requestID);

    WorkspaceRoomHost& room_;
    AdmissionHost& host_;
    double incomingRequestTimeout_;

    // Under the service's lock.
    HandshakeBudget handshakeBudget_;
    StrangerCoolDowns strangerCoolDowns_;
    struct RowThrottle {
        TimePoint at{};
        std::size_t suppressed = 0;
    };
    std::map<std::string, RowThrottle> rowThrottles_;
    std::shared_ptr<SecureChannelV1LogThrottle> listenerLogThrottle_ =
        std::make_shared<SecureChannelV1LogThrottle>();
};

} // namespace quandrel
