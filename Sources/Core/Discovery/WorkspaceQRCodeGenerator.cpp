#include "Core/Discovery/WorkspaceQRCodeGenerator.hpp"

#include "Platform/Core/Bytes.hpp"

namespace quandrel {

std::optional<platform::GrayImage> WorkspaceQRCodeGenerator::image(std::string_view text,
                                                                   std::string_view correctionLevel) {
    const auto level = platform::parseQRErrorCorrectionLevel(correctionLevel);
    if (!level) {
        return std::nullopt;
    }
    const auto code = platform::encodeQRCode(bytesOf(text), *level);
    if (!code) {
        return std::nullopt;
    }
    return platform::renderQRCode(*code, scale);
}

std::optional<platform::GrayImage> WorkspaceQRCodeGenerator::cgImage(std::string_view text,
                                                                     std::string_view correctionLevel) {
    return image(text, correctionLevel);
}

} // namespace quandrel
