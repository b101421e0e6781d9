#include "Platform/Json/Json.hpp"
#include "Core/Camera/CameraHardwareRotation.hpp"
#include "Core/Camera/CameraStreamMessages.hpp"
#include "Core/Camera/WorkspaceCameraFrames.hpp"
#include "Core/Protocol/ProtocolModels.hpp"
#include "CoreTests/Camera/CameraTestSupport.hpp"
#include "TestSupport/ThrownError.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace quandrel {
namespace camera_wire_frames_tests {
namespace {

using platform::Json;
using platform::JsonReadError;
using testing::thrownError;

// Decodes the record from JSON text; the error names the first wrong key.
template <class Record> std::optional<JsonReadError> decodeError(const std::string& text) {
    return thrownError<JsonReadError>([&] { (void)Record::fromJson(platform::parseJsonObject(text)); });
}

TEST(CameraWireConstants, HaveTheContractValues) {
    EXPECT_EQ(CameraProtocolConstants::mediaPort, 48227);
    EXPECT_EQ(CameraProtocolConstants::targetFPS, 30);
    EXPECT_EQ(CameraProtocolConstants::maxStreamPacketBytes, 1'000'000);
    EXPECT_EQ(CameraProtocolConstants::h264AnnexB, "video/h264-annexb");
    EXPECT_EQ(CameraProtocolConstants::transport, "tcp.length-prefixed-binary-camera-stream");
    namespace Types = ProtocolConstants::MessageTypes;
    EXPECT_EQ(Types::cameraStreamStart, "camera.stream.start");
    EXPECT_EQ(Types::cameraStreamPacket, "camera.stream.packet");
    EXPECT_EQ(Types::cameraStreamHeartbeat, "camera.stream.heartbeat");
    EXPECT_EQ(Types::cameraStreamStop, "camera.stream.stop");
    EXPECT_EQ(ProtocolConstants::Capabilities::cameraDirectReceive, "camera.direct.receive.v1");
    EXPECT_EQ(ProtocolConstants::Capabilities::cameraVideoSource, "camera.video.source");
}

TEST(CameraSourceKind, ParsesOnlyTheExactWords) {
    EXPECT_EQ(parseCameraSourceKind("camera"), CameraSourceKind::camera);
    EXPECT_EQ(parseCameraSourceKind("screen"), CameraSourceKind::screen);
    for (const char* word : {"Camera", " camera", "camera ", "Screen", ""}) {
        EXPECT_EQ(parseCameraSourceKind(word), std::nullopt) << word;
    }
    EXPECT_EQ(CameraSourceKinds::allCases[0], CameraSourceKind::camera);
    EXPECT_EQ(CameraSourceKinds::allCases[1], CameraSourceKind::screen);
}

TEST(WorkspaceCameraFrames, RoundTripEveryFrameAndDropUnknownKeys) {
    const auto request = testing::cameraRequest();
    Json json = request.toJson();
    json["extra"] = "dropped";
    const auto decoded = WorkspaceCameraRequest::fromJson(json);
    EXPECT_EQ(decoded, request);
    EXPECT_FALSE(decoded.toJson().contains("extra"));
    EXPECT_EQ(json["source_kind"], "camera");
    EXPECT_EQ(json.size(), 18u); // 17 fields and the extra key

    EXPECT_EQ(WorkspaceCameraDecision::fromJson(testing::cameraDecision().toJson()),
              testing::cameraDecision());
    EXPECT_EQ(WorkspaceCameraState::fromJson(testing::cameraState().toJson()), testing::cameraState());
    EXPECT_EQ(WorkspaceCameraCommand::fromJson(testing::cameraCommand().toJson()), testing::cameraCommand());
}

TEST(WorkspaceCameraFrames, AbsentAndNullStreamIdentifiersAreAbsentAndNeverWritten) {
    auto decision = testing::cameraDecision();
    decision.allowed = false;
    decision.reason = "denied";
    decision.cameraStreamId.reset();
    Json json = decision.toJson();
    EXPECT_FALSE(json.contains("camera_stream_id"));
    EXPECT_EQ(WorkspaceCameraDecision::fromJson(json), decision);
    json["camera_stream_id"] = nullptr;
    EXPECT_EQ(WorkspaceCameraDecision::fromJson(json), decision);
    EXPECT_FALSE(WorkspaceCameraDecision::fromJson(json).toJson().contains("camera_stream_id"));

    Json state = testing::cameraState().toJson();
    state.erase("camera_stream_id");
    EXPECT_EQ(WorkspaceCameraState::fromJson(state).cameraStreamId, std::nullopt);
    state["camera_stream_id"] = 5;
    EXPECT_EQ(thrownError<JsonReadError>([&] { (void)WorkspaceCameraState::fromJson(state); })->kind,
              JsonReadError::Case::typeMismatch);

    Json command = testing::cameraCommand().toJson();
    command.erase("camera_stream_id"); // required in a command
    EXPECT_EQ(thrownError<JsonReadError>([&] { (void)WorkspaceCameraCommand::fromJson(command); }),
              JsonReadError::missingKey("camera_stream_id"));
}

TEST(WorkspaceCameraFrames, RequestDecodingRefusesWrongTypesButNotWrongValues) {
    struct Case {
        const char* key;
        Json value; // null = remove the key
        std::optional<JsonReadError::Case> error;
    };
    const Case cases[] = {
        {"source_kind", nullptr, JsonReadError::Case::missingKey},
        {"source_kind", "Screen", JsonReadError::Case::unknownValue},
        {"source_kind", " camera", JsonReadError::Case::unknownValue},
        {"source_kind", "screen", std::nullopt},
        {"audio_included", 0, JsonReadError::Case::typeMismatch},
        {"requested_width", 1920.5, JsonReadError::Case::typeMismatch},
        {"requested_at_ns", -1, std::nullopt}, // refused later by the contract
        {"request_id", "", std::nullopt},
        {"target_fps", 9223372036854775808.0, JsonReadError::Case::outOfRange},
    };
    for (const Case& c : cases) {
        Json json = testing::cameraRequest().toJson();
        if (c.value.is_null()) {
            json.erase(c.key);
        } else {
            json[c.key] = c.value;
        }
        const auto error = thrownError<JsonReadError>([&] { (void)WorkspaceCameraRequest::fromJson(json); });
        if (c.error) {
            ASSERT_TRUE(error) << c.key << " " << c.value.dump();
            EXPECT_EQ(error->kind, *c.error) << c.key;
            EXPECT_EQ(error->key, c.key);
        } else {
            EXPECT_FALSE(error) << c.key << " " << error->what();
        }
    }
}

TEST(WorkspaceCameraFrames, TheFirstWrongKeyInTableOrderIsNamed) {
    Json json = testing::cameraRequest().toJson();
    json["source_kind"] = 1;
    json["request_id"] = 1;
    json["target_fps"] = "30";
    // Inserted in reverse, read in table order.
    EXPECT_EQ(decodeError<WorkspaceCameraRequest>(platform::writeJson(json))->key, "request_id");
    json.erase("type");
    EXPECT_EQ(decodeError<WorkspaceCameraRequest>(platform::writeJson(json))->key, "type");
}

TEST(CameraStreamMessages, RoundTripWithAndWithoutTheRectangle) {
    auto packet = testing::streamPacket();
    Json json = packet.toJson();
    EXPECT_FALSE(json.contains("content_rect"));
    EXPECT_EQ(CameraStreamPacket::fromJson(json), packet);
    json["content_rect"] = nullptr;
    EXPECT_EQ(CameraStreamPacket::fromJson(json), packet);

    packet.contentRect = CameraContentRect{1, 2, 3, 4, 45};
    json = packet.toJson();
    EXPECT_EQ(json.begin().key(), "content_rect"); // written first
    EXPECT_EQ(json["content_rect"]["hardware_rotation_degrees"], 45);
    EXPECT_EQ(CameraStreamPacket::fromJson(json), packet);

    packet.contentRect->hardwareRotationDegrees.reset();
    json = packet.toJson();
    EXPECT_FALSE(json["content_rect"].contains("hardware_rotation_degrees"));
    EXPECT_EQ(CameraStreamPacket::fromJson(json), packet);

    EXPECT_EQ(CameraStreamStart::fromJson(testing::streamStart().toJson()), testing::streamStart());
    EXPECT_EQ(CameraStreamHeartbeat::fromJson(testing::streamHeartbeat(4).toJson()),
              testing::streamHeartbeat(4));
    EXPECT_EQ(CameraStreamStop::fromJson(testing::streamStop().toJson()), testing::streamStop());
}

TEST(CameraStreamMessages, DecodingRefusesWrongTypesAndRangesOnly) {
    Json packet = testing::streamPacket().toJson();
    packet["sequence"] = -1;
    EXPECT_EQ(thrownError<JsonReadError>([&] { (void)CameraStreamPacket::fromJson(packet); })->kind,
              JsonReadError::Case::outOfRange);
    packet["sequence"] = 0;
    EXPECT_EQ(CameraStreamPacket::fromJson(packet).sequence, 0u); // refused later by the contract
    packet["sequence"] = 18446744073709551615u;
    EXPECT_EQ(CameraStreamPacket::fromJson(packet).sequence, 18446744073709551615u);

    // The rectangle is read first: a broken one is named before a broken head.
    packet["content_rect"] = Json{{"x", 0}, {"y", 0}, {"width", 10}};
    packet["type"] = 7;
    EXPECT_EQ(thrownError<JsonReadError>([&] { (void)CameraStreamPacket::fromJson(packet); })->key,
              "content_rect.height");
    packet["content_rect"] = "whole";
    EXPECT_EQ(thrownError<JsonReadError>([&] { (void)CameraStreamPacket::fromJson(packet); })->key,
              "content_rect");

    Json heartbeat = testing::streamHeartbeat().toJson();
    heartbeat["last_sequence"] = -1;
    EXPECT_TRUE(thrownError<JsonReadError>([&] { (void)CameraStreamHeartbeat::fromJson(heartbeat); }));

    Json start = testing::streamStart().toJson();
    start["media_port"] = 48228;
    EXPECT_EQ(CameraStreamStart::fromJson(start).mediaPort, 48228); // refused later by the contract
    start["source_kind"] = "Camera";
    EXPECT_EQ(thrownError<JsonReadError>([&] { (void)CameraStreamStart::fromJson(start); })->kind,
              JsonReadError::Case::unknownValue);
}

TEST(CameraHardwareRotation, KeepsQuarterTurnsAndGuessesTheRestFromTheShape) {
    struct Case {
        std::int64_t width, height;
        std::optional<std::int64_t> angle;
        std::int64_t expected;
    };
    for (const Case& c : {Case{1920, 1080, 180, 180}, Case{1080, 1920, 90, 90}, Case{1080, 1920, 0, 0},
                          Case{1920, 1080, std::nullopt, 270}, Case{1080, 1920, std::nullopt, 0},
                          Case{1000, 1000, std::nullopt, 0}, Case{1920, 1080, 360, 270},
                          Case{1920, 1080, -90, 270}, Case{1920, 1080, 45, 270}, Case{1080, 1920, 45, 0}}) {
        EXPECT_EQ(CameraHardwareRotation::resolve(c.width, c.height, c.angle), c.expected)
            << c.width << "x" << c.height << " " << c.angle.value_or(-1);
    }
}

TEST(CameraScreenSampleOrientation, MapsTheTurnedExifValues) {
    EXPECT_EQ(CameraScreenSampleOrientation::clockwiseDegrees(3), 180);
    EXPECT_EQ(CameraScreenSampleOrientation::clockwiseDegrees(6), 270);
    EXPECT_EQ(CameraScreenSampleOrientation::clockwiseDegrees(8), 90);
    for (std::optional<int> other : {std::optional<int>(), std::optional<int>(1), std::optional<int>(2),
                                     std::optional<int>(4), std::optional<int>(5), std::optional<int>(7),
                                     std::optional<int>(0), std::optional<int>(9), std::optional<int>(-3)}) {
        EXPECT_EQ(CameraScreenSampleOrientation::clockwiseDegrees(other), 0) << other.value_or(-100);
    }
}

} // namespace
} // namespace camera_wire_frames_tests
} // namespace quandrel
