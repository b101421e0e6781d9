#pragma once

// The client side of the identity exchange: ask a browsed host who it is on a
// plain TCP connection, check the reply against the request and the address the
// connection reached, and keep that connection open for the workspace that follows.

#include "Platform/Dispatch/TaskCancellation.hpp"
#include "Platform/Network/TcpConnection.hpp"
#include "Core/Discovery/DnsSdWorkspaceDiscovery+Operations.hpp"
#include "Core/Discovery/DnsSdWorkspaceDiscovery.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quandrel {

// Stateless: every call runs attempts of its own.
class DnsSdWorkspaceIdentityResolver {
public:
    DnsSdWorkspaceIdentityResolver();
    explicit DnsSdWorkspaceIdentityResolver(DnsSdDiscoveryEnvironment environment);

    // Tries the routes of one host instance, newest first, each with its unscoped
    // fallback, one attempt of `timeoutPerRoute` seconds (clamped to 0.1...2.5)
    // after another, and returns the first validated identity with its open
    // connection (bytes the host sent after its reply are read first by whoever
    // takes it). Blocks the calling thread. Throws invalidService (no routes, or
    // routes of several instances), CancellationError (looked at between
    // attempts; a connection won meanwhile is closed), or the first error of an
    // answer that failed its checks, else the last attempt's error (connectionFailed
    // or timeout: nothing answered).
    DnsSdResolvedWorkspaceIdentity
    resolveFirstAvailable(const std::vector<DnsSdWorkspaceService>& services, const std::string& clientDeviceID,
                          double timeoutPerRoute,
                          const platform::TaskCancellation& cancellation = platform::TaskCancellation::never()) const;

    // Exactly one attempt on the given route.
    DnsSdResolvedWorkspaceIdentity resolve(const DnsSdWorkspaceService& service, const std::string& clientDeviceID,
                                             double timeout) const;
    // One attempt with a given request.
    DnsSdResolvedWorkspaceIdentity resolve(const DnsSdWorkspaceService& service,
                                             const DnsSdWorkspaceIdentityResolve& request, double timeout) const;

    // A request with a fresh lower-case UUID as request identifier and as nonce.
    static DnsSdWorkspaceIdentityResolve makeRequest(const std::string& clientDeviceID,
                                                       const std::string& instanceID);

private:
    DnsSdDiscoveryEnvironment environment_;
};

// One attempt against one route. Internal to the resolver.
class DnsSdIdentityResolveOperation : public std::enable_shared_from_this<DnsSdIdentityResolveOperation> {
public:
    using Outcome = DnsSdOperationOutcome<DnsSdResolvedWorkspaceIdentity>;
    using Continuation = std::function<void(Outcome outcome)>;

    static constexpr const char* queueLabel = "com.vornik.quandrel.bonjour.identity";
    static constexpr double minimumTimeout = 0.1;
    static constexpr double maximumTimeout = 2.5;

    DnsSdIdentityResolveOperation(DnsSdWorkspaceService service, DnsSdWorkspaceIdentityResolve request,
                                    double timeout, Continuation continuation, DnsSdDiscoveryEnvironment environment);

    void start();

    static double clampedTimeout(double timeout);

private:
    friend struct DnsSdIdentityResolveOperationTestAccess; // fuzzing paces the reply's pieces

    void begin();
    void stateChanged(const platform::ConnectionState& state);
    void sendRequest();
    void receiveNext();
    void received(Bytes content, bool isComplete, const std::optional<platform::NetworkError>& error);
    // The first complete frame's payload, or nothing yet; throws the codec's error.
    std::optional<Bytes> extractFirstPayload() const;
    void validate(const Bytes& payload);
    void finish(Outcome outcome);
    void fail(std::exception_ptr error) { finish(Outcome::failure(std::move(error))); }

    const DnsSdWorkspaceService service_;
    const DnsSdWorkspaceIdentityResolve request_;
    const DnsSdDiscoveryEnvironment environment_;
    const std::shared_ptr<platform::NetworkQueue> queue_;
    const std::shared_ptr<platform::TcpConnection> connection_;
    const double timeout_;
    // Touched only on queue_.
    Bytes receiveBuffer_;
    std::optional<Continuation> continuation_;
    DnsSdDiscoveryEnvironment::CancelDeadline timer_;
    bool finished_ = false;
    bool didSendRequest_ = false;
    std::shared_ptr<DnsSdIdentityResolveOperation> retainedSelf_;
};

} // namespace quandrel
