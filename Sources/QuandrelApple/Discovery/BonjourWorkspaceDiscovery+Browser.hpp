#pragma once

// Browsing DNS-SD for workspace hosts for a bounded time.

#include "QuandrelApple/Discovery/BonjourWorkspaceDiscovery+Operations.hpp"
#include "QuandrelApple/Discovery/BonjourWorkspaceDiscovery.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace quandrel {

struct BonjourWorkspaceBrowseResult {
    // Every valid route found, by instance name (locale order, case ignored), then
    // by interface name (byte order).
    std::vector<BonjourWorkspaceService> services;
    // Raw results of the latest report, valid or not; 0 without a report.
    std::int64_t bonjourResultCount = 0;
};

// Stateless: every call runs a browse operation of its own.
class BonjourWorkspaceBrowser {
public:
    static constexpr double minimumTimeout = 0.1;
    static constexpr double maximumTimeout = 5.0;

    BonjourWorkspaceBrowser();
    explicit BonjourWorkspaceBrowser(BonjourDiscoveryEnvironment environment);

    // Browses for `timeout` seconds (clamped to 0.1...5.0) and returns what the
    // latest report held; ends early only when browsing fails or local-network
    // access is denied. Blocks the calling thread. Throws
    // BonjourWorkspaceDiscoveryError: localNetworkDenied, or browserFailed.
    BonjourWorkspaceBrowseResult browseWithDiagnostics(double timeout) const;
    // The same, without the count.
    std::vector<BonjourWorkspaceService> browse(double timeout) const;

    // The sort order of browse results (stable).
    static void sortServices(std::vector<BonjourWorkspaceService>& services);

    const BonjourDiscoveryEnvironment& environment() const { return environment_; }

private:
    BonjourDiscoveryEnvironment environment_;
};

// One running browse: its own queue, a deadline, and one outcome. Internal to the
// browser; open for tests of its rules.
class BonjourBrowseOperation : public std::enable_shared_from_this<BonjourBrowseOperation> {
public:
    using Outcome = BonjourOperationOutcome<BonjourWorkspaceBrowseResult>;
    using Continuation = std::function<void(Outcome outcome)>;

    static constexpr const char* queueLabel = "com.vornik.quandrel.bonjour.browser";

    BonjourBrowseOperation(double timeout, Continuation continuation, BonjourDiscoveryEnvironment environment);

    // Begins browsing; the operation keeps itself alive until it finishes.
    void start();

    static double clampedTimeout(double timeout);
    // EPERM or EACCES (a `denied` error included), or DNS-SD's policy-denied -65570.
    static bool isLocalNetworkPermissionDenied(const platform::NetworkError& error);
    // localNetworkDenied for a denial, else browserFailed with the error's text.
    static BonjourWorkspaceDiscoveryError discoveryError(const platform::NetworkError& error);

private:
    void begin();
    void stateChanged(const platform::DnsSdBrowserState& state);
    void resultsChanged(const std::vector<platform::DnsSdBrowseResult>& results);
    void finish(Outcome outcome);
    Outcome currentResults() const;

    const BonjourDiscoveryEnvironment environment_;
    const std::shared_ptr<platform::NetworkQueue> queue_;
    const std::shared_ptr<platform::DnsSdBrowser> browser_;
    const double timeout_;
    // Touched only on queue_.
    std::optional<Continuation> continuation_;
    std::vector<BonjourWorkspaceService> results_;
    std::int64_t bonjourResultCount_ = 0;
    BonjourDiscoveryEnvironment::CancelDeadline deadlineTimer_;
    bool finished_ = false;
    std::shared_ptr<BonjourBrowseOperation> retainedSelf_;
};

} // namespace quandrel
