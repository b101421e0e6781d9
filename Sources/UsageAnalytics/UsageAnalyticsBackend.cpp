#include "UsageAnalytics/UsageAnalyticsBackend.hpp"

#include "UsageAnalytics/UsageAnalyticsRecorder.hpp"
#include "UsageAnalyticsBuildFacts.hpp"

#include <unistd.h>

namespace quandrel {
namespace {

const std::string* textAt(const platform::Json& object, const char* key) {
    if (!object.is_object()) {
        return nullptr;
    }
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) {
        return nullptr;
    }
    return &it->get_ref<const std::string&>();
}

bool isAsciiDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isAsciiLower(char c) {
    return c >= 'a' && c <= 'z';
}
bool isAsciiLetter(char c) {
    return isAsciiLower(c) || (c >= 'A' && c <= 'Z');
}

// The service's key form: the fixed prefix, then 35 letters, digits, "_" or "-".
bool isApiKey(const std::string& key, const std::string& prefix) {
    if (prefix.size() != 4 || key.size() != 39 || key.compare(0, 4, prefix) != 0) {
        return false;
    }
    for (std::size_t i = 4; i < key.size(); ++i) {
        const char c = key[i];
        if (!isAsciiLetter(c) && !isAsciiDigit(c) && c != '_' && c != '-') {
            return false;
        }
    }
    return true;
}

bool isAllDigits(const std::string& text) {
    if (text.empty()) {
        return false;
    }
    for (const char c : text) {
        if (!isAsciiDigit(c)) {
            return false;
        }
    }
    return true;
}

// A lower-case letter, 4 to 28 of letters, digits or "-", then a letter or digit.
bool isProjectID(const std::string& text) {
    if (text.size() < 6 || text.size() > 30 || !isAsciiLower(text.front())) {
        return false;
    }
    for (std::size_t i = 1; i + 1 < text.size(); ++i) {
        const char c = text[i];
        if (!isAsciiLower(c) && !isAsciiDigit(c) && c != '-') {
            return false;
        }
    }
    return isAsciiLower(text.back()) || isAsciiDigit(text.back());
}

} // namespace

const UsageAnalyticsRegistration& UsageAnalyticsRegistration::build() {
    static const UsageAnalyticsRegistration registration = [] {
        UsageAnalyticsRegistration r;
        const std::string shared = usageanalyticsbuild::sharedAppID;
        const std::string mac = usageanalyticsbuild::macAppID;
        if (!shared.empty()) {
            r.approvedAppIDs.emplace("com.vornik.quandrel", shared);
        }
        if (!mac.empty()) {
            r.approvedAppIDs.emplace("com.vornik.quandrel.mac", mac);
        }
        r.expectedProjectID = usageanalyticsbuild::projectID;
        r.expectedSenderID = usageanalyticsbuild::senderID;
        r.apiKeyPrefix = usageanalyticsbuild::apiKeyPrefix;
        return r;
    }();
    return registration;
}

bool UsageAnalyticsRegistration::isValid(const platform::Json& configuration,
                                         const std::optional<std::string>& bundleID,
                                         const platform::Json& info) const {
    if (!bundleID || bundleID->empty()) {
        return false;
    }
    const auto approved = approvedAppIDs.find(*bundleID);
    if (approved == approvedAppIDs.end()) {
        return false;
    }
    const auto configured = info.is_object() ? info.find("QVUsageAnalyticsConfigured") : info.end();
    if (!info.is_object() || configured == info.end() || !configured->is_boolean() ||
        !configured->get<bool>()) {
        return false;
    }
    const auto* environment = textAt(info, "QVUsageAnalyticsEnvironment");
    if (environment == nullptr || *environment != "production") {
        return false;
    }
    const auto* configuredBundle = textAt(configuration, bundleIDKey);
    if (configuredBundle == nullptr || *configuredBundle != *bundleID) {
        return false;
    }
    const auto* appID = textAt(configuration, appIDKey);
    if (appID == nullptr || *appID != approved->second) {
        return false;
    }
    const auto* projectID = textAt(configuration, projectIDKey);
    if (projectID == nullptr || *projectID != expectedProjectID) {
        return false;
    }
    const auto* senderID = textAt(configuration, senderIDKey);
    if (senderID == nullptr || *senderID != expectedSenderID) {
        return false;
    }
    for (const char* flag : disabledFlags) {
        const auto it = info.find(flag);
        if (it == info.end() || !it->is_boolean() || it->get<bool>()) {
            return false;
        }
    }
    const auto* apiKey = textAt(configuration, apiKeyKey);
    if (apiKey == nullptr || !isApiKey(*apiKey, apiKeyPrefix)) {
        return false;
    }
    if (!isAllDigits(*senderID)) {
        return false;
    }
    return isProjectID(*projectID);
}

