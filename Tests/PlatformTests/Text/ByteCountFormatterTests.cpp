#include "Platform/Text/ByteCountFormatter.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace byte_count_formatter_tests {
namespace {

using quandrel::platform::formatFileByteCount;

TEST(ByteCountFormatter, WritesDecimalUnitsWithTheirDigits) {
    const std::pair<std::int64_t, const char*> rows[] = {
        {0, "Zero KB"},
        {1, "1 byte"},
        {999, "999 bytes"},
        {1'000, "1 KB"},
        {1'499, "1 KB"},
        {1'500, "2 KB"},
        {999'499, "999 KB"},
        {999'999, "1 MB"}, // never "1000 KB"
        {1'500'000, "1.5 MB"},
        {1'050'000, "1.1 MB"},
        {1'234'567'890, "1.23 GB"},
        {1'073'741'824, "1.07 GB"},
        {2'000'000'000'000, "2 TB"},
        {std::numeric_limits<std::int64_t>::max(), "9.22 EB"},
        {-1'500, "-2 KB"},
        {std::numeric_limits<std::int64_t>::min(), "-9.22 EB"},
    };
    for (const auto& [bytes, text] : rows) {
        EXPECT_EQ(formatFileByteCount(bytes), text) << bytes;
    }
}

} // namespace
} // namespace byte_count_formatter_tests
