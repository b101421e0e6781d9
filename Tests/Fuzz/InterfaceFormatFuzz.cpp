// Exists for: platform::fillTranslatedFormat, the check of a translated format against the English one.
// Reach: fillTranslatedFormat@18 fillFormat formatPlaceholders
// Any text taken as a translated interface format is either filled with exactly
// the English format's values or refused in favour of the English format; it
// never reads an argument that was not passed.
#include "Platform/Text/Format.hpp"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quandrel::platform;
    const std::string_view translated(reinterpret_cast<const char*>(data), size);
    const std::string english = "Moved %d of %@ to %2$@";
    const std::string englishPositional = "Moved %1$d of %2$@";
    const std::vector<FormatArgument> arguments = {std::int64_t{-7}, std::string("%@ %n")};

    (void)fillFormat(translated, arguments);
    const auto places = formatPlaceholders(translated);
    const std::string filled = fillTranslatedFormat(translated, englishPositional, arguments);
    const std::string englishFilled = *fillFormat(englishPositional, arguments);
    if (places != formatPlaceholders(englishPositional) && filled != englishFilled) {
        std::abort();
    }
    if (places == formatPlaceholders(englishPositional) && filled != *fillFormat(translated, arguments) &&
        filled != englishFilled) {
        std::abort();
    }
    // A malformed English format comes back unfilled rather than failing.
    if (fillTranslatedFormat(translated, english, arguments) != english) {
        std::abort();
    }
    return 0;
}
