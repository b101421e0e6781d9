#include "WorkspaceTests/ScreenTestSupport.hpp"

#include <gtest/gtest.h>

namespace screen_tests {
namespace {

using namespace quandrel;
using namespace quandrel::testing;
using Mode = ScreenMode;
using Prefs = ScreenPreferences;
using Placement = ScreenRelativePlacement;
using Reason = ScreenFailureReason;

TEST(ScreenModel, PreferencesCheckResolutionBeforeFrameRate) {
    const ScreenResolution full{1920, 1080};
    struct Case {
        Mode mode;
        std::optional<ScreenResolution> resolution;
        std::int64_t fps;
        std::optional<std::string_view> error;
    };
    const std::vector<Case> cases = {
        {Mode::mirror, std::nullopt, 30, std::nullopt},
        {Mode::extend, ScreenResolution{1024, 768}, 60, std::nullopt},
        {Mode::mirror, full, 45, Prefs::mirrorResolutionText},
        {Mode::extend, std::nullopt, 30, Prefs::extendResolutionText},
        {Mode::extend, ScreenResolution{1920, 1200}, 30, Prefs::extendResolutionText},
        {Mode::extend, ScreenResolution{1280, 720}, 45, Prefs::targetFPSText},
        {Mode::mirror, std::nullopt, 0, Prefs::targetFPSText},
    };
    for (const auto& c : cases) {
        const auto error = wireErrorOf([&] {
            const Prefs prefs(c.mode, c.resolution, c.fps);
            EXPECT_EQ(prefs.mode(), c.mode);
            EXPECT_EQ(prefs.resolution(), c.resolution);
            EXPECT_EQ(prefs.targetFPS(), c.fps);
        });
        if (c.error) {
            EXPECT_EQ(error, WorkspaceWireError::malformed(std::string(*c.error)));
        } else {
            EXPECT_EQ(error, std::nullopt);
        }
    }
}

TEST(ScreenModel, FrameRateNormalizationAndResolutionLabels) {
    EXPECT_EQ(Prefs::normalizeTargetFPS(60, 30), 60);
    EXPECT_EQ(Prefs::normalizeTargetFPS(std::nullopt, 30), 30);
    EXPECT_EQ(Prefs::normalizeTargetFPS(24, 60), 60);
    EXPECT_EQ(Prefs::normalizeTargetFPS(24, 30), 30);
    EXPECT_EQ(Prefs::normalizeTargetFPS(std::nullopt, 45), 60);
    EXPECT_EQ((ScreenResolution{1024, 768}.label()), "1024 \xC3\x97 768"); // U+00D7
    EXPECT_EQ(ScreenResolution::supported.back().label(), "1920 \xC3\x97 1080");
    EXPECT_EQ(ScreenResolution::supported.size(), 3u);
    EXPECT_EQ((ScreenResolution{1280, 720}.toJson()),
              platform::parseJsonObject(R"({"width":1280,"height":720})"));
    EXPECT_EQ(parseScreenMode("extend"), Mode::extend);
    EXPECT_EQ(parseScreenMode("Extend"), std::nullopt);
}

TEST(ScreenModel, SettingsLockWhileAnOperationExists) {
    for (const auto phase : ScreenPhases::allCases) {
        ScreenSnapshot snapshot;
        snapshot.phase = phase;
        const bool open = phase == ScreenPhase::stopped || phase == ScreenPhase::failed;
        EXPECT_EQ(snapshot.settingsLocked(), !open) << toString(phase);
    }
}

TEST(ScreenModel, ClassifyTriesPermissionThenDisplayThenConnection) {
    const std::vector<std::pair<std::optional<std::string>, Reason>> cases = {
        {std::nullopt, Reason::generic},
        {"  Screen Recording permission denied\n", Reason::permissionNeeded},
        {"existingQuandrelDisplays: 2 virtual displays already online", Reason::extendDisplayUnavailable},
        {"The network connection was lost.", Reason::connectionInterrupted},
        {"Peer disconnected", Reason::generic}, // "disconnected" does not contain "connection"
        {"ECONNRESET: Connection reset by peer", Reason::connectionInterrupted},
        {"Timed out after 10 s", Reason::generic},
        // What a viewer's stream gives when the link goes: its ride-out deadline, a
        // write into a dead link, a frame cut short.
        {"recv failed: Resource temporarily unavailable", Reason::connectionInterrupted},
        {"send failed: Broken pipe", Reason::connectionInterrupted},
        {"Frame payload is incomplete: expected 4096, got 1200.", Reason::connectionInterrupted},
        // "user declined" with a space is not the permission word; "closed" still matches.
        {"socket closed after the user declined", Reason::connectionInterrupted},
        {"userDeclined while the connection closed", Reason::permissionNeeded},
        // The runtime's refusal of a screen at its maximum size, before the display words.
        {"Virtual display creation failed: the screen cannot grow to 3840x1080 (at most 1920x1080)",
         Reason::extendScreenCannotGrow},
        // The user's own no in the desktop's dialog comes before every other word.
        {"Capture start failed: the screen share was refused in the desktop's dialog (permission)",
         Reason::declinedByUser},
        // A Wayland desktop without the portal that would ask, in the capture layer's two wordings.
        {"The desktop offers no screen cast portal on the session bus (xdg-desktop-portal with its desktop's "
         "backend).",
         Reason::desktopPortalMissing},
        {"The Wayland desktop offers no screen cast portal (xdg-desktop-portal with its desktop's backend); "
         "permission",
         Reason::desktopPortalMissing},
    };
    for (const auto& [text, reason] : cases) {
        EXPECT_EQ(ScreenOrdinaryCopy::classify(text), reason) << text.value_or("<none>");
    }
    EXPECT_EQ(ScreenOrdinaryCopy::failureDetail("WindowServer refused", "p", "e", "c", "g"), "e");
    EXPECT_EQ(ScreenOrdinaryCopy::failureDetail(std::nullopt, "p", "e", "c", "g"), "g");
    const std::string cannotGrow = "the screen cannot grow to 3840x1080 (at most 1920x1080)";
    EXPECT_EQ(ScreenOrdinaryCopy::failureDetail(cannotGrow, "p", "e", "c", "g", "s"), "s");
    EXPECT_EQ(ScreenOrdinaryCopy::failureDetail(cannotGrow, "p", "e", "c", "g"), "e");
    EXPECT_EQ(ScreenOrdinaryCopy::failureDetail("WindowServer refused", "p", "e", "c", "g", "s"), "e");
    const std::string declined = "the screen share was refused in the desktop's dialog";
    EXPECT_EQ(ScreenOrdinaryCopy::failureDetail(declined, "p", "e", "c", "g", "s", "d"), "d");
    EXPECT_EQ(ScreenOrdinaryCopy::failureDetail(declined, "p", "e", "c", "g", "s"), "p");
    const std::string noPortal = "The desktop offers no screen cast portal on the session bus.";
    EXPECT_EQ(ScreenOrdinaryCopy::failureDetail(noPortal, "p", "e", "c", "g", "s", "d", "w"), "w");
    EXPECT_EQ(ScreenOrdinaryCopy::failureDetail(noPortal, "p", "e", "c", "g", "s", "d"), "g");
}

TEST(ScreenModel, TopologyPlacesTheSharedDisplayAndNamesItsGeneration) {
    const ScreenDisplayBounds primary{0, 0, 1920, 1080};
    const auto configuration = [&](ScreenDisplayBounds shared) {
        return ScreenDisplayConfiguration{1, {{1, primary}, {2, shared}}};
    };
    struct Case {
        const char* name;
        ScreenDisplayBounds shared;
        Placement placement;
    };
    const std::vector<Case> cases = {
        {"right at the same height", {1920, 0, 1280, 720}, Placement::right},
        {"left", {-1280, 100, 1280, 720}, Placement::left},
        {"above", {0, -720, 1280, 720}, Placement::above},
        {"below, shifted but overlapping", {1000, 1080, 1280, 720}, Placement::below},
        {"diagonal", {1920, 1080, 1280, 720}, Placement::unknown},
        {"touching at a corner only", {1920, -720, 1280, 720}, Placement::unknown},
        {"inside", {100, 100, 800, 600}, Placement::overlap},
    };
    for (const auto& c : cases) {
        const auto topology = ScreenTopologySnapshot::capture(2, configuration(c.shared));
        ASSERT_TRUE(topology) << c.name;
        EXPECT_EQ(topology->placement, c.placement) << c.name;
        EXPECT_EQ(topology->displayBounds, c.shared);
        EXPECT_EQ(topology->primaryDisplayBounds, primary);
    }
    // Unrounded rectangles, rounded generation (halves away from zero).
    const auto fractional =
        ScreenTopologySnapshot::capture(2, configuration({1919.5, -0.5, 1280, 720}));
    ASSERT_TRUE(fractional);
    EXPECT_EQ(fractional->generation, "2:1920:-1:1280:720:0:0:1920:1080");
    EXPECT_EQ(fractional->displayBounds.x, 1919.5);
    // Mirror: the primary display itself.
    const auto mirror = ScreenTopologySnapshot::capture(1, configuration({1920, 0, 1280, 720}));
    ASSERT_TRUE(mirror);
    EXPECT_EQ(mirror->placement, Placement::overlap);
    EXPECT_EQ(mirror->displayBounds, mirror->primaryDisplayBounds);
    EXPECT_EQ(ScreenTopologySnapshot::fromJson(mirror->toJson()), *mirror);
    EXPECT_TRUE(mirror->toJson().contains("primaryDisplayBounds"));
}

TEST(ScreenModel, TopologyOfAnUnusableConfigurationIsNone) {
    const ScreenDisplayBounds primary{0, 0, 1920, 1080};
    const ScreenDisplayBounds shared{1920, 0, 1280, 720};
    const std::vector<std::pair<const char*, std::pair<std::uint32_t, ScreenDisplayConfiguration>>>
        cases = {
            {"identifier 0", {0, {1, {{1, primary}, {0, shared}}}}},
            {"offline display", {2, {1, {{1, primary}}}}},
            {"no primary display", {2, {0, {{1, primary}, {2, shared}}}}},
            {"offline primary display", {2, {1, {{2, shared}}}}},
            {"display without area", {2, {1, {{1, primary}, {2, {1920, 0, 0, 720}}}}}},
            {"primary without area", {2, {1, {{1, {0, 0, 1920, -1}}, {2, shared}}}}},
        };
    for (const auto& [name, input] : cases) {
        EXPECT_EQ(ScreenTopologySnapshot::capture(input.first, input.second), std::nullopt) << name;
    }
    // This build has no display source yet: nothing is reported.
    EXPECT_EQ(ScreenTopologySnapshot::capture(1), std::nullopt);
}

TEST(ScreenModel, EnvironmentSwitchesVirtualDisplaysOnOnlyWhenUnset) {
    const std::string key(CommercialRuntimeEnvironment::virtualDisplayFeatureKey);
    EXPECT_EQ(key, "QUANDREL_MAC_VIRTUAL_DISPLAY_EXPERIMENTAL");
    using Env = std::map<std::string, std::string>;
    EXPECT_EQ(CommercialRuntimeEnvironment::resolved({}), (Env{{key, "1"}}));
    EXPECT_EQ(CommercialRuntimeEnvironment::resolved({{key, "0"}, {"HOME", "/h"}}),
              (Env{{key, "0"}, {"HOME", "/h"}}));
    EXPECT_EQ(CommercialRuntimeEnvironment::resolved({{key, ""}}), (Env{{key, ""}}));
}

} // namespace
} // namespace screen_tests
