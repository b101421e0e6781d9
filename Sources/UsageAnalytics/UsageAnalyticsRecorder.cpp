#include "UsageAnalytics/UsageAnalyticsRecorder.hpp"

#include "Platform/Files/Files.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quandrel {

UsageAnalyticsRecorder::UsageAnalyticsRecorder(std::filesystem::path file, std::size_t rotationBytes)
    : file_(std::move(file)), rotationBytes_(rotationBytes) {}

std::shared_ptr<UsageAnalyticsRecorder> UsageAnalyticsRecorder::shared() {
    static const auto instance =
        std::make_shared<UsageAnalyticsRecorder>(platform::applicationLogsDirectory() / fileName);
    return instance;
}

bool UsageAnalyticsRecorder::isConfigured() const {
    std::lock_guard lock(mutex_);
    return configured_;
}

std::optional<UsageAnalyticsRecorderOptions>
UsageAnalyticsRecorder::optionsFromFile(const std::filesystem::path& path) {
    try {
        const auto bytes = platform::readFile(path);
        return UsageAnalyticsRecorderOptions{platform::parseJsonObject(
            std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()))};
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void UsageAnalyticsRecorder::configure(const UsageAnalyticsRecorderOptions&) {
    std::lock_guard lock(mutex_);
    configured_ = true;
}

void UsageAnalyticsRecorder::setDataCollectionDefault(bool enabled) {
    std::lock_guard lock(mutex_);
    dataCollectionDefault_ = enabled;
}

void UsageAnalyticsRecorder::setCollectionEnabled(bool enabled) {
    std::lock_guard lock(mutex_);
    collecting_ = enabled;
}

void UsageAnalyticsRecorder::setUserID(const std::optional<std::string>& id) {
    std::lock_guard lock(mutex_);
    userID_ = id;
}

void UsageAnalyticsRecorder::setDefaultEventParameters(
    const std::optional<UsageAnalyticsParameters>& parameters) {
    std::lock_guard lock(mutex_);
    defaultParameters_ = parameters.value_or(UsageAnalyticsParameters{});
}

void UsageAnalyticsRecorder::setConsent(const std::map<UsageAnalyticsConsentCategory, bool>& granted) {
    std::lock_guard lock(mutex_);
    for (const auto& [category, value] : granted) {
        consent_[category] = value;
    }
}

std::map<UsageAnalyticsConsentCategory, bool> UsageAnalyticsRecorder::consent() const {
    std::lock_guard lock(mutex_);
    return consent_;
}

void UsageAnalyticsRecorder::resetAnalyticsData() {
    std::lock_guard lock(mutex_);
    userID_.reset();
    defaultParameters_.clear();
    std::error_code ignored;
    std::filesystem::remove(file_, ignored);
    std::filesystem::remove(std::filesystem::path(file_.string() + ".1"), ignored);
}

void UsageAnalyticsRecorder::logEvent(const std::string& name, const UsageAnalyticsParameters& parameters) {
    std::lock_guard lock(mutex_);
    const auto storage = consent_.find(UsageAnalyticsConsentCategory::analyticsStorage);
    if (!configured_ || !collecting_ || storage == consent_.end() || !storage->second) {
        return;
    }
    nlohmann::json values = nlohmann::json::object();
    for (const auto& source : {defaultParameters_, parameters}) {
        for (const auto& [key, value] : source) {
            std::visit([&, &key = key](const auto& v) { values[key] = v; }, value.value);
        }
    }
    nlohmann::json row = {{"name", name}, {"parameters", values}};
    if (userID_) {
        row["user_id"] = *userID_;
    }
    std::string line;
    try {
        line = platform::writeJson(row, platform::JsonWriteOptions::log()) + "\n";
    } catch (const std::exception&) {
        return; // text that is not UTF-8 is not recorded
    }
    try {
        platform::createDirectories(file_.parent_path(), 0700);
        if (const auto status = platform::fileStatus(file_);
            status && static_cast<std::size_t>(platform::fileSize(file_)) + line.size() > rotationBytes_) {
            std::filesystem::rename(file_, file_.string() + ".1");
        }
    } catch (const std::exception&) {
        return;
    }
    const int fd = ::open(file_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        return;
    }
    ::fchmod(fd, 0600);
    (void)!::write(fd, line.data(), line.size());
    ::close(fd);
}

} // namespace quandrel
