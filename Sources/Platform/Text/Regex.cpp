#include "Platform/Text/Regex.hpp"

#include "Platform/Text/Unicode.hpp"

#include <stdexcept>
#include <unicode/regex.h>
#include <unicode/unistr.h>

namespace quandrel::platform {

struct Regex::State {
    std::unique_ptr<icu::RegexPattern> pattern;
};

namespace {

icu::UnicodeString unicodeOf(std::string_view text) {
    const std::string repaired = repairedUtf8(text);
    return icu::UnicodeString::fromUTF8(
        icu::StringPiece(repaired.data(), static_cast<int32_t>(repaired.size())));
}

} // namespace

Regex::Regex(std::string_view pattern) : state_(std::make_unique<State>()) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError where{};
    state_->pattern.reset(icu::RegexPattern::compile(unicodeOf(pattern), 0, where, status));
    if (U_FAILURE(status) || !state_->pattern) {
        throw std::invalid_argument("regular expression does not compile: " + std::string(pattern));
    }
}

Regex::~Regex() = default;

std::string Regex::replaceAll(std::string_view text, std::string_view replacement) const {
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString input = unicodeOf(text);
    std::unique_ptr<icu::RegexMatcher> matcher(state_->pattern->matcher(input, status));
    if (U_FAILURE(status)) {
        return repairedUtf8(text);
    }
    const icu::UnicodeString result = matcher->replaceAll(unicodeOf(replacement), status);
    if (U_FAILURE(status)) {
        return repairedUtf8(text);
    }
    std::string out;
    result.toUTF8String(out);
    return out;
}

bool Regex::matches(std::string_view text) const {
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString input = unicodeOf(text);
    std::unique_ptr<icu::RegexMatcher> matcher(state_->pattern->matcher(input, status));
    return U_SUCCESS(status) && matcher->matches(status) && U_SUCCESS(status);
}

bool Regex::contains(std::string_view text) const {
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString input = unicodeOf(text);
    std::unique_ptr<icu::RegexMatcher> matcher(state_->pattern->matcher(input, status));
    return U_SUCCESS(status) && matcher->find(status) && U_SUCCESS(status);
}

} // namespace quandrel::platform
