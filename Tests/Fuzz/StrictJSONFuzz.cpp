// Exists for: SecureChannelV1StrictJSON::parseObject, the secure channel's JSON reader.
// Reach: SecureChannelV1StrictJSON::parseObject@18
// Any text given to the secure channel's JSON reader either parses into members
// whose names and strings are well-formed UTF-8, or is refused as malformed.
#include "Core/SecureChannelV1/SecureChannelV1Error.hpp"
#include "Core/SecureChannelV1/SecureChannelV1Messages.hpp"
#include "Core/SecureChannelV1/SecureChannelV1StrictJSON.hpp"

#include <cstdlib>

namespace {

bool wellFormed(const std::string& text) {
    return quandrel::SecureChannelV1Messages::isValidUTF8(
        quandrel::ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quandrel;
    try {
        const auto object = SecureChannelV1StrictJSON::parseObject(
            std::string_view(reinterpret_cast<const char*>(data), size));
        for (const auto& [name, value] : object) {
            bool ok = wellFormed(name);
            if (const auto* text = std::get_if<std::string>(&value)) {
                ok = ok && wellFormed(*text);
            } else if (const auto* list = std::get_if<std::vector<std::string>>(&value)) {
                for (const auto& element : *list) {
                    ok = ok && wellFormed(element);
                }
            }
            if (!ok) {
                std::abort();
            }
        }
    } catch (const SecureChannelV1Failure& failure) {
        if (failure.kind != SecureChannelV1ErrorKind::malformed) {
            std::abort();
        }
    }
    return 0;
}
