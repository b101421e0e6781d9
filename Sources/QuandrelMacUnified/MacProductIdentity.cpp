#include "QuandrelMacUnified/MacProductIdentity.hpp"

#include "BuildFacts.hpp"

namespace quandrel {

namespace {

bool isKeyCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

bool isWellFormedKey(std::string_view key) {
    if (key.size() < 2 || key.size() > 64) {
        return false;
    }
    const char first = key.front();
    if (!((first >= 'a' && first <= 'z') || (first >= '0' && first <= '9'))) {
        return false;
    }
    for (const char c : key) {
        if (!isKeyCharacter(c)) {
            return false;
        }
    }
    return true;
}

} // namespace

std::optional<std::string> MacProductIdentity::fromConfigured(std::string_view key) {
    if (key.empty() || key == legacyTessaly) {
        return std::nullopt;
    }
    if (!isWellFormedKey(key)) {
        return std::string(invalid);
    }
    return std::string(key);
}

std::optional<std::string> MacProductIdentity::current() {
    return fromConfigured(buildfacts::productKey);
}

} // namespace quandrel
