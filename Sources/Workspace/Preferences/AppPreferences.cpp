#include "Workspace/Preferences/AppPreferences.hpp"

#include "Platform/Json/Json.hpp"
#include "Workspace/Screen/Screen+Values.hpp"

#include <exception>

namespace quandrel {

namespace {
constexpr std::array<std::pair<ViewerQuality, std::string_view>, 3> viewerQualityWords = {{
    {ViewerQuality::automatic, "automatic"},
    {ViewerQuality::smooth, "smooth"},
    {ViewerQuality::clear, "clear"},
}};
} // namespace

std::string_view toString(ViewerQuality quality) {
    for (const auto& [value, word] : viewerQualityWords) {
        if (value == quality) {
            return word;
        }
    }
    return "automatic";
}

std::optional<ViewerQuality> parseViewerQuality(std::string_view rawValue) {
    for (const auto& [value, word] : viewerQualityWords) {
        if (word == rawValue) {
            return value;
        }
    }
    return std::nullopt;
}

AppPreferences AppPreferences::make(
    bool isDiscoverable, ViewerQuality viewerQuality, bool confirmIncomingFiles,
    bool allowControlRequests, bool launchAtLoginRequested, std::int64_t hostScreenTargetFPS,
    std::optional<std::int64_t> extendResolutionWidth, std::optional<std::string> fileReceiveFolder) {
    AppPreferences preferences;
    preferences.isDiscoverable = isDiscoverable;
    preferences.viewerQuality = viewerQuality;
    preferences.confirmIncomingFiles = confirmIncomingFiles;
    preferences.allowControlRequests = allowControlRequests;
    preferences.launchAtLoginRequested = launchAtLoginRequested;
    preferences.hostScreenTargetFPS = normalizeHostScreenTargetFPS(hostScreenTargetFPS);
    preferences.extendResolutionWidth = normalizeExtendResolutionWidth(extendResolutionWidth);
    preferences.fileReceiveFolder = std::move(fileReceiveFolder);
    return preferences;
}

const AppPreferences& AppPreferences::defaults() {
    static const AppPreferences value{};
    return value;
}

std::int64_t AppPreferences::normalizeExtendResolutionWidth(std::optional<std::int64_t> width) {
    if (!width) {
        return defaultExtendResolutionWidth;
    }
    for (const auto& resolution : ScreenResolution::supported) {
        if (resolution.width == *width) {
            return *width;
        }
    }
    return defaultExtendResolutionWidth;
}

platform::Json AppPreferences::toJson() const {
    platform::Json json = platform::Json::object();
    json["isDiscoverable"] = isDiscoverable;
    json["viewerQuality"] = std::string(toString(viewerQuality));
    json["confirmIncomingFiles"] = confirmIncomingFiles;
    json["allowControlRequests"] = allowControlRequests;
    json["launchAtLoginRequested"] = launchAtLoginRequested;
    json["hostScreenTargetFPS"] = hostScreenTargetFPS;
    json["extendResolutionWidth"] = extendResolutionWidth;
    if (fileReceiveFolder) {
        json["fileReceiveFolder"] = *fileReceiveFolder;
    }
    return json;
}

AppPreferences AppPreferences::fromJson(const platform::Json& json) {
    const platform::JsonObjectReader reader(json);
    const auto& d = defaults();
    const auto fps = reader.optional<std::int64_t>("hostScreenTargetFPS");
    return make(reader.optionalBool("isDiscoverable").value_or(d.isDiscoverable),
                reader.optionalEnum("viewerQuality", &parseViewerQuality, "ViewerQuality")
                    .value_or(d.viewerQuality),
                reader.optionalBool("confirmIncomingFiles").value_or(d.confirmIncomingFiles),
                reader.optionalBool("allowControlRequests").value_or(d.allowControlRequests),
                reader.optionalBool("launchAtLoginRequested").value_or(d.launchAtLoginRequested),
                fps.value_or(d.hostScreenTargetFPS), reader.optional<std::int64_t>("extendResolutionWidth"),
                reader.optionalString("fileReceiveFolder"));
}

AppPreferencesStore::AppPreferencesStore(std::shared_ptr<platform::UserDefaults> defaults)
    : defaults_(std::move(defaults)) {}

AppPreferences AppPreferencesStore::load() const {
    std::lock_guard guard(lock_);
    try {
        const auto bytes = defaults_->data(key); // a value that is not data reads as none
        if (!bytes) {
            return AppPreferences::defaults();
        }
        const std::string text(bytes->begin(), bytes->end());
        return AppPreferences::fromJson(platform::parseJsonObject(text));
    } catch (const std::exception&) {
        return AppPreferences::defaults();
    }
}

void AppPreferencesStore::save(const AppPreferences& preferences) {
    std::lock_guard guard(lock_);
    auto copy = preferences;
    copy.hostScreenTargetFPS =
        AppPreferences::normalizeHostScreenTargetFPS(copy.hostScreenTargetFPS);
    try {
        const std::string text = platform::writeJson(copy.toJson());
        defaults_->setData(key, ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    } catch (const std::exception&) {
        // Nothing is written; the record in memory stays as the user set it.
    }
}

} // namespace quandrel
