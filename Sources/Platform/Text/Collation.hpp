#pragma once

// Ordering text for people: the user's locale, case ignored.

#include <memory>
#include <string_view>

namespace quandrel::platform {

// Compares UTF-8 texts as the user's locale orders them, ignoring case (accents still
// count): negative, zero or positive. Made once, used for many comparisons; one
// instance is not to be shared between threads.
class CaseInsensitiveCollator {
public:
    CaseInsensitiveCollator();
    ~CaseInsensitiveCollator();
    CaseInsensitiveCollator(const CaseInsensitiveCollator&) = delete;
    CaseInsensitiveCollator& operator=(const CaseInsensitiveCollator&) = delete;

    int compare(std::string_view a, std::string_view b) const;
    bool less(std::string_view a, std::string_view b) const { return compare(a, b) < 0; }

private:
    struct State;
    std::unique_ptr<State> state_;
};

// One comparison with a collator made for it.
int localizedCaseInsensitiveCompare(std::string_view a, std::string_view b);

} // namespace quandrel::platform
