// Exists for: FileProgressEncoder::read, the receiver's fast reader of progress frames.
// Reach: FileProgressEncoder::read@5
// Any bytes offered to a file receiver's reader of its sender's progress frames:
// either not read (they go to the general reader), or read as a count within the
// total whose frame, as the general reader finds it in the same bytes, is the one
// of that owner, count and total, with the same percent, and passes its content rule.
#include "Platform/Json/Json.hpp"
#include "Workspace/Features/FeatureWireContracts+ContentRules.hpp"
#include "Workspace/Features/FileProgressEncoder.hpp"
#include "WorkspaceTests/FeatureWireTestSupport.hpp"

#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quandrel;
    static const auto owner = testing::ownerFor("file-1");
    static constexpr std::int64_t total = 3'000'000;
    static FileProgressEncoder expected(owner, total);
    const auto count = expected.read(ByteView(data, size));
    if (!count) {
        return 0;
    }
    if (*count < 0 || *count > total) {
        std::abort();
    }
    const auto frame = FileProgressFrame::fromJson(
        platform::parseJsonObject(std::string_view(reinterpret_cast<const char*>(data), size)));
    if (!(frame == FileProgressFrame(owner, *count, total)) ||
        frame.percent != expected.percentOf(*count)) {
        std::abort();
    }
    FeatureWireValidator::validateContent(frame); // a refusal here ends the run
    return 0;
}
