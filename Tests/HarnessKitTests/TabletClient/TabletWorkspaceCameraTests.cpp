// The tablet client's camera requests: the gates before a request is built,
// the one request in force, and the source states it reports.

#include "HarnessKitTests/TabletClient/TabletWorkspaceClientTestSupport.hpp"

#include "Core/Camera/CameraProtocolContract.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace quandrel::tabletclienttest {
namespace tablet_workspace_camera_tests {
namespace {

using Access = TabletWorkspaceClientTestAccess;
using Kind = Event::Kind;

struct CameraClient {
    explicit CameraClient(std::vector<std::string> hostCapabilities = {"workspace.host",
                                                                       "camera.direct.receive.v1"},
                          std::vector<std::string> clientCapabilities = {"workspace.client",
                                                                         "camera.video.source"}) {
        auto endpoint = host.endpoint(host.connect(), std::move(hostCapabilities));
        TabletWorkspaceClient::Options options;
        options.clientCapabilities = std::move(clientCapabilities);
        client = TabletWorkspaceClient::make(std::move(endpoint), {"pad-1", "Pad", "key"}, options,
                                                  channel("pad-1", 0x11, SecureChannelV1Mode::off),
                                                  events.handler());
        Access::setActive(*client, "session-1", "connection-1");
    }
    std::string refusal(const std::function<void()>& operation) {
        try {
            operation();
            return "";
        } catch (const TabletWorkspaceError& error) {
            return error.kind == TabletWorkspaceError::Case::staleOwner ? "staleOwner" : error.text;
        } catch (const CameraProtocolError& error) {
            return std::string("camera: ") + error.what();
        }
    }
    void decide(const WorkspaceCameraRequest& request, bool allowed) {
        platform::Json json = {{"type", "workspace.camera.decision"},
                               {"protocol_version", "0.1"},
                               {"request_id", request.requestId},
                               {"host_device_id", request.hostDeviceId},
                               {"client_device_id", request.clientDeviceId},
                               {"session_id", request.sessionId},
                               {"connection_instance_id", request.connectionInstanceId},
                               {"camera_operation_id", request.cameraOperationId},
                               {"allowed", allowed},
                               {"reason", allowed ? "allowed" : "denied"},
                               {"decided_at_ns", 5}};
        if (allowed) {
            json["camera_stream_id"] = "camera-stream-1";
        }
        client->receivePayloadForTesting(bytesOf(json.dump()));
    }

