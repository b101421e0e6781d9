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

enum class MacUnifiedViewerQuality { automatic, smooth, clear };

namespace MacUnifiedViewerQualities {
inline constexpr std::array allCases = {MacUnifiedViewerQuality::automatic, MacUnifiedViewerQuality::smooth,
                                        MacUnifiedViewerQuality::clear};
}

std::string_view toString(MacUnifiedViewerQuality quality);
std::optional<MacUnifiedViewerQuality> parseMacUnifiedViewerQuality(std::string_view rawValue);

struct MacUnifiedAppPreferences {
    static constexpr std::int64_t defaultExtendResolutionWidth = 1920;
    static constexpr std::int64_t defaultHostScreenTargetFPS = 60;

    bool isDiscoverable = true;
    MacUnifiedViewerQuality viewerQuality = MacUnifiedViewerQuality::automatic;
    bool confirmIncomingFiles = true;
    bool allowControlRequests = true;
    bool launchAtLoginRequested = false;
    std::int64_t hostScreenTargetFPS = defaultHostScreenTargetFPS;
    std::int64_t extendResolutionWidth = defaultExtendResolutionWidth;
    std::optional<std::string> fileReceiveFolder; // absolute path; none: the default folder

    // Normalises the frame rate (30 stays, else 60) and the width.
    static MacUnifiedAppPreferences make(bool isDiscoverable, MacUnifiedViewerQuality viewerQuality,
                                         bool confirmIncomingFiles, bool allowControlRequests,
                                         bool launchAtLoginRequested, std::int64_t hostScreenTargetFPS,
                                         std::optional<std::int64_t> extendResolutionWidth,
                                         std::optional<std::string> fileReceiveFolder);
    static const MacUnifiedAppPreferences& defaults();
    // None gives 1920; a supported Extend width stays; anything else gives 1920.
    static std::int64_t normalizeExtendResolutionWidth(std::optional<std::int64_t> width);
    static std::int64_t normalizeHostScreenTargetFPS(std::int64_t fps) { return fps == 30 ? 30 : 60; }

    // The stored form: every key but an absent folder.
    platform::Json toJson() const;
    // The tolerant reading: absent or null keys take their default, unknown keys
    // are ignored; a wrong type or an unknown quality throws JsonReadError.
    static MacUnifiedAppPreferences fromJson(const platform::Json& json);

    bool operator==(const MacUnifiedAppPreferences&) const = default;
};

class MacUnifiedAppPreferencesStore {
public:
    static constexpr std::string_view key = "mac.unified.app.preferences.v1";

    // Reads nothing yet.
    explicit MacUnifiedAppPreferencesStore(std::shared_ptr<platform::UserDefaults> defaults);
    MacUnifiedAppPreferencesStore(const MacUnifiedAppPreferencesStore&) = delete;
    MacUnifiedAppPreferencesStore& operator=(const MacUnifiedAppPreferencesStore&) = delete;

    // The stored record, or the defaults when none is stored or it cannot be read
    // (the stored value is left as it is). Never fails.
    MacUnifiedAppPreferences load() const;
    // Writes the whole record, frame rate normalised; a failure writes nothing.
    void save(const MacUnifiedAppPreferences& preferences);

    const std::shared_ptr<platform::UserDefaults>& defaults() const { return defaults_; }

private:
    std::shared_ptr<platform::UserDefaults> defaults_;
    mutable std::mutex lock_;
};

} // namespace quandrel
