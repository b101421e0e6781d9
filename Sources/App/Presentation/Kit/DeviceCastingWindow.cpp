#include "App/Presentation/Kit/DeviceCastingWindow.hpp"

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

DeviceCastingWindow::Configuration
DeviceCastingWindow::Configuration::make(std::string peer, std::string_view platformWord,
                                            const std::vector<std::string>& capabilities, bool screenSource,
                                            Handler onStop, Handler onPresented) {
    const bool tablet = contains(capabilities, tabletSourceCapability);
    const bool phone = contains(capabilities, phoneSourceCapability);
    static constexpr std::array<std::string_view, 4> phoneAndTabletPlatforms = {"ios", "ipados", "iphone", "ipad"};
    const auto platform = lowercased(platformWord);
    const bool apple =
        std::find(phoneAndTabletPlatforms.begin(), phoneAndTabletPlatforms.end(), platform) != phoneAndTabletPlatforms.end();
    return {std::move(peer), tablet && !phone,  phone && !tablet,      apple,
            screenSource,    std::move(onStop), std::move(onPresented)};
}

void UnavailableCastingWindow::begin(std::string_view, std::string_view) {
    throw CameraSinkPublisherError::unavailable();
}

bool UnavailableCastingWindow::publish(const CameraDecodedFrame&, std::string_view,
                                          std::string_view) {
    return false;
}

void UnavailableCastingWindow::end(const std::optional<std::string>&, const std::optional<std::string>&) {}

} // namespace quandrel
