#pragma once

// The client side of the identity exchange: ask a browsed host who it is on a
// plain TCP connection, check the reply against the request and the address the
// connection reached, and keep that connection open for the workspace that follows.

#include "Platform/Dispatch/TaskCancellation.hpp"
#include "Platform/Network/TcpConnection.hpp"
#include "QuandrelApple/Discovery/BonjourWorkspaceDiscovery+Operations.hpp"
#include "QuandrelApple/Discovery/BonjourWorkspaceDiscovery.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quandrel {

// Stateless: every call runs attempts of its own.
class BonjourWorkspaceIdentityResolver {
public:
    BonjourWorkspaceIdentityResolver();
    explicit BonjourWorkspaceIdentityResolver(BonjourDiscoveryEnvironment environment);

    // Tries the routes of one host instance, newest first, each with its unscoped
    // fallback, one attempt of `timeoutPerRoute` seconds (clamped to 0.1...2.5)
    // after another, and returns the first validated identity with its open
    // connection (bytes the host sent after its reply are read first by whoever
    // takes it). Blocks the calling thread. Throws invalidService (no routes, or
    // routes of several instances), CancellationError (looked at between
    // attempts; a connection won meanwhile is closed), or the last attempt's error.
    BonjourResolvedWorkspaceIdentity
    resolveFirstAvailable(const std::vector<BonjourWorkspaceService>& services, const std::string& clientDeviceID,
                          double timeoutPerRoute,
                          const platform::TaskCancellation& cancellation = platform::TaskCancellation::never()) const;

    // Exactly one attempt on the given route.
    BonjourResolvedWorkspaceIdentity resolve(const BonjourWorkspaceService& service, const std::string& clientDeviceID,
                                             double timeout) const;
    // One attempt with a given request.
    BonjourResolvedWorkspaceIdentity resolve(const BonjourWorkspaceService& service,
                                             const BonjourWorkspaceIdentityResolve& request, double timeout) const;

    // A request with a fresh lower-case UUID as request identifier and as nonce.
    static BonjourWorkspaceIdentityResolve makeRequest(const std::string& clientDeviceID,
                                                       const std::string& instanceID);

private:
    BonjourDiscoveryEnvironment environment_;
};

// One attempt against one route. Internal to the resolver.
class BonjourIdentityResolveOperation : public std::enable_shared_from_this<BonjourIdentityResolveOperation> {
public:
    using Outcome = BonjourOperationOutcome<BonjourResolvedWorkspaceIdentity>;
    using Continuation = std::function<void(Outcome outcome)>;

    static constexpr const char* queueLabel = "com.vornik.quandrel.bonjour.identity";
    static constexpr double minimumTimeout = 0.1;
    static constexpr double maximumTimeout = 2.5;

    BonjourIdentityResolveOperation(BonjourWorkspaceService service, BonjourWorkspaceIdentityResolve request,
                                    double timeout, Continuation continuation, BonjourDiscoveryEnvironment environment);

    void start();

    static double clampedTimeout(double timeout);

private:
    friend struct BonjourIdentityResolveOperationTestAccess; // fuzzing paces the reply's pieces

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

    const BonjourWorkspaceService service_;
    const BonjourWorkspaceIdentityResolve request_;
    const BonjourDiscoveryEnvironment environment_;
    const std::shared_ptr<platform::NetworkQueue> queue_;
    const std::shared_ptr<platform::TcpConnection> connection_;
    const double timeout_;
    // Touched only on queue_.
    Bytes receiveBuffer_;
    std::optional<Continuation> continuation_;
    BonjourDiscoveryEnvironment::CancelDeadline timer_;
    bool finished_ = false;
    bool didSendRequest_ = false;
    std::shared_ptr<BonjourIdentityResolveOperation> retainedSelf_;
};

} // namespace quandrel
