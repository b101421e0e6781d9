#pragma once

// Follows one workspace from its request to its end and turns what happens in it
// into facade events: the workspace-level ones once each, and per feature one
// operation at a time. Each step is guarded by a flag or by the operation's owner
// text, so reporting the same state twice counts once. Main thread only.

#include "UsageAnalytics/UsageAnalytics.hpp"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace quandrel {

class UsageAnalyticsJourney {
public:
    enum class Phase { requested, started, ended, completed, failed };

    using MonotonicClock = std::function<double()>; // seconds

    static constexpr std::size_t maximumOwnerBytes = 256;
    static constexpr std::size_t retiredOwnerLimit = 64;

    // Records workspaceRequested with `epoch`.
    UsageAnalyticsJourney(std::shared_ptr<UsageAnalytics> analytics,
                          std::optional<UsageAnalytics::Epoch> epoch, MonotonicClock monotonicNow);
    // The facade's current epoch and the system uptime.
    explicit UsageAnalyticsJourney(std::shared_ptr<UsageAnalytics> analytics);

    void pairingEstablished();
    void workspaceActivated();
    void workspaceEnded();

    void request(UsageAnalyticsFeature feature, const std::optional<std::string>& owner,
                 const std::optional<std::string>& currentOwner,
                 const std::optional<UsageAnalytics::Epoch>& epoch,
                 std::optional<std::int64_t> fileCount = std::nullopt,
                 std::optional<std::int64_t> transferBytes = std::nullopt,
                 std::optional<UsageAnalyticsClipboardFormat> clipboardFormat = std::nullopt);
    void observe(UsageAnalyticsFeature feature, const std::optional<std::string>& owner, Phase phase,
                 std::optional<UsageAnalyticsDirection> direction = std::nullopt);
    void endFeature(UsageAnalyticsFeature feature);
    void transferVerified(const std::string& owner, UsageAnalyticsDirection direction);

private:
    struct Operation {
        std::string owner;
        std::optional<UsageAnalytics::Epoch> epoch;
        bool started = false;
        bool ended = false;
        bool transferred = false;
        double requestedAt = 0;
        std::optional<double> startedAt;
        std::optional<std::int64_t> fileCount;
        std::optional<std::int64_t> transferBytes;
        std::optional<UsageAnalyticsClipboardFormat> clipboardFormat;
    };

    std::optional<UsageAnalyticsMeasurements> measurement(UsageAnalyticsFeature feature,
                                                          const Operation& operation, bool completed) const;
    void retire(const std::string& owner);

    std::shared_ptr<UsageAnalytics> analytics_;
    std::optional<UsageAnalytics::Epoch> epoch_;
    bool connected_ = false;
    bool ended_ = false;
    bool paired_ = false;
    MonotonicClock monotonicNow_;
    std::map<UsageAnalyticsFeature, Operation> operations_;
    std::set<std::string> retiredOwners_;
    std::deque<std::string> retirementOrder_;
};

} // namespace quandrel
