#pragma once

// The product key the build identifies itself with towards the maker's services.

#include <optional>
#include <string>
#include <string_view>

namespace quandrel {

struct MacProductIdentity {
    // The legacy product id, sent when the build names no product key.
    static constexpr std::string_view legacyTessaly = "tessaly";
    // What a malformed product key is reported as.
    static constexpr std::string_view invalid = "__invalid_product_identity__";

    // The build's product key, or none.
    static std::optional<std::string> current();
    // The rule applied to a configured key: none when empty or the legacy id; a key
    // that is not 2 to 64 characters of "a-z0-9_-" beginning with a letter or digit
    // gives `invalid`.
    static std::optional<std::string> fromConfigured(std::string_view key);
};

} // namespace quandrel
