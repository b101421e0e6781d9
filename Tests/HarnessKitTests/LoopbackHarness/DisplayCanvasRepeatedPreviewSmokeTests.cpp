#include "HarnessKit/LoopbackHarness/DisplayCanvasRepeatedPreviewSmoke.hpp"

#include "HarnessKitTests/LoopbackHarness/HarnessFixture.hpp"
#include "HarnessKit/LoopbackHarness/LoopbackSmokeFrame.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>

namespace quandrel {
namespace display_canvas_repeated_preview_smoke_tests {
namespace {

namespace Smoke = DisplayCanvasRepeatedPreviewSmoke;

std::string render(const DisplayCanvasRepeatedPreviewSmokeResult& result) {
    return DisplayCanvasRepeatedPreviewSmokeReport::render(result);
}

TEST(DisplayCanvasRepeatedPreviewSmoke, TwoRunsAtOnceReportTheFixtureOnTheirOwnPorts) {
    auto first = std::async(std::launch::async, [] { return Smoke::run(30); });
    auto second = std::async(std::launch::async, [] { return Smoke::run(30); });
    const auto a = first.get();
    const auto b = second.get();
    EXPECT_NE(a.loopbackBridgeServiceTarget, b.loopbackBridgeServiceTarget);
    for (const auto* result : {&a, &b}) {
        EXPECT_EQ(render(*result),
                  testing::harnessFixture("display-canvas-repeated-preview.txt",
                                          testing::portOf(result->loopbackBridgeServiceTarget)));
    }
    const std::string report = render(a);
    EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 30);
    ASSERT_TRUE(a.latest.metadata);
    EXPECT_EQ(a.latest.metadata->sha256, a.serverEvidence.sentHashes.back());
}

TEST(DisplayCanvasRepeatedPreviewSmoke, EqualPayloadsFailValidation) {
    Smoke::detail::Seams seams;
    seams.frames = [](std::vector<DisplayFrame>& sent) {
        for (auto& frame : sent) {
            frame.sha256 = sent.front().sha256;
            frame.payloadBase64 = sent.front().payloadBase64;
        }
    };
    try {
        Smoke::detail::run(30, seams);
        ADD_FAILURE() << "the run passed";
    } catch (const BridgeSessionClientError& error) {
        EXPECT_EQ(error, LoopbackSmokeFrame::validationFailure("apple.display.repeated.preview.validated"));
    }
}

// The third receive meets a closed connection: its read error, not the validation's.
TEST(DisplayCanvasRepeatedPreviewSmoke, TwoFramesThenCloseFailTheThirdReceive) {
    Smoke::detail::Seams seams;
    seams.frames = [](std::vector<DisplayFrame>& sent) { sent.pop_back(); };
    try {
        Smoke::detail::run(30, seams);
        ADD_FAILURE() << "the run passed";
    } catch (const FrameError& error) {
        EXPECT_EQ(error, FrameError::truncatedHeader());
    }
}

TEST(DisplayCanvasRepeatedPreviewSmoke, EvidenceOfNoFramesAndAResultWithoutMetadataReadNone) {
    const auto hello = BridgeSessionHello::make(
        "bridge-session-001", LoopbackSmokeFrame::clientIdentity("mac", "Mac"), std::nullopt);
    const auto evidence = Smoke::detail::evidenceOf(hello, {});
    EXPECT_EQ(evidence.sentFrameType, "none");
    EXPECT_EQ(evidence.sentStreamId, "none");
    EXPECT_TRUE(evidence.sentFrameIndices.empty());
    EXPECT_TRUE(evidence.sentHashes.empty());

    auto result = Smoke::run(30);
    result.latest.metadata.reset();
    const std::string report = render(result);
    for (const char* line : {"\nlatest_frame_index: -1\n", "\nlatest_frame_hash: none\n",
                             "\nlatest_metadata_stream_id: none\n", "\nlatest_metadata_dimensions: none\n",
                             "\nlatest_metadata_byte_length: -1\n", "\nlatest_metadata_source: none\n"}) {
        EXPECT_NE(report.find(line), std::string::npos) << line;
    }
}

} // namespace
} // namespace display_canvas_repeated_preview_smoke_tests
} // namespace quandrel
