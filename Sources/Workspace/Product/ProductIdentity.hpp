#pragma once

// The product key the build identifies itself with towards the maker's services,
// read from the application's app-info.json on every access.

#include "Platform/Bundle/Bundle.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace quandrel {

struct ProductIdentity {
    static constexpr std::string_view productKeyKey = "QVProductKey";
    static constexpr std::string_view productIdKey = "QVProductId";
    // The product key of earlier builds: never this build's key, but sent where a
    // product is required and none is configured.
    static constexpr std::string_view legacyTessaly = "tessaly";
    // What a malformed configured key is reported as.
    static constexpr std::string_view invalid = "__invalid_product_identity__";
    // 2 to 64 characters: a lower-case letter or digit, then those, "_" or "-".
    static constexpr std::string_view keyPattern = "\\A[a-z0-9][a-z0-9_-]{1,63}\\z";

    // The key unchanged when it matches the pattern and is not the legacy key;
    // otherwise none. Nothing is trimmed or lower-cased.
    static std::optional<std::string> normalize(const std::optional<std::string>& key);
    // The package key when present, else the legacy identifier: none when neither
    // is present or the one taken is the legacy key; `invalid` when it does not
    // normalize.
    static std::optional<std::string> resolve(const std::optional<std::string>& packageKey,
                                              const std::optional<std::string>& legacyId);
    // The build's product key, or none.
    static std::optional<std::string> current(const platform::BundleInfo& bundle);
    static std::optional<std::string> current();
};

} // namespace quandrel
