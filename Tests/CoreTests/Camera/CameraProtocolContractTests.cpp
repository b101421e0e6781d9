#include "Core/Camera/CameraProtocolContract.hpp"
#include "CoreTests/Camera/CameraTestSupport.hpp"
#include "TestSupport/ThrownError.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <variant>

namespace quandrel {
namespace camera_protocol_contract_tests {
namespace {

using E = CameraProtocolError::Case;
using Frame = std::variant<WorkspaceCameraRequest, WorkspaceCameraDecision, WorkspaceCameraState,
                           WorkspaceCameraCommand, CameraStreamStart, CameraStreamPacket,
                           CameraStreamHeartbeat, CameraStreamStop>;

std::optional<E> verdict(const Frame& frame) {
    const auto error = testing::thrownError<CameraProtocolError>(
        [&] { std::visit([](const auto& f) { CameraProtocolContract::validate(f); }, frame); });
    return error ? std::optional<E>(error->kind) : std::nullopt;
}

template <class T> Frame with(T value, const std::function<void(T&)>& change) {
    change(value);
    return value;
}

struct Case {
    const char* name;
    Frame frame;
    std::optional<E> expected;
};

TEST(CameraProtocolContract, ReportsTheFirstFailingCheckOfEachFrame) {
    using namespace testing;
    using R = WorkspaceCameraRequest;
    using D = WorkspaceCameraDecision;
    using S = WorkspaceCameraState;
    using C = WorkspaceCameraCommand;
    using St = CameraStreamStart;
    using P = CameraStreamPacket;
    using H = CameraStreamHeartbeat;
    using Sp = CameraStreamStop;
    const std::string upper(64, 'A');
    const Case cases[] = {
        {"request ok", cameraRequest(), std::nullopt},
        {"request 1280x720",
         with<R>(cameraRequest(), [](R& r) { r.requestedWidth = 1280, r.requestedHeight = 720; }),
         std::nullopt},
        {"request same host and client",
         with<R>(cameraRequest(), [](R& r) { r.hostDeviceId = r.clientDeviceId = "a"; }), E::invalidOwner},
        {"request empty session", with<R>(cameraRequest(), [](R& r) { r.sessionId.clear(); }),
         E::invalidOwner},
        {"request spaces are not empty", with<R>(cameraRequest(), [](R& r) { r.sessionId = " "; }),
         std::nullopt},
        {"request empty id before wrong type",
         with<R>(cameraRequest(), [](R& r) { r.requestId.clear(), r.type = "workspace.camera.state"; }),
         E::invalidOwner},
        {"request wrong type", with<R>(cameraRequest(), [](R& r) { r.type = "workspace.camera.state"; }),
         E::invalidType},
        {"request version", with<R>(cameraRequest(), [](R& r) { r.protocolVersion = "0.2"; }),
         E::invalidType},
        {"request host as source", with<R>(cameraRequest(), [](R& r) { r.sourceDeviceId = r.hostDeviceId; }),
         E::invalidType},
        {"request receiver", with<R>(cameraRequest(), [](R& r) { r.receiverDeviceId = "other"; }),
         E::invalidType},
        {"request 1920x720", with<R>(cameraRequest(), [](R& r) { r.requestedHeight = 720; }),
         E::unsupportedMedia},
        {"request 1280x1080", with<R>(cameraRequest(), [](R& r) { r.requestedWidth = 1280; }),
         E::unsupportedMedia},
        {"request 25 fps", with<R>(cameraRequest(), [](R& r) { r.targetFPS = 25; }), E::unsupportedMedia},
        {"request codec", with<R>(cameraRequest(), [](R& r) { r.videoCodec = "video/hevc"; }),
         E::unsupportedMedia},
        {"request audio", with<R>(cameraRequest(), [](R& r) { r.audioIncluded = true; }),
         E::unsupportedMedia},
        {"request time -1", with<R>(cameraRequest(), [](R& r) { r.requestedAtNs = -1; }),
         E::unsupportedMedia},
        {"request time 0", with<R>(cameraRequest(), [](R& r) { r.requestedAtNs = 0; }), std::nullopt},

        {"decision ok", cameraDecision(), std::nullopt},
        {"decision allowed empty stream", with<D>(cameraDecision(), [](D& d) { d.cameraStreamId = ""; }),
         E::invalidLifecycle},
        {"decision denied no stream",
         with<D>(cameraDecision(),
                 [](D& d) { d.allowed = false, d.reason = "denied", d.cameraStreamId = ""; }),
         std::nullopt},
        {"decision denied with stream",
         with<D>(cameraDecision(), [](D& d) { d.allowed = false, d.reason = "denied"; }),
         E::invalidLifecycle},
        {"decision allowed busy", with<D>(cameraDecision(), [](D& d) { d.reason = "busy"; }),
         E::invalidLifecycle},
        {"decision Allowed", with<D>(cameraDecision(), [](D& d) { d.reason = "Allowed"; }),
         E::invalidLifecycle},
        {"decision time", with<D>(cameraDecision(), [](D& d) { d.decidedAtNs = -1; }), E::invalidLifecycle},
        {"decision type", with<D>(cameraDecision(), [](D& d) { d.type = "x"; }), E::invalidType},

        {"state stopped no stream",
         with<S>(cameraState(), [](S& s) { s.state = "stopped", s.cameraStreamId.reset(); }), std::nullopt},
        {"state active no stream", with<S>(cameraState(), [](S& s) { s.cameraStreamId.reset(); }),
         E::invalidLifecycle},
        {"state requested with stream", with<S>(cameraState(), [](S& s) { s.state = "requested"; }),
         E::invalidLifecycle},
        {"state empty reason", with<S>(cameraState(), [](S& s) { s.reason.clear(); }), E::invalidLifecycle},
        {"state unknown", with<S>(cameraState(), [](S& s) { s.state = "running"; }), E::invalidLifecycle},

        {"command ok", cameraCommand(), std::nullopt},
        {"command wrong type", with<C>(cameraCommand(), [](C& c) { c.type = "workspace.camera.state"; }),
         E::invalidLifecycle},
        {"command version", with<C>(cameraCommand(), [](C& c) { c.protocolVersion = "1"; }),
         E::invalidLifecycle},
        {"command empty stream", with<C>(cameraCommand(), [](C& c) { c.cameraStreamId.clear(); }),
         E::invalidLifecycle},
        {"command unknown", with<C>(cameraCommand(), [](C& c) { c.command = "Stop"; }), E::invalidLifecycle},

        {"start ok", streamStart(), std::nullopt},
        {"start empty stream", with<St>(streamStart(), [](St& s) { s.cameraStreamId.clear(); }),
         E::invalidType},
        {"start timescale 1", with<St>(streamStart(), [](St& s) { s.timescale = 1; }), std::nullopt},
        {"start timescale 0", with<St>(streamStart(), [](St& s) { s.timescale = 0; }), E::unsupportedMedia},
        {"start timescale -1", with<St>(streamStart(), [](St& s) { s.timescale = -1; }), E::unsupportedMedia},
        {"start port 48228", with<St>(streamStart(), [](St& s) { s.mediaPort = 48228; }),
         E::unsupportedMedia},
        {"start transport", with<St>(streamStart(), [](St& s) { s.transport = "tcp"; }), E::unsupportedMedia},
        {"start time", with<St>(streamStart(), [](St& s) { s.startedAtNs = -1; }), E::unsupportedMedia},

        {"packet ok", streamPacket(), std::nullopt},
        {"packet upper-case digest", with<P>(streamPacket(), [&](P& p) { p.sha256 = upper; }), std::nullopt},
        {"packet empty stream", with<P>(streamPacket(), [](P& p) { p.cameraStreamId.clear(); }),
         E::invalidOwner},
        {"packet sequence 0", with<P>(streamPacket(), [](P& p) { p.sequence = 0; }), E::unsupportedMedia},
        {"packet duration 0", with<P>(streamPacket(), [](P& p) { p.durationNs = 0; }), E::unsupportedMedia},
        {"packet 1,000,000 bytes", with<P>(streamPacket(), [](P& p) { p.byteLength = 1'000'000; }),
         std::nullopt},
        {"packet 1,000,001 bytes", with<P>(streamPacket(), [](P& p) { p.byteLength = 1'000'001; }),
         E::unsupportedMedia},
        {"packet 0 bytes", with<P>(streamPacket(), [](P& p) { p.byteLength = 0; }), E::unsupportedMedia},
        {"packet 63 digits", with<P>(streamPacket(), [](P& p) { p.sha256.pop_back(); }), E::unsupportedMedia},
        {"packet 65 digits", with<P>(streamPacket(), [](P& p) { p.sha256 += "a"; }), E::unsupportedMedia},
        {"packet g", with<P>(streamPacket(), [](P& p) { p.sha256[10] = 'g'; }), E::unsupportedMedia},
        {"packet space", with<P>(streamPacket(), [](P& p) { p.sha256[0] = ' '; }), E::unsupportedMedia},
        // A full-width digit is three bytes: keep 64 bytes so only the character test can refuse it.
        {"packet non-ASCII digit",
         with<P>(streamPacket(), [](P& p) { p.sha256.replace(0, 3, "\xEF\xBC\x91"); }), E::unsupportedMedia},

        {"heartbeat ok", streamHeartbeat(9), std::nullopt},
        {"heartbeat time -1", with<H>(streamHeartbeat(3), [](H& h) { h.timestampNs = -1; }),
         E::invalidLifecycle},
        {"heartbeat empty stream", with<H>(streamHeartbeat(), [](H& h) { h.cameraStreamId.clear(); }),
         E::invalidOwner},
        {"stop paused", streamStop("paused"), std::nullopt},
        {"stop stopped", streamStop("stopped"), E::invalidLifecycle},
        {"stop empty stream", with<Sp>(streamStop(), [](Sp& s) { s.cameraStreamId.clear(); }),
         E::invalidOwner},
        {"stop type", with<Sp>(streamStop(), [](Sp& s) { s.type = "camera.stream.start"; }), E::invalidType},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(verdict(c.frame), c.expected) << c.name;
    }
}

TEST(CameraProtocolContract, ComparesTextByCanonicalEquivalence) {
    // A composed and a decomposed accent are one identifier.
    auto request = testing::cameraRequest();
    request.clientDeviceId = "t\xC3\xA9l\xC3\xA9phone";
    request.sourceDeviceId = "te\xCC\x81le\xCC\x81phone";
    EXPECT_EQ(verdict(request), std::nullopt);
    request.hostDeviceId = request.sourceDeviceId;
    request.receiverDeviceId = request.hostDeviceId;
    EXPECT_EQ(verdict(request), E::invalidOwner); // host and client are the same device
}

} // namespace
} // namespace camera_protocol_contract_tests
} // namespace quandrel
