#pragma once

// The application's user settings: one record, kept as one JSON value in the
// user defaults and written whole after every change.

#include "Platform/Json/JsonFwd.hpp"
#include "Platform/UserDefaults/UserDefaults.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace quandrel {

enum class ViewerQuality { automatic, smooth, clear };

namespace ViewerQualities {
inline constexpr std::array allCases = {ViewerQuality::automatic, ViewerQuality::smooth,
                                        ViewerQuality::clear};
}

std::string_view toString(ViewerQuality quality);
std::optional<ViewerQuality> parseViewerQuality(std::string_view rawValue);

struct AppPreferences {
    static constexpr std::int64_t defaultExtendResolutionWidth = 1920;
    static constexpr std::int64_t defaultHostScreenTargetFPS = 60;

    bool isDiscoverable = true;
    ViewerQuality viewerQuality = ViewerQuality::automatic;
    bool confirmIncomingFiles = true;
    bool allowControlRequests = true;
    bool launchAtLoginRequested = false;
    std::int64_t hostScreenTargetFPS = defaultHostScreenTargetFPS;
    std::int64_t extendResolutionWidth = defaultExtendResolutionWidth;
    std::optional<std::string> fileReceiveFolder; // absolute path; none: the default folder

    // Normalises the frame rate (30 stays, else 60) and the width.
    static AppPreferences make(bool isDiscoverable, ViewerQuality viewerQuality,
                                         bool confirmIncomingFiles, bool allowControlRequests,
                                         bool launchAtLoginRequested, std::int64_t hostScreenTargetFPS,
                                         std::optional<std::int64_t> extendResolutionWidth,
                                         std::optional<std::string> fileReceiveFolder);
    static const AppPreferences& defaults();
    // None gives 1920; a supported Extend width stays; anything else gives 1920.
    static std::int64_t normalizeExtendResolutionWidth(std::optional<std::int64_t> width);
    static std::int64_t normalizeHostScreenTargetFPS(std::int64_t fps) { return fps == 30 ? 30 : 60; }

    // The stored form: every key but an absent folder.
    platform::Json toJson() const;
    // The tolerant reading: absent or null keys take their default, unknown keys
    // are ignored; a wrong type or an unknown quality throws JsonReadError.
    static AppPreferences fromJson(const platform::Json& json);

    bool operator==(const AppPreferences&) const = default;
};

class AppPreferencesStore {
public:
    static constexpr std::string_view key = "mac.unified.app.preferences.v1";

    // Reads nothing yet.
    explicit AppPreferencesStore(std::shared_ptr<platform::UserDefaults> defaults);
    AppPreferencesStore(const AppPreferencesStore&) = delete;
    AppPreferencesStore& operator=(const AppPreferencesStore&) = delete;

    // The stored record, or the defaults when none is stored or it cannot be read
    // (the stored value is left as it is). Never fails.
    AppPreferences load() const;
    // Writes the whole record, frame rate normalised; a failure writes nothing.
    void save(const AppPreferences& preferences);

    const std::shared_ptr<platform::UserDefaults>& defaults() const { return defaults_; }

private:
    std::shared_ptr<platform::UserDefaults> defaults_;
    mutable std::mutex lock_;
};

} // namespace quandrel
