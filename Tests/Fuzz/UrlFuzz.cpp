// Exists for: platform::Url::parse, the upload address parser.
// Reach: Url::parse@24
// Any text given as an upload address either is no URL or parses to parts that a
// second parse of the same text gives again, with a lower-case scheme.
#include "Platform/Http/Url.hpp"

#include <cctype>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using quandrel::platform::Url;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto url = Url::parse(text);
    if (!url) {
        return 0;
    }
    if (url->text != text || url->scheme.empty() || Url::parse(url->text) != url) {
        std::abort();
    }
    for (const char c : url->scheme) {
        if (std::isupper(static_cast<unsigned char>(c))) {
            std::abort();
        }
    }
    return 0;
}
