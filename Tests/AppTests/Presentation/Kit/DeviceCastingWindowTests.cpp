#include "App/Presentation/Kit/DeviceCastingWindow.hpp"

#include <gtest/gtest.h>

namespace quandrel {
namespace device_casting_window_tests {
namespace {

TEST(DeviceCastingWindow, TheDeviceKindComesFromExactlyOneSourceWordAndTheAppleFromThePlatform) {
    const std::string tablet(DeviceCastingWindow::tabletSourceCapability);
    const std::string phone(DeviceCastingWindow::phoneSourceCapability);
    const struct {
        std::string platform;
        std::vector<std::string> words;
        bool tablet, phone, apple;
    } cases[] = {
        {"ipados", {"camera.direct.source.v1", tablet}, true, false, true},
        {"IPadOS", {tablet}, true, false, true},
        {"iPhone", {phone}, false, true, true},
        {"ios", {}, false, false, true},
        {"ipad", {}, false, false, true},
        {"android", {phone}, false, true, false},
        {"android", {tablet, phone}, false, false, false}, // both: neither
        {"macos", {tablet}, true, false, false},
        {"", {}, false, false, false},
        {"ipados ", {}, false, false, false}, // words are not trimmed
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.platform);
        const auto configuration =
            DeviceCastingWindow::Configuration::make("Pad", c.platform, c.words, true, {}, {});
        EXPECT_EQ(configuration.peer, "Pad");
        EXPECT_EQ(configuration.tablet, c.tablet);
        EXPECT_EQ(configuration.phone, c.phone);
        EXPECT_EQ(configuration.apple, c.apple);
        EXPECT_TRUE(configuration.screenSource);
    }
}

TEST(DeviceCastingWindow, WithoutAViewTheWindowTakesNoStream) {
    UnavailableCastingWindow window(
        DeviceCastingWindow::Configuration::make("Pad", "ipados", {}, false, {}, {}));
    try {
        window.begin("op", "stream");
        FAIL() << "begin took the stream";
    } catch (const CameraSinkPublisherError& error) {
        EXPECT_EQ(error, CameraSinkPublisherError::unavailable());
    }
    window.end(std::nullopt, std::nullopt);
    EXPECT_FALSE(window.showAgain());
}

} // namespace
} // namespace device_casting_window_tests
} // namespace quandrel