HostedUsageAnalyticsBackendEnvironment HostedUsageAnalyticsBackendEnvironment::standard() {
    HostedUsageAnalyticsBackendEnvironment environment;
    environment.recorder = UsageAnalyticsRecorder::shared();
    std::error_code error;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        environment.configurationFile = executable.parent_path() / configurationFileName;
    }
    environment.bundle = [] { return platform::BundleInfo::main(); };
    environment.registration = UsageAnalyticsRegistration::build();
    return environment;
}

void HostedUsageAnalyticsBackend::setAllConsent(bool analyticsStorage) {
    environment_.recorder->setConsent({{UsageAnalyticsConsentCategory::analyticsStorage, analyticsStorage},
                                       {UsageAnalyticsConsentCategory::adStorage, false},
                                       {UsageAnalyticsConsentCategory::adUserData, false},
                                       {UsageAnalyticsConsentCategory::adPersonalization, false}});
}

bool HostedUsageAnalyticsBackend::configurationIsValid() const {
    if (environment_.configurationFile.empty()) {
        return false;
    }
    const auto options = UsageAnalyticsRecorder::optionsFromFile(environment_.configurationFile);
    if (!options) {
        return false;
    }
    const auto bundle = environment_.bundle ? environment_.bundle() : platform::BundleInfo();
    return environment_.registration.isValid(options->configuration, bundle.text("CFBundleIdentifier"),
                                             bundle.info());
}

// The build says it has a service (its app-info.json) and its configuration lies
// beside it; whether the service takes this build is start()'s check.
bool HostedUsageAnalyticsBackend::isAvailable() const {
    if (configured_) {
        return true;
    }
    if (!available_) {
        const auto bundle = environment_.bundle ? environment_.bundle() : platform::BundleInfo();
        const auto& info = bundle.info();
        const auto flag = info.is_object() ? info.find("QVUsageAnalyticsConfigured") : info.end();
        std::error_code error;
        available_ = info.is_object() && flag != info.end() && flag->is_boolean() && flag->get<bool>() &&
                     !environment_.configurationFile.empty() &&
                     std::filesystem::is_regular_file(environment_.configurationFile, error);
    }
    return *available_;
}

bool HostedUsageAnalyticsBackend::start() {
    auto& recorder = *environment_.recorder;
    if (!configured_) {
        // Configured by other code: that configuration is not ours to use.
        if (recorder.isConfigured()) {
            return false;
        }
        if (!configurationIsValid()) {
            return false;
        }
        const auto options = UsageAnalyticsRecorder::optionsFromFile(environment_.configurationFile);
        if (!options) {
            return false;
        }
        recorder.configure(*options);
        if (recorder.isConfigured()) {
            recorder.setDataCollectionDefault(false);
        }
        configured_ = true;
    }
    recorder.setCollectionEnabled(false);
    recorder.setUserID(std::nullopt);
    recorder.setDefaultEventParameters(std::nullopt);
    setAllConsent(true);
    recorder.setCollectionEnabled(true);
    return true;
}

void HostedUsageAnalyticsBackend::withdraw() {
    if (!configured_) {
        return;
    }
    auto& recorder = *environment_.recorder;
    recorder.setCollectionEnabled(false);
    setAllConsent(false);
    recorder.setUserID(std::nullopt);
    recorder.setDefaultEventParameters(std::nullopt);
    recorder.resetAnalyticsData();
    recorder.setCollectionEnabled(false);
    setAllConsent(false);
}

void HostedUsageAnalyticsBackend::log(const std::string& name, const UsageAnalyticsParameters& parameters) {
    if (!configured_) {
        return;
    }
    environment_.recorder->logEvent(name, parameters);
}

} // namespace quandrel
