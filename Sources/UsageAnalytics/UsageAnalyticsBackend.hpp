#pragma once

// The facade's only way out of the process: start, withdraw and log one event.

#include "Platform/Bundle/Bundle.hpp"
#include "Platform/Json/Json.hpp"

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace quandrel {

class UsageAnalyticsRecorder;

// A parameter value: text or a 64-bit integer.
struct UsageAnalyticsValue {
    std::variant<std::string, std::int64_t> value;

    static UsageAnalyticsValue string(std::string text) { return {std::move(text)}; }
    static UsageAnalyticsValue integer(std::int64_t number) { return {number}; }

    bool operator==(const UsageAnalyticsValue&) const = default;
};

using UsageAnalyticsParameters = std::map<std::string, UsageAnalyticsValue>;

// Called by the facade under its lock, one call at a time.
class UsageAnalyticsBackend {
public:
    virtual ~UsageAnalyticsBackend() = default;
    // Whether this build has a service to send to at all (asked before any consent);
    // a build without one asks nothing.
    virtual bool isAvailable() const { return true; }
    // True when events can be logged afterwards.
    virtual bool start() = 0;
    // Stops collection and removes what the service's client holds.
    virtual void withdraw() = 0;
    virtual void log(const std::string& name, const UsageAnalyticsParameters& parameters) = 0;
};

// What this build may send analytics as: the approved bundles' app identifiers,
// the project and sender, and the API key's fixed prefix. All are build settings,
// unset by default; such a build stores consent but never collects.
struct UsageAnalyticsRegistration {
    std::map<std::string, std::string> approvedAppIDs;
    std::string expectedProjectID;
    std::string expectedSenderID;
    std::string apiKeyPrefix; // four characters

    // Keys of the configuration file's five values.
    static constexpr const char* bundleIDKey = "BUNDLE_ID";
    static constexpr const char* appIDKey = "APP_ID";
    static constexpr const char* projectIDKey = "PROJECT_ID";
    static constexpr const char* senderIDKey = "SENDER_ID";
    static constexpr const char* apiKeyKey = "API_KEY";

    // The app-info switches of the client that must be present and false, in order:
    // collection at start, automatic screen reporting, the delegate proxy, the
    // vendor identifier, the four default consents, data collection as a whole.
    static constexpr std::array<const char*, 9> disabledFlags = {
        "QVUsageAnalyticsCollectionEnabledAtStart",
        "QVUsageAnalyticsAutomaticScreenReporting",
        "QVUsageAnalyticsDelegateProxy",
        "QVUsageAnalyticsVendorIdentifierCollection",
        "QVUsageAnalyticsDefaultAnalyticsStorage",
        "QVUsageAnalyticsDefaultAdStorage",
        "QVUsageAnalyticsDefaultAdUserData",
        "QVUsageAnalyticsDefaultAdPersonalizationSignals",
        "QVUsageAnalyticsDataCollectionDefault",
    };

    // This build's registration.
    static const UsageAnalyticsRegistration& build();

    // The checks in order; the first failing one gives false.
    bool isValid(const platform::Json& configuration, const std::optional<std::string>& bundleID,
                 const platform::Json& info) const;
};

// Where the backend finds what it checks, and the recorder it drives.
struct HostedUsageAnalyticsBackendEnvironment {
    std::shared_ptr<UsageAnalyticsRecorder> recorder;
    // The configuration file among the application's resources.
    std::filesystem::path configurationFile;
    std::function<platform::BundleInfo()> bundle;
    UsageAnalyticsRegistration registration;

    static constexpr const char* configurationFileName = "usage-analytics-service.json";

    // The shared recorder, the file beside the executable, its app-info.json and
    // the build's registration.
    static HostedUsageAnalyticsBackendEnvironment standard();
};

// Checks the configuration and the build against the registration before it lets
// the recorder configure itself; each start grants analytics storage only, each
// withdrawal denies everything and removes what was recorded. Called under the
// facade's lock, so it has none of its own.
class HostedUsageAnalyticsBackend final : public UsageAnalyticsBackend {
public:
    HostedUsageAnalyticsBackend()
        : HostedUsageAnalyticsBackend(HostedUsageAnalyticsBackendEnvironment::standard()) {}
    explicit HostedUsageAnalyticsBackend(HostedUsageAnalyticsBackendEnvironment environment)
        : environment_(std::move(environment)) {}

    bool start() override;
    void withdraw() override;
    void log(const std::string& name, const UsageAnalyticsParameters& parameters) override;

    bool isConfigured() const { return configured_; }
    // A valid configuration for this build lies beside it (read once).
    bool isAvailable() const override;

private:
    void setAllConsent(bool analyticsStorage);
    bool configurationIsValid() const;

    HostedUsageAnalyticsBackendEnvironment environment_;
    bool configured_ = false;
    mutable std::optional<bool> available_;
};

} // namespace quandrel