    ScriptedHost host;
    EventLog events;
    std::shared_ptr<TabletWorkspaceClient> client;
};

const std::string gateText = "This exact Workspace cannot receive an iPhone or iPad Camera stream.";

TEST(TabletCameraRequests, GatesComeBeforeAnythingIsBuilt) {
    {
        CameraClient noReceiver({"workspace.host"});
        EXPECT_EQ(noReceiver.refusal(
                      [&] { noReceiver.client->requestCamera(1280, 720, 30, CameraSourceKind::camera); }),
                  gateText);
    }
    {
        CameraClient noSource({"workspace.host", "camera.virtual.receive"}, {"workspace.client"});
        EXPECT_EQ(noSource.refusal(
                      [&] { noSource.client->requestCamera(1280, 720, 30, CameraSourceKind::camera); }),
                  gateText);
    }
    CameraClient camera;
    Access::setCurrentScreen(*camera.client, TabletScreenOfferFrame());
    EXPECT_EQ(camera.refusal([&] { camera.client->requestCamera(1280, 720, 30, CameraSourceKind::camera); }),
              "staleOwner")
        << "a screen is being viewed";
    Access::setCurrentScreen(*camera.client, std::nullopt);
    const auto refused =
        camera.refusal([&] { camera.client->requestCamera(1920, 1080, 60, CameraSourceKind::camera); });
    EXPECT_TRUE(refused.starts_with("camera: ")) << refused;
    EXPECT_FALSE(camera.client->currentCameraOwner().has_value()) << "nothing recorded";
    EXPECT_TRUE(camera.host.frames().size() <= 1u) << "only the workspace request went out";
}

TEST(TabletCameraRequests, OneRequestInForceAndItsSourceStates) {
    CameraClient camera;
    ASSERT_TRUE(camera.events.wait(Kind::connectionReady).has_value());
    const auto request = camera.client->requestCamera(1280, 720, 30, CameraSourceKind::camera);
    EXPECT_EQ(request.cameraOperationId.size(), 43u);
    EXPECT_TRUE(request.cameraOperationId.starts_with("camera-"));
    EXPECT_EQ(request.sourceDeviceId, "pad-1");
    EXPECT_EQ(request.receiverDeviceId, "mac-host");
    ASSERT_TRUE(camera.host.waitForFrames(2));
    EXPECT_EQ(platform::parseJsonObject(camera.host.frames()[1]).at("type"), "workspace.camera.request");
    EXPECT_EQ(camera.refusal([&] { camera.client->requestCamera(1280, 720, 30, CameraSourceKind::camera); }),
              "staleOwner");

    camera.decide(request, true);
    ASSERT_TRUE(camera.events.wait(Kind::cameraDecision).has_value());
    EXPECT_EQ(camera.client->currentCameraOwner()->streamID, "camera-stream-1");
    EXPECT_EQ(camera.refusal(
                  [&] { camera.client->sendCameraState(request, "active", "on", "camera-stream-1", 1); }),
              "Unsupported Camera source state.");
    EXPECT_EQ(
        camera.refusal([&] { camera.client->sendCameraState(request, "paused", "", "camera-stream-1", 1); }),
        "Unsupported Camera source state.");
    EXPECT_EQ(camera.refusal(
                  [&] { camera.client->sendCameraState(request, "paused", "user", "camera-stream-9", 1); }),
              "staleOwner");
    auto other = request;
    other.cameraOperationId = "camera-other";
    EXPECT_EQ(
        camera.refusal([&] { camera.client->sendCameraState(other, "stopped", "user", std::nullopt, 1); }),
        "staleOwner");
    camera.client->sendCameraState(request, "paused", "user", "camera-stream-1", 2);
    camera.client->sendCameraState(request, "stopped", "user", "camera-stream-1", 3);
    EXPECT_FALSE(camera.client->currentCameraOwner().has_value());
    ASSERT_TRUE(camera.host.waitForFrames(4));
    const auto stopped = platform::parseJsonObject(camera.host.frames()[3]);
    EXPECT_EQ(stopped.at("state"), "stopped");
    EXPECT_FALSE(stopped.contains("camera_stream_id"));
    // With no request in force a terminal report still goes out.
    camera.client->sendCameraState(other, "failed", "source lost", std::nullopt, 4);
    EXPECT_TRUE(camera.host.waitForFrames(5));
    EXPECT_EQ(camera.events.count(Kind::closed), 0u);
}

// Two requests made at the same moment: one goes out, the other is refused, and
// the host's decision for the one sent is accepted.
TEST(TabletCameraRequests, RacingRequestsLeaveOneInForce) {
    for (int round = 0; round < 20; ++round) {
        CameraClient camera;
        ASSERT_TRUE(camera.events.wait(Kind::connectionReady).has_value());
        std::optional<WorkspaceCameraRequest> sent[2];
        std::string refused[2];
        std::thread racers[2];
        for (int index = 0; index < 2; ++index) {
            racers[index] = std::thread([&, index] {
                try {
                    sent[index] = camera.client->requestCamera(1280, 720, 30, CameraSourceKind::camera);
                } catch (const TabletWorkspaceError& error) {
                    refused[index] =
                        error.kind == TabletWorkspaceError::Case::staleOwner ? "staleOwner" : error.text;
                }
            });
        }
        racers[0].join();
        racers[1].join();
        ASSERT_EQ(int(sent[0].has_value()) + int(sent[1].has_value()), 1) << round;
        EXPECT_EQ(refused[sent[0] ? 1 : 0], "staleOwner") << round;
        const auto& request = sent[0] ? *sent[0] : *sent[1];
        ASSERT_TRUE(camera.host.waitForFrames(2));
        camera.decide(request, true);
        EXPECT_EQ(camera.events.count(Kind::cameraDecision), 1u) << round;
        EXPECT_EQ(camera.events.count(Kind::closed), 0u) << round;
        EXPECT_EQ(camera.host.frames().size(), 2u) << round;
    }
}

} // namespace
} // namespace tablet_workspace_camera_tests
} // namespace quandrel::tabletclienttest
