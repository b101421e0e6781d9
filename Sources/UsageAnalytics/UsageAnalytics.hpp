#pragma once

// The single entry to usage analytics: the user's consent (opt-in), which events
// may leave the machine, their rate, and the fixed context parameters. Every event
// carries the epoch of the consent generation its action began in; a consent change
// makes every earlier epoch useless.

#include "Platform/Bundle/Bundle.hpp"
#include "Platform/Json/Json.hpp"
#include "Platform/UserDefaults/UserDefaults.hpp"
#include "Platform/Uuid/Uuid.hpp"
#include "UsageAnalytics/UsageAnalyticsBackend.hpp"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace quandrel {

enum class UsageAnalyticsEvent {
    appOpened,
    onboardingCompleted,
    pairingCompleted,
    workspaceRequested,
    workspaceConnected,
    workspaceEnded,
    featureRequested,
    featureStarted,
    featureEnded,
    transferCompleted,
    transferFailed,
};

namespace UsageAnalyticsEvents {
inline constexpr std::array allCases = {
    UsageAnalyticsEvent::appOpened,          UsageAnalyticsEvent::onboardingCompleted,
    UsageAnalyticsEvent::pairingCompleted,   UsageAnalyticsEvent::workspaceRequested,
    UsageAnalyticsEvent::workspaceConnected, UsageAnalyticsEvent::workspaceEnded,
    UsageAnalyticsEvent::featureRequested,   UsageAnalyticsEvent::featureStarted,
    UsageAnalyticsEvent::featureEnded,       UsageAnalyticsEvent::transferCompleted,
    UsageAnalyticsEvent::transferFailed,
};
}

enum class UsageAnalyticsFeature { screen, camera, control, clipboard, files, signaturePad };

namespace UsageAnalyticsFeatures {
inline constexpr std::array allCases = {UsageAnalyticsFeature::screen,  UsageAnalyticsFeature::camera,
                                        UsageAnalyticsFeature::control, UsageAnalyticsFeature::clipboard,
                                        UsageAnalyticsFeature::files,   UsageAnalyticsFeature::signaturePad};
}

enum class UsageAnalyticsClipboardFormat { text, png, jpeg };
enum class UsageAnalyticsDirection { send, receive };
enum class UsageAnalyticsReleaseChannel { development, shared, stable, privateBeta };
enum class UsageAnalyticsMaturity { preview, final };
enum class UsageAnalyticsPlatform { macOS, iOS };
enum class UsageAnalyticsEnvironment { production, staging };

std::string_view toString(UsageAnalyticsEvent value);
std::optional<UsageAnalyticsEvent> parseUsageAnalyticsEvent(std::string_view rawValue);
std::string_view toString(UsageAnalyticsFeature value);
std::optional<UsageAnalyticsFeature> parseUsageAnalyticsFeature(std::string_view rawValue);
std::string_view toString(UsageAnalyticsClipboardFormat value);
std::optional<UsageAnalyticsClipboardFormat> parseUsageAnalyticsClipboardFormat(std::string_view rawValue);
std::string_view toString(UsageAnalyticsDirection value);
std::optional<UsageAnalyticsDirection> parseUsageAnalyticsDirection(std::string_view rawValue);
std::string_view toString(UsageAnalyticsReleaseChannel value);
std::optional<UsageAnalyticsReleaseChannel> parseUsageAnalyticsReleaseChannel(std::string_view rawValue);
std::string_view toString(UsageAnalyticsMaturity value);
std::optional<UsageAnalyticsMaturity> parseUsageAnalyticsMaturity(std::string_view rawValue);
std::string_view toString(UsageAnalyticsPlatform value);
std::optional<UsageAnalyticsPlatform> parseUsageAnalyticsPlatform(std::string_view rawValue);
std::string_view toString(UsageAnalyticsEnvironment value);
std::optional<UsageAnalyticsEnvironment> parseUsageAnalyticsEnvironment(std::string_view rawValue);

struct UsageAnalyticsMeasurements {
    std::optional<std::int64_t> durationMilliseconds;
    std::optional<std::int64_t> fileCount;
    std::optional<std::int64_t> transferBytes;
    std::optional<UsageAnalyticsClipboardFormat> clipboardFormat;

    bool operator==(const UsageAnalyticsMeasurements&) const = default;
};

