#include "Platform/Core/Bytes.hpp"

#include <gtest/gtest.h>

namespace bytes_tests {
namespace {

using namespace quandrel;

TEST(CopyHandedOn, CopiesEverySizeAndAlignmentExactly) {
    // Below, at and past the size that streams; each with its destination and source
    // off every alignment the stores care about.
    for (const std::size_t size : {0, 1, 63, 4095, 4096, 4097, 65'536 + 13}) {
        for (const std::size_t destinationOffset : {0, 1, 15}) {
            for (const std::size_t sourceOffset : {0, 7}) {
                Bytes source(size + sourceOffset);
                for (std::size_t i = 0; i < source.size(); ++i) {
                    source[i] = static_cast<std::uint8_t>(i * 131 + 7);
                }
                Bytes destination(destinationOffset + size + 64, 0xEE);
                const ByteView copied = ByteView(source).subspan(sourceOffset);
                copyHandedOn(destination.data() + destinationOffset, copied);

                Bytes expected(destination.size(), 0xEE);
                std::copy(copied.begin(), copied.end(),
                          expected.begin() + static_cast<std::ptrdiff_t>(destinationOffset));
                EXPECT_EQ(destination, expected) << size << " " << destinationOffset << " " << sourceOffset;
            }
        }
    }
}

} // namespace
} // namespace bytes_tests
