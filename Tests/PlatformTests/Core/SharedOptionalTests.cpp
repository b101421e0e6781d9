#include "Platform/Core/SharedOptional.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

namespace {

using quandrel::platform::SharedOptional;

TEST(SharedOptional, CopiesShareOneValueUntilOneIsChangedAndCompareByValue) {
    const SharedOptional<std::string> empty;
    EXPECT_FALSE(empty);
    EXPECT_EQ(std::optional<std::string>(empty), std::nullopt);
    EXPECT_EQ(empty, SharedOptional<std::string>(std::nullopt));

    SharedOptional<std::string> a = std::string(40, 'a');
    const SharedOptional<std::string> b = a;
    EXPECT_EQ(&*std::as_const(a), &*b); // one instance
    EXPECT_EQ(a, b);

    // Changed through one copy: the other keeps what it had.
    a->replace(0, 1, "z");
    EXPECT_EQ(b->front(), 'a');
    EXPECT_EQ(a->front(), 'z');
    EXPECT_FALSE(a == b);

    // Equal values made apart are equal; an empty one equals only an empty one.
    EXPECT_EQ(b, SharedOptional<std::string>(std::string(40, 'a')));
    EXPECT_FALSE(b == empty);

    // The one holder changes its value in place.
    SharedOptional<std::string> only = std::optional<std::string>("only");
    const auto* before = &*std::as_const(only);
    *only = "changed";
    EXPECT_EQ(&*only, before);
    EXPECT_EQ(std::optional<std::string>(only), "changed");
    only.reset();
    EXPECT_FALSE(only.has_value());
}

} // namespace