struct UsageAnalyticsContext {
    std::optional<UsageAnalyticsReleaseChannel> releaseChannel;
    std::optional<UsageAnalyticsMaturity> maturity;
    std::optional<std::string> appVersion;
    std::optional<std::int64_t> buildID;
    UsageAnalyticsPlatform platform = UsageAnalyticsPlatform::macOS; // the host role's word
    std::optional<UsageAnalyticsEnvironment> environment;

    UsageAnalyticsContext() = default;
    // Applies the version and build rules to the two texts.
    UsageAnalyticsContext(std::optional<UsageAnalyticsReleaseChannel> releaseChannel,
                          std::optional<UsageAnalyticsMaturity> maturity,
                          std::optional<std::string_view> appVersionText,
                          std::optional<std::string_view> buildText, UsageAnalyticsPlatform platform,
                          std::optional<UsageAnalyticsEnvironment> environment);

    // From the application's info object; a missing key or a value that is not
    // text leaves its field empty.
    static UsageAnalyticsContext current(const platform::Json& info);
    static UsageAnalyticsContext current(const platform::BundleInfo& bundle);

    // "1.2.3", "1.2.3.4", "1.2.3-beta-5.6", ...; none for any other text.
    static std::optional<std::string> validAppVersion(std::string_view text);
    // Digits only, 1 to 1,000,000,000.
    static std::optional<std::int64_t> validBuildID(std::string_view text);

    bool operator==(const UsageAnalyticsContext&) const = default;
};

class UsageAnalytics {
public:
    struct Epoch {
        platform::Uuid value;
        bool operator==(const Epoch&) const = default;
    };

    using Clock = std::function<std::chrono::system_clock::time_point()>;

    static constexpr std::string_view consentVersion = "usage-analytics-desktop-v3";
    static constexpr std::string_view optInKey = "usage-analytics.enabled";
    static constexpr std::string_view consentVersionKey = "usage-analytics.consent-version";
    static constexpr std::string_view localRandomIDKey = "usage-analytics.local-random-id";
    static constexpr std::string_view productKey = "tessaly";
    static constexpr std::int64_t eventsPerWindow = 64;
    static constexpr std::chrono::seconds windowLength{3600};

    // Starts the backend when consent holds for the current consent text.
    UsageAnalytics(std::shared_ptr<platform::UserDefaults> defaults,
                   std::shared_ptr<UsageAnalyticsBackend> backend, UsageAnalyticsContext context,
                   Clock now = &std::chrono::system_clock::now);
    UsageAnalytics(const UsageAnalytics&) = delete;
    UsageAnalytics& operator=(const UsageAnalytics&) = delete;

    // The process-wide instance: standard defaults, the hosted backend, the
    // executable's app-info.json, the system clock.
    static std::shared_ptr<UsageAnalytics> shared();

    bool isOptedIn() const;
    bool isCollecting() const;
    // Whether this build has a service to send usage analytics to (none: nothing is
    // ever sent, and no consent is asked).
    bool isServiceAvailable() const;
    // The current generation while collecting; none otherwise.
    std::optional<Epoch> captureEpoch() const;

    void setConsent(bool granted);
    // Withdraws and forgets the answer, so the question is asked again.
    void resetChoice();

    // Offers one event; one that breaks a rule is dropped without a trace.
    void record(UsageAnalyticsEvent event, const std::optional<Epoch>& epoch,
                std::optional<UsageAnalyticsFeature> feature = std::nullopt,
                std::optional<UsageAnalyticsDirection> direction = std::nullopt,
                const std::optional<UsageAnalyticsMeasurements>& measurements = std::nullopt);

    UsageAnalyticsPlatform contextPlatform() const;

private:
    bool consentHoldsLocked() const;
    void refuseLocked();
    bool acceptsLocked(UsageAnalyticsEvent event, const std::optional<Epoch>& epoch,
                       std::optional<UsageAnalyticsFeature> feature,
                       std::optional<UsageAnalyticsDirection> direction,
                       const std::optional<UsageAnalyticsMeasurements>& measurements) const;
    UsageAnalyticsParameters
    parametersLocked(std::optional<UsageAnalyticsFeature> feature,
                     std::optional<UsageAnalyticsDirection> direction,
                     const std::optional<UsageAnalyticsMeasurements>& measurements) const;

    mutable std::mutex mutex_;
    std::shared_ptr<platform::UserDefaults> defaults_;
    std::shared_ptr<UsageAnalyticsBackend> backend_;
    Epoch generation_;
    bool active_ = false;
    UsageAnalyticsContext context_;
    std::int64_t count_ = 0;
    std::chrono::system_clock::time_point windowStart_;
    Clock now_;
};

} // namespace quandrel
