#pragma once

// Regular expressions of the ICU dialect (look-behind, inline flags, Unicode word
// boundaries), compiled once and shared by every thread.

#include <memory>
#include <string>
#include <string_view>

namespace quandrel::platform {

class Regex {
public:
    // Throws std::invalid_argument when the pattern does not compile.
    explicit Regex(std::string_view pattern);
    ~Regex();
    Regex(const Regex&) = delete;
    Regex& operator=(const Regex&) = delete;

    // Replaces every non-overlapping match, left to right; "$1" in the replacement
    // stands for the first group. Invalid UTF-8 in the text is repaired first.
    std::string replaceAll(std::string_view text, std::string_view replacement) const;
    bool matches(std::string_view text) const; // the whole text matches
    bool contains(std::string_view text) const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace quandrel::platform
