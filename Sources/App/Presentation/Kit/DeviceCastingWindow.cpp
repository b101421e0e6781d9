#include "QuandrelMacApp/Presentation/Kit/MacDeviceCastingWindow.hpp"

#include <algorithm>
#include <array>
#include <cctype>

namespace quandrel {

namespace {
bool contains(const std::vector<std::string>& words, std::string_view word) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

std::string lowercased(std::string_view text) {
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return result;
}
} // namespace

MacDeviceCastingWindow::Configuration
MacDeviceCastingWindow::Configuration::make(std::string peer, std::string_view platformWord,
                                            const std::vector<std::string>& capabilities, bool screenSource,
                                            Handler onStop, Handler onPresented) {
    const bool tablet = contains(capabilities, tabletSourceCapability);
    const bool phone = contains(capabilities, phoneSourceCapability);
    static constexpr std::array<std::string_view, 4> applePlatforms = {"ios", "ipados", "iphone", "ipad"};
    const auto platform = lowercased(platformWord);
    const bool apple =
        std::find(applePlatforms.begin(), applePlatforms.end(), platform) != applePlatforms.end();
    return {std::move(peer), tablet && !phone,  phone && !tablet,      apple,
            screenSource,    std::move(onStop), std::move(onPresented)};
}

void MacUnavailableCastingWindow::begin(std::string_view, std::string_view) {
    throw MacUnifiedCameraSinkPublisherError::unavailable();
}

bool MacUnavailableCastingWindow::publish(const MacUnifiedCameraDecodedFrame&, std::string_view,
                                          std::string_view) {
    return false;
}

void MacUnavailableCastingWindow::end(const std::optional<std::string>&, const std::optional<std::string>&) {}

} // namespace quandrel
