#pragma once

#include <functional>
#include <optional>

namespace quandrel::testing {

// The error of type E the call throws; none when it returns, and another kind of
// exception propagates so the test fails with it.
template <class E> std::optional<E> thrownError(const std::function<void()>& call) {
    try {
        call();
    } catch (const E& error) {
        return error;
    }
    return std::nullopt;
}

} // namespace quandrel::testing
