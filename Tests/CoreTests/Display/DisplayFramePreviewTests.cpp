#include "Core/Display/DisplayFramePreviewCore.hpp"
#include "HarnessKit/ClientShell/ClientShellViewModel.hpp"
#include "HarnessKit/Display/DisplayFrameContractSmoke.hpp"
#include "HarnessKit/Display/WindowsDisplayFrameArtifactSmoke.hpp"

#include "Platform/Crypto/Base64.hpp"
#include "Core/FileTransfer/FileTransferChunkValidator.hpp"
#include "TestSupport/ThrownError.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace quandrel {
namespace display_frame_preview_tests {
namespace {

DisplayFrame frameWith(const Bytes& payload, std::string codec) {
    DisplayFrame frame;
    frame.type = "display.frame";
    frame.sessionId = "session-display-001";
    frame.streamId = "display-stream-001";
    frame.frameIndex = 1;
    frame.width = 1;
    frame.height = 1;
    frame.codec = std::move(codec);
    frame.pixelFormat = "rgba8";
    frame.byteLength = static_cast<std::int64_t>(payload.size());
    frame.sha256 = FileTransferChunkValidator::sha256Hex(payload);
    frame.payloadBase64 = platform::base64Encode(payload);
    frame.timestampNs = 1234568090;
    return frame;
}

const Bytes jpegBytes{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F'};

DisplayFrame samplePng() {
    return WindowsDisplayFrameArtifactSmoke::run().preview.frame;
}

std::string upper(std::string text) {
    for (auto& c : text) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

TEST(DisplayFramePreviewCore, AppliesItsRulesInOrder) {
    struct Case {
        const char* name;
        std::function<DisplayFrame()> make;
        std::optional<std::string> error; // absent: the frame passes
    };
    const Case cases[] = {
        {"jpeg with its signature", [] { return frameWith(jpegBytes, "image/jpeg"); }, std::nullopt},
        {"jpeg bytes sent as png", [] { return frameWith(jpegBytes, "image/png"); },
         "display.frame payload signature must match its image codec."},
        {"png bytes sent as jpeg",
         [] {
             auto f = samplePng();
             f.codec = "image/jpeg";
             return f;
         },
         "display.frame payload signature must match its image codec."},
        {"pixel format bgra8",
         [] {
             auto f = samplePng();
             f.pixelFormat = "bgra8";
             return f;
         },
         "Unsupported display frame pixel format: bgra8."},
        {"frame index 0",
         [] {
             auto f = samplePng();
             f.frameIndex = 0;
             return f;
         },
         std::nullopt},
        {"frame index -1",
         [] {
             auto f = samplePng();
             f.frameIndex = -1;
             return f;
         },
         "frame_index must be non-negative, got -1."},
        {"byte length at the limit",
         [] {
             Bytes big(1'048'576, 0);
             std::copy(jpegBytes.begin(), jpegBytes.end(), big.begin());
             return frameWith(big, "image/jpeg");
         },
         std::nullopt},
        {"byte length over the limit",
         [] {
             auto f = samplePng();
             f.byteLength = 1'048'577;
             return f;
         },
         "byte_length must be 1...1048576, got 1048577."},
        {"byte length differs from the payload",
         [] {
             auto f = samplePng();
             f.byteLength = 67;
             return f;
         },
         "byte_length must match decoded payload size: expected 67, got 68."},
        {"upper-case digest",
         [] {
             auto f = samplePng();
             f.sha256 = upper(f.sha256);
             return f;
         },
         std::nullopt},
        {"wrong digest and a negative time stamp",
         [] {
             auto f = samplePng();
             f.sha256 = std::string(64, '0');
             f.timestampNs = -1;
             return f;
         },
         "sha256 must match decoded payload."},
        {"negative time stamp alone",
         [] {
             auto f = samplePng();
             f.timestampNs = -5;
             return f;
         },
         "timestamp_ns must be non-negative, got -5."},
        {"stream id of spaces",
         [] {
             auto f = samplePng();
             f.streamId = "   ";
             return f;
         },
         "stream_id must not be empty."},
        {"digest of 63 digits",
         [] {
             auto f = samplePng();
             f.sha256.pop_back();
             return f;
         },
         "sha256 must be 64 hex characters, got " + std::string(samplePng().sha256).substr(0, 63) + "."},
        {"payload with white space",
         [] {
             auto f = samplePng();
             f.payloadBase64.insert(4, " ");
             return f;
         },
         "payload_base64 must be valid base64."},
        {"zero height",
         [] {
             auto f = samplePng();
             f.height = 0;
             return f;
         },
         "height must be positive, got 0."},
        {"other type",
         [] {
             auto f = samplePng();
             f.type = "display.stream.packet";
             return f;
         },
         "Unsupported display frame message type: display.stream.packet."},
        {"codec gif",
         [] {
             auto f = samplePng();
             f.codec = "image/gif";
             return f;
         },
         "Unsupported display frame codec: image/gif."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const DisplayFrame frame = c.make();
        if (!c.error) {
            EXPECT_NO_THROW(DisplayFramePreviewCore::validate(frame));
            continue;
        }
        try {
            DisplayFramePreviewCore::validate(frame);
            ADD_FAILURE() << "accepted";
        } catch (const DisplayFramePreviewError& e) {
            EXPECT_EQ(std::string(e.what()), *c.error);
        }
    }
}

TEST(DisplayFramePreviewCore, PreviewOfTheSampleIsTheOnePixelPng) {
    const auto preview = DisplayFramePreviewCore::makePreview(samplePng());
    EXPECT_EQ(preview.payload.size(), 68u);
    EXPECT_EQ(preview.payload[1], 'P');
    EXPECT_EQ(preview.dimensions(), "1x1");
    EXPECT_EQ(DisplayFramePreviewError::invalidDimension("width", 0),
              DisplayFramePreviewError::invalidDimension("width", 0));
    EXPECT_FALSE(DisplayFramePreviewError::invalidDimension("width", 0) ==
                 DisplayFramePreviewError::invalidDimension("height", 0));
}

TEST(DisplayFramePreviewCore, ParseFramePassesDecoderErrorsOnAndChecksValues) {
    EXPECT_ANY_THROW(DisplayFramePreviewCore::parseFrame(bytesOf("{\"type\":\"display.frame\"}")));
    auto json = samplePng().toJson();
    json["frame_index"] = -2;
    const auto text = json.dump();
    EXPECT_THROW(DisplayFramePreviewCore::parseFrame(bytesOf(text)), DisplayFramePreviewError);
}

TEST(WindowsDisplayFrameArtifactSmoke, SampleReachesTheShellAsReadyPreview) {
    EXPECT_EQ(WindowsDisplayFrameArtifactSmoke::sampleFrameJson().size(), 452u);
    const auto result = WindowsDisplayFrameArtifactSmoke::run();
    EXPECT_EQ(result.state.phase, DisplayPreviewPhase::frameReady);
    EXPECT_EQ(toString(result.state.phase), "frame_ready");
    ASSERT_TRUE(result.state.preview.has_value());
    EXPECT_EQ(*result.state.preview, result.preview);
    EXPECT_EQ(result.preview.frame.sha256,
              "4b5c5c92cec3b23e6a294fc0eea43234ef5126c5a64f4c6c531ac8430ab0b844");
    EXPECT_EQ(result.preview.payload.size(), 68u);
}

TEST(DisplayFrameContractSmoke, SampleGivesThePreviewTheArtifactCheckShows) {
    const auto result = DisplayFrameContractSmoke::run();
    EXPECT_EQ(result.preview, WindowsDisplayFrameArtifactSmoke::run().preview);
    ASSERT_EQ(result.preview.payload.size(), 68u);
    EXPECT_EQ(Bytes(result.preview.payload.begin(), result.preview.payload.begin() + 8),
              (Bytes{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}));
    EXPECT_EQ(result.preview.dimensions(), "1x1");
}

// Both checks refuse the same bytes the same way: a payload letter changed keeps
// its length and signature but not its digest; text that is no JSON object fails
// in the decoder, before any preview rule.
TEST(DisplayFrameContractSmoke, BothChecksRefuseABrokenFrameAlike) {
    std::string changed(WindowsDisplayFrameArtifactSmoke::sampleFrameJson());
    const auto at = changed.find("payload_base64") + std::string_view("payload_base64\": \"").size() + 40;
    changed[at] = changed[at] == 'A' ? 'B' : 'A';
    using Check = std::function<void(const std::string&)>;
    const Check checks[] = {
        [](const std::string& text) { DisplayFrameContractSmoke::run(bytesOf(text)); },
        [](const std::string& text) { WindowsDisplayFrameArtifactSmoke::run(bytesOf(text)); }};
    for (const auto& check : checks) {
        const auto mismatch = testing::thrownError<DisplayFramePreviewError>([&] { check(changed); });
        ASSERT_TRUE(mismatch);
        EXPECT_EQ(*mismatch, DisplayFramePreviewError::sha256Mismatch());
        for (const std::string notAnObject : {"not json", "[1, 2]"}) {
            bool decoderRefused = false;
            try {
                check(notAnObject);
            } catch (const DisplayFramePreviewError& error) {
                ADD_FAILURE() << "a preview rule ran on \"" << notAnObject << "\": " << error.what();
            } catch (const std::exception&) {
                decoderRefused = true;
            }
            EXPECT_TRUE(decoderRefused) << notAnObject;
        }
    }
}

TEST(ClientShellViewModel, RefusedFrameLeavesTheEarlierPreview) {
    ClientShellViewModel model(ClientIdentity{ClientPlatform::macOS, "d", "n", "0.1", {}});
    EXPECT_EQ(model.snapshot().displayPreview, DisplayPreviewState::idle());
    const auto ready = model.recordDisplayFrame(samplePng());
    auto bad = samplePng();
    bad.width = -3;
    EXPECT_THROW(model.recordDisplayFrame(bad), DisplayFramePreviewError);
    EXPECT_EQ(model.snapshot().displayPreview, ready);
    EXPECT_EQ(parseDisplayPreviewPhase("frame_ready"), DisplayPreviewPhase::frameReady);
    EXPECT_EQ(parseDisplayPreviewPhase("Frame_ready"), std::nullopt);
}

} // namespace
} // namespace display_frame_preview_tests
} // namespace quandrel
