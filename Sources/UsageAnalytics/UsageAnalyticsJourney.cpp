#include "UsageAnalytics/UsageAnalyticsJourney.hpp"

#include "Platform/Clock/Clock.hpp"

#include <cmath>
#include <utility>

namespace quandrel {

namespace {

using Event = UsageAnalyticsEvent;
using Feature = UsageAnalyticsFeature;

constexpr double maximumDurationMilliseconds = 86'400'000;

double uptimeSeconds() {
    return static_cast<double>(platform::monotonicNanoseconds()) / 1e9;
}

} // namespace

UsageAnalyticsJourney::UsageAnalyticsJourney(std::shared_ptr<UsageAnalytics> analytics,
                                             std::optional<UsageAnalytics::Epoch> epoch,
                                             MonotonicClock monotonicNow)
    : analytics_(std::move(analytics)), epoch_(std::move(epoch)), monotonicNow_(std::move(monotonicNow)) {
    analytics_->record(Event::workspaceRequested, epoch_);
}

UsageAnalyticsJourney::UsageAnalyticsJourney(std::shared_ptr<UsageAnalytics> analytics)
    : UsageAnalyticsJourney(analytics, analytics->captureEpoch(), &uptimeSeconds) {}

std::optional<UsageAnalyticsMeasurements> UsageAnalyticsJourney::measurement(UsageAnalyticsFeature feature,
                                                                             const Operation& operation,
                                                                             bool completed) const {
    if (analytics_->contextPlatform() != UsageAnalyticsPlatform::macOS) {
        return std::nullopt;
    }
    UsageAnalyticsMeasurements measurements;
    const std::optional<double> start =
        feature == Feature::clipboard ? operation.requestedAt : operation.startedAt;
    if (start) {
        const double milliseconds = (monotonicNow_() - *start) * 1000;
        // A clock behind the start gives 0; NaN too.
        const double clamped = milliseconds > 0 ? std::fmin(milliseconds, maximumDurationMilliseconds) : 0;
        measurements.durationMilliseconds = static_cast<std::int64_t>(std::trunc(clamped));
    }
    if (completed) {
        measurements.fileCount = operation.fileCount;
        measurements.transferBytes = operation.transferBytes;
    }
    if (feature == Feature::clipboard) {
        measurements.clipboardFormat = operation.clipboardFormat;
    }
    return measurements;
}

void UsageAnalyticsJourney::pairingEstablished() {
    if (ended_ || paired_) {
        return;
    }
    paired_ = true;
    analytics_->record(Event::pairingCompleted, epoch_);
}

void UsageAnalyticsJourney::workspaceActivated() {
    if (ended_ || connected_) {
        return;
    }
    connected_ = true;
    analytics_->record(Event::workspaceConnected, epoch_);
}

void UsageAnalyticsJourney::retire(const std::string& owner) {
    if (retiredOwners_.insert(owner).second) {
        retirementOrder_.push_back(owner);
    }
    if (retirementOrder_.size() > retiredOwnerLimit) {
        retiredOwners_.erase(retirementOrder_.front());
        retirementOrder_.pop_front();
    }
}

void UsageAnalyticsJourney::request(UsageAnalyticsFeature feature, const std::optional<std::string>& owner,
                                    const std::optional<std::string>& currentOwner,
                                    const std::optional<UsageAnalytics::Epoch>& epoch,
                                    std::optional<std::int64_t> fileCount,
                                    std::optional<std::int64_t> transferBytes,
                                    std::optional<UsageAnalyticsClipboardFormat> clipboardFormat) {
    if (!connected_ || ended_) {
        return;
    }
    if (!owner || owner->empty() || owner->size() > maximumOwnerBytes || !currentOwner ||
        *owner != *currentOwner) {
        return;
    }
    const auto existing = operations_.find(feature);
    if (existing != operations_.end() && existing->second.owner == *owner) {
        return;
    }
    if (retiredOwners_.contains(*owner)) {
        return;
    }
    if (existing != operations_.end()) {
        const Operation old = existing->second;
        retire(old.owner);
        if (!old.ended) {
            analytics_->record(Event::featureEnded, old.epoch, feature, std::nullopt,
                               measurement(feature, old, false));
        }
    }
    Operation operation;
    operation.owner = *owner;
    operation.epoch = epoch;
    operation.requestedAt = monotonicNow_();
    operation.fileCount = fileCount;
    operation.transferBytes = transferBytes;
    operation.clipboardFormat = clipboardFormat;
    operations_[feature] = std::move(operation);
    analytics_->record(Event::featureRequested, epoch, feature);
}

void UsageAnalyticsJourney::observe(UsageAnalyticsFeature feature, const std::optional<std::string>& owner,
                                    Phase phase, std::optional<UsageAnalyticsDirection> direction) {
    if (!connected_ || !owner || ended_) {
        return;
    }
    const auto found = operations_.find(feature);
    if (found == operations_.end() || found->second.owner != *owner) {
        return;
    }
    Operation& operation = found->second;
    switch (phase) {
    case Phase::requested:
        return;
    case Phase::started:
        if (operation.started || operation.ended) {
            return;
        }
        operation.started = true;
        operation.startedAt = monotonicNow_();
        analytics_->record(Event::featureStarted, operation.epoch, feature);
        return;
    case Phase::ended:
    case Phase::completed:
    case Phase::failed:
        if (operation.ended) {
            return;
        }
        operation.ended = true;
        if (phase == Phase::failed && feature == Feature::files && direction) {
            analytics_->record(Event::transferFailed, operation.epoch, feature, direction,
                               measurement(feature, operation, false));
        }
        analytics_->record(Event::featureEnded, operation.epoch, feature, std::nullopt,
                           operation.transferred ? std::nullopt : measurement(feature, operation, false));
        return;
    }
}

void UsageAnalyticsJourney::endFeature(UsageAnalyticsFeature feature) {
    const auto found = operations_.find(feature);
    if (found == operations_.end()) {
        return;
    }
    const std::string owner = found->second.owner;
    observe(feature, owner, Phase::ended, std::nullopt);
}

void UsageAnalyticsJourney::transferVerified(const std::string& owner, UsageAnalyticsDirection direction) {
    if (!connected_ || ended_) {
        return;
    }
    const auto found = operations_.find(Feature::files);
    if (found == operations_.end()) {
        return;
    }
    Operation& operation = found->second;
    if (operation.owner != owner || !operation.started || operation.ended || operation.transferred) {
        return;
    }
    operation.transferred = true;
    analytics_->record(Event::transferCompleted, operation.epoch, Feature::files, direction,
                       measurement(Feature::files, operation, true));
    observe(Feature::files, owner, Phase::completed, std::nullopt);
}

void UsageAnalyticsJourney::workspaceEnded() {
    if (ended_) {
        return;
    }
    for (const auto& [feature, operation] : operations_) {
        if (!operation.ended) {
            analytics_->record(Event::featureEnded, operation.epoch, feature, std::nullopt,
                               measurement(feature, operation, false));
        }
    }
    if (connected_) {
        analytics_->record(Event::workspaceEnded, epoch_);
    }
    ended_ = true;
    operations_.clear();
}

} // namespace quandrel
