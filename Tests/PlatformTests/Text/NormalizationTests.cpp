#include "Platform/Text/Normalization.hpp"

#include <gtest/gtest.h>

namespace normalization_tests {
namespace {

using namespace quandrel::platform;

TEST(TextNormalization, CanonicalComposition) {
    EXPECT_EQ(canonicalComposition("Cafe\u0301"), "Caf\u00e9");
    EXPECT_EQ(canonicalComposition("\u212A"), "K"); // Kelvin sign
    EXPECT_EQ(canonicalComposition("plain ascii"), "plain ascii");
    EXPECT_EQ(canonicalComposition("a\xFF"), "a\uFFFD");
}

} // namespace
} // namespace normalization_tests
