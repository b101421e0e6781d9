#pragma once

// The analytics client: a local recorder that keeps events in a file of the
// user's logs folder and sends nothing anywhere. It offers what the backend asks
// of a client library: configure once, switch collection, clear the user and
// default parameters, set consent, reset what it holds and log one event.

#include "Platform/Json/Json.hpp"
#include "UsageAnalytics/UsageAnalyticsBackend.hpp"

#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace quandrel {

enum class UsageAnalyticsConsentCategory { analyticsStorage, adStorage, adUserData, adPersonalization };

struct UsageAnalyticsRecorderOptions {
    platform::Json configuration; // the configuration file's object
};

class UsageAnalyticsRecorder {
public:
    static constexpr const char* fileName = "usage-analytics.jsonl";
    // Past this size the file moves aside to "<name>.1", replacing an older one.
    static constexpr std::size_t defaultRotationBytes = 1'048'576;

    explicit UsageAnalyticsRecorder(std::filesystem::path file,
                                    std::size_t rotationBytes = defaultRotationBytes);
    UsageAnalyticsRecorder(const UsageAnalyticsRecorder&) = delete;
    UsageAnalyticsRecorder& operator=(const UsageAnalyticsRecorder&) = delete;

    // The process's recorder, writing to the logs folder.
    static std::shared_ptr<UsageAnalyticsRecorder> shared();

    // True once configured, by whichever code did it.
    bool isConfigured() const;
    // The options in a configuration file: none when it cannot be read or is not an object.
    static std::optional<UsageAnalyticsRecorderOptions> optionsFromFile(const std::filesystem::path& path);
    // The first configuration holds; later ones change nothing.
    void configure(const UsageAnalyticsRecorderOptions& options);
    void setDataCollectionDefault(bool enabled);
    void setCollectionEnabled(bool enabled);
    void setUserID(const std::optional<std::string>& id);
    void setDefaultEventParameters(const std::optional<UsageAnalyticsParameters>& parameters);
    // Categories not named keep their setting; all start denied.
    void setConsent(const std::map<UsageAnalyticsConsentCategory, bool>& granted);
    // Removes the recorded events.
    void resetAnalyticsData();
    // Appends one line when configured, collecting and analytics storage is granted.
    void logEvent(const std::string& name, const UsageAnalyticsParameters& parameters);

    const std::filesystem::path& file() const { return file_; }
    std::map<UsageAnalyticsConsentCategory, bool> consent() const;

private:
    mutable std::mutex mutex_;
    std::filesystem::path file_;
    std::size_t rotationBytes_;
    bool configured_ = false;
    bool dataCollectionDefault_ = true;
    bool collecting_ = false;
    std::optional<std::string> userID_;
    UsageAnalyticsParameters defaultParameters_;
    std::map<UsageAnalyticsConsentCategory, bool> consent_;
};

} // namespace quandrel
