#include "Workspace/Product/ProductIdentity.hpp"

#include "Platform/Text/Regex.hpp"

namespace quandrel {

std::optional<std::string> ProductIdentity::normalize(const std::optional<std::string>& key) {
    static const platform::Regex pattern(keyPattern);
    if (!key || key->empty() || *key == legacyTessaly || !pattern.matches(*key)) {
        return std::nullopt;
    }
    return key;
}

std::optional<std::string> ProductIdentity::resolve(const std::optional<std::string>& packageKey,
                                                       const std::optional<std::string>& legacyId) {
    const auto& taken = packageKey ? packageKey : legacyId;
    if (!taken || *taken == legacyTessaly) {
        return std::nullopt;
    }
    if (auto key = normalize(taken)) {
        return key;
    }
    return std::string(invalid);
}

std::optional<std::string> ProductIdentity::current(const platform::BundleInfo& bundle) {
    return resolve(bundle.text(productKeyKey), bundle.text(productIdKey));
}

std::optional<std::string> ProductIdentity::current() {
    return current(platform::BundleInfo::main());
}

} // namespace quandrel
