#include "WorkspaceTests/FeatureWireTestSupport.hpp"

#include "Core/SecureChannelV1/SecureChannelV1ControlTransport.hpp"
#include "Workspace/Connectivity/Reception/WorkspaceWireContracts+Validator.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace workspace_wire_validator_tests {
namespace {

using namespace quandrel;
namespace W = WorkspaceWireValidator;
using platform::Json;
using quandrel::testing::activeWorkspace;
using quandrel::testing::ownerFor;
using WireError = WorkspaceWireError;

namespace {

Bytes wire(const Json& json) {
    return bytesOf(platform::writeJson(json, platform::JsonWriteOptions::wire()));
}

WireError wireErrorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const WireError& error) {
        return error;
    } catch (const std::exception& other) {
        ADD_FAILURE() << "another error: " << other.what();
        return WireError::malformed("<another error>");
    }
    ADD_FAILURE() << "nothing thrown";
    return WireError::malformed("<nothing thrown>");
}

WireError malformed(std::string_view text) {
    return WireError::malformed(std::string(text));
}
WireError stale(std::string_view text) {
    return WireError::stale(std::string(text));
}

const WorkspaceEndpointContract& listenerEndpoint() {
    static const WorkspaceEndpointContract endpoint(
        "mac-host", "bridge_session", "bridge-session://10.0.0.2:48225", "tcp.length-prefixed-json",
        {"workspace.host", "clipboard.send", "file.receive"});
    return endpoint;
}

WorkspaceRequestFrame request() {
    return WorkspaceRequestFrame(
        "request-1", "mac-host", "phone-client", "Phone", "ipados", "binding-key", std::nullopt,
        "bridge_session", "bridge-session://10.0.0.2:48225", "tcp.length-prefixed-json",
        listenerEndpoint().capabilities(), {"workspace.client"}, std::nullopt, std::nullopt);
}

WorkspaceLease lease() {
    return WorkspaceLease{"mac-host",         "phone-client", "request-1",
                             listenerEndpoint(), "workspace-1",  "connection-1"};
}

WorkspaceStateFrame state(std::string word, bool requiresPairing = false,
                                    std::optional<std::string> challenge = std::nullopt,
                                    std::optional<std::int64_t> expiry = std::nullopt) {
    return WorkspaceStateFrame("request-1", "mac-host", "phone-client", std::move(word),
                                         requiresPairing, std::move(challenge), expiry, std::nullopt,
                                         "workspace-1", "connection-1", "Message.");
}

DesktopWorkspaceSnapshot pairingWorkspace() {
    auto snapshot = activeWorkspace();
    snapshot.status = DesktopWorkspaceStatus::awaitingClientConfirmation;
    snapshot.pairingChallenge = "042042";
    return snapshot;
}

} // namespace

TEST(WorkspaceWireValidator, DecodeWithoutWorkspaceKnowsNoFeatures) {
    EXPECT_EQ(wireErrorOf([] { W::decode(bytesOf("[]")); }), malformed(W::typeRequiredText));
    EXPECT_EQ(wireErrorOf([] { W::decode(bytesOf("{\"type\":5}")); }), malformed(W::typeRequiredText));
    EXPECT_EQ(wireErrorOf([] { W::decode(bytesOf("{\"type\":null}")); }), malformed(W::typeRequiredText));
    EXPECT_EQ(wireErrorOf([] { W::decode(bytesOf("{\"type\":\"Workspace.Request\"}")); }),
              malformed(W::unsupportedTypeText));
    EXPECT_EQ(wireErrorOf([] { W::decode(bytesOf("{\"type\":\"workspace.clipboard.decision\"}")); }),
              malformed(W::featureNeedsWorkspaceText));
    EXPECT_THROW(W::decode(bytesOf("{\"type\":")), platform::JsonReadError);
    EXPECT_THROW(W::decode(bytesOf("7")), platform::JsonReadError);

    // A decoder's refusal is not a validator text.
    Json missing = request().toJson();
    missing.erase("client_capabilities");
    EXPECT_THROW(W::decode(wire(missing)), platform::JsonReadError);

    const auto decoded = W::decode(wire(request().toJson()));
    ASSERT_TRUE(std::holds_alternative<WorkspaceRequestFrame>(decoded));
    EXPECT_EQ(std::get<WorkspaceRequestFrame>(decoded), request());
}

TEST(WorkspaceWireValidator, DecodeWithWorkspaceHandsFeaturesOn) {
    const Json decision = ClipboardDecisionFrame(ownerFor(), false, "No.", std::nullopt).toJson();
    const auto decoded = W::decode(wire(decision), activeWorkspace());
    ASSERT_TRUE(std::holds_alternative<FeatureFrame>(decoded));
    EXPECT_TRUE(
        std::holds_alternative<ClipboardDecisionFrame>(std::get<FeatureFrame>(decoded)));

    // The feature validator's refusal passes through unchanged.
    auto recovering = activeWorkspace();
    recovering.status = DesktopWorkspaceStatus::recovering;
    EXPECT_EQ(wireErrorOf([&] { W::decode(wire(decision), recovering); }),
              stale(FeatureWireValidator::notOwnedText));

    // Session frames still decode; what is not an object is the metadata reader's refusal.
    EXPECT_TRUE(std::holds_alternative<WorkspaceRequestFrame>(
        W::decode(wire(request().toJson()), activeWorkspace())));
    EXPECT_EQ(wireErrorOf([] { W::decode(bytesOf("{\"type\":5}"), activeWorkspace()); }),
              malformed(W::typeRequiredText));
    try {
        W::decode(bytesOf("[]"), activeWorkspace());
        ADD_FAILURE() << "array decoded";
    } catch (const SecureChannelV1TransportFailure& failure) {
        EXPECT_EQ(failure.kind, SecureChannelV1TransportFailure::Case::invalidFrame);
    }

    // A binary packet is no JSON for the session decoder.
    const Bytes raw = bytesOf("abc");
    const Bytes packet = FileChunkFrame(ownerFor("file-1"), 0, 0, 0, 1, raw).binaryPacket();
    EXPECT_THROW(W::decode(packet), platform::JsonReadError);
    EXPECT_TRUE(std::holds_alternative<FeatureFrame>(W::decode(packet, activeWorkspace())));
}

TEST(WorkspaceWireValidator, DecodesTheNeighbourKindsByType) {
    const Json screenState = {{"type", "workspace.screen.state"},
                              {"protocol_version", "0.1"},
                              {"request_id", "r"},
                              {"host_device_id", "h"},
                              {"client_device_id", "c"},
                              {"session_id", "s"},
                              {"connection_instance_id", "i"},
                              {"screen_operation_id", "screen:1"},
                              {"stream_id", "stream-1"},
                              {"state", "active"},
                              {"message", "Rendering."}};
    EXPECT_TRUE(std::holds_alternative<ScreenStateFrame>(W::decode(wire(screenState))));
    Json noStream = screenState;
    noStream.erase("stream_id");
    EXPECT_THROW(W::decode(wire(noStream)), platform::JsonReadError);

    const Json decision = {{"type", "workspace.camera.decision"},
                           {"protocol_version", "0.1"},
                           {"request_id", "r"},
                           {"host_device_id", "h"},
                           {"client_device_id", "c"},
                           {"session_id", "s"},
                           {"connection_instance_id", "i"},
                           {"camera_operation_id", "camera-1"},
                           {"allowed", false},
                           {"camera_stream_id", nullptr},
                           {"reason", "denied"},
                           {"decided_at_ns", 5}};
    const auto decoded = W::decode(wire(decision));
    ASSERT_TRUE(std::holds_alternative<WorkspaceCameraDecision>(decoded));
    EXPECT_FALSE(std::get<WorkspaceCameraDecision>(decoded).cameraStreamId.has_value());
    EXPECT_FALSE(std::get<WorkspaceCameraDecision>(decoded).toJson().contains("camera_stream_id"));
}

TEST(WorkspaceWireValidator, RequestMustMatchTheAdvertisedEndpoint) {
    using Change = std::function<void(WorkspaceRequestFrame&)>;
    const std::vector<std::pair<const char*, Change>> unusableNames = {
        {"display name of 129 bytes", [](auto& r) { r.clientDisplayName = std::string(129, 'n'); }},
        {"empty display name", [](auto& r) { r.clientDisplayName = ""; }},
        {"display name not UTF-8", [](auto& r) { r.clientDisplayName = "Phone\xff"; }},
        // The name is checked first: its owner can mend it.
        {"display name and key out of bounds",
         [](auto& r) {
             r.clientDisplayName = std::string(129, 'n');
             r.clientBindingKey = std::string(65, 'k');
         }},
    };
    for (const auto& [name, change] : unusableNames) {
        auto frame = request();
        change(frame);
        EXPECT_EQ(wireErrorOf([&] { W::validateRequestFields(frame); }), malformed(W::displayNameText))
            << name;
    }
    const std::vector<std::pair<const char*, Change>> failing = {
        {"binding key of 65 bytes", [](auto& r) { r.clientBindingKey = std::string(65, 'k'); }},
        {"expected host key of 65 bytes", [](auto& r) { r.expectedHostBindingKey = std::string(65, 'k'); }},
        {"device id of 257 bytes", [](auto& r) { r.clientDeviceID = std::string(257, 'd'); }},
        {"empty device id", [](auto& r) { r.clientDeviceID = ""; }},
    };
    for (const auto& [name, change] : failing) {
        auto frame = request();
        change(frame);
        EXPECT_EQ(wireErrorOf([&] { W::validateRequestFields(frame); }), malformed(W::requestFieldsText))
            << name;
    }
    // What a name draws is the presentation's business: hidden, direction and blank
    // characters do not make a request unusable.
    for (const char* name : {"Phone\nHost approved", "Phone\u0085", "Phone\u202Egpj.exe", "\u2067Phone",
                             "Pho\u200Bne", "Phone\u200E", "Phone\U000E0041", "\uFFF9Phone\uFFFB",
                             "\u200B\u2060\uFEFF", "   ", "\u2800", "\u3164"}) {
        auto frame = request();
        frame.clientDisplayName = name;
        EXPECT_NO_THROW(W::validateRequestFields(frame)) << name;
        EXPECT_NO_THROW(W::validateRequest(frame, "mac-host", listenerEndpoint())) << name;
    }
    auto fitting = request();
    fitting.clientDisplayName = std::string(126, 'n') + "\u00e9"; // 128 bytes, accented
    fitting.clientBindingKey = std::string(64, 'k');
    fitting.clientDeviceID = std::string(256, 'd');
    EXPECT_NO_THROW(W::validateRequestFields(fitting));
    fitting.clientDisplayName = "Anna \U0001F468\u200D\U0001F469\u200D\U0001F467"; // a joiner inside an emoji
    EXPECT_NO_THROW(W::validateRequestFields(fitting));
}

// Each part of a request that must match this listener's advertised endpoint, on
// its own: a request wrong in any one way is refused with the endpoint text.
TEST(WorkspaceWireValidator, EveryEndpointMismatchIsRefused) {
    using Change = std::function<void(WorkspaceRequestFrame&)>;
    static const WorkspaceEndpointContract otherHost(
        "mac-other", "bridge_session", "bridge-session://10.0.0.2:48225", "tcp.length-prefixed-json",
        {"workspace.host", "clipboard.send", "file.receive"});
    static const WorkspaceEndpointContract notAHost(
        "mac-host", "bridge_session", "bridge-session://10.0.0.2:48225", "tcp.length-prefixed-json",
        {"clipboard.send", "file.receive"});
    struct Case {
        const char* reason;
        Change change;
        const WorkspaceEndpointContract* listener = &listenerEndpoint();
    };
    const std::vector<Case> cases = {
        {"an invitation token one character short", [](auto& r) { r.qrInvitation = std::string(21, 'a'); }},
        {"an invitation token with a character outside its alphabet",
         [](auto& r) { r.qrInvitation = std::string(21, 'a') + "+"; }},
        {"a request id of blanks only", [](auto& r) { r.requestID = " \t "; }},
        {"a binding key of blanks only", [](auto& r) { r.clientBindingKey = "  "; }},
        {"a client that claims to be this host", [](auto& r) { r.clientDeviceID = "mac-host"; }},
        {"a request for another host", [](auto& r) { r.hostDeviceID = "mac-other"; }},
        {"a listener that advertises another host", [](auto&) {}, &otherHost},
        {"another endpoint kind", [](auto& r) { r.endpointKind = "bridge_relay"; }},
        {"another session target", [](auto& r) { r.sessionTarget = "bridge-session://10.0.0.2:48226"; }},
        {"another framing", [](auto& r) { r.framing = "tcp.newline-json"; }},
        {"an advertised capability left out",
         [](auto& r) { r.endpointCapabilities = {"clipboard.send", "workspace.host"}; }},
        {"a listener that does not host workspaces",
         [](auto& r) { r.endpointCapabilities = notAHost.capabilities(); }, &notAHost},
        {"a client without the workspace client capability", [](auto& r) { r.clientCapabilities = {"clipboard"}; }},
        {"a client platform outside the known ones", [](auto& r) { r.clientPlatform = "linux"; }},
    };
    ASSERT_NO_THROW(W::validateRequest(request(), "mac-host", listenerEndpoint()));
    for (const auto& c : cases) {
        auto frame = request();
        c.change(frame);
        EXPECT_EQ(wireErrorOf([&] { W::validateRequest(frame, "mac-host", *c.listener); }),
                  malformed(W::requestEndpointText))
            << c.reason;
    }
    // A valid invitation token is accepted.
    auto invited = request();
    invited.qrInvitation = "Ab-_0123456789abcdefgh";
    EXPECT_NO_THROW(W::validateRequest(invited, "mac-host", listenerEndpoint()));
}

TEST(WorkspaceWireValidator, StateChecksOwnerWordPairingAndSession) {
    struct Row {
        const char* name;
        WorkspaceStateFrame frame;
        std::optional<WireError> error;
    };
    auto otherRequest = state("not-a-state");
    otherRequest.requestID = "request-2";
    auto blankSession = state("active");
    blankSession.sessionID = "  ";
    auto noConnection = state("allowed");
    noConnection.connectionInstanceID.reset();
    auto otherEnd = state("ended");
    otherEnd.connectionInstanceID = "connection-2";
    const std::vector<Row> rows = {
        {"other request before the word", otherRequest, stale(W::stateOtherRequestText)},
        {"unknown word", state("Pending"), malformed(W::stateUnsupportedText)},
        {"five digits", state("pending", true, "12345", 1), malformed(W::pairingStateText)},
        {"seven digits", state("pending", true, "1234567", 1), malformed(W::pairingStateText)},
        {"non-digit", state("allowed", true, "12a456", 1), malformed(W::pairingStateText)},
        {"no expiry", state("pending", true, "123456"), malformed(W::pairingStateText)},
        {"valid pairing", state("pending", true, "123456", 1), std::nullopt},
        {"pending without pairing", state("pending"), std::nullopt},
        {"busy with pairing", state("busy", true), std::nullopt},
        {"blank session", blankSession, malformed(W::ownedStateText)},
        {"no connection", noConnection, malformed(W::ownedStateText)},
        {"ended of another connection", otherEnd, stale(W::endStateOwnerText)},
        {"ended exactly", state("ended"), std::nullopt},
    };
    for (const auto& row : rows) {
        if (row.error) {
            EXPECT_EQ(wireErrorOf([&] { W::validateState(row.frame, lease()); }), *row.error) << row.name;
        } else {
            EXPECT_NO_THROW(W::validateState(row.frame, lease())) << row.name;
        }
    }

    auto noSessionLease = lease();
    noSessionLease.sessionID.reset();
    EXPECT_EQ(wireErrorOf([&] { W::validateState(state("ended"), noSessionLease); }),
              stale(W::endStateOwnerText));
}

TEST(WorkspaceWireValidator, ConfirmAndCancelBelongToTheCurrentRequest) {
    const auto confirm = [](std::string challenge, bool confirmed) {
        return WorkspaceConfirmFrame("request-1", "mac-host", "phone-client", std::move(challenge),
                                               confirmed);
    };
    EXPECT_NO_THROW(W::validateConfirm(confirm("042042", true), pairingWorkspace()));
    EXPECT_EQ(wireErrorOf([&] { W::validateConfirm(confirm("042042", false), pairingWorkspace()); }),
              stale(W::confirmText));
    EXPECT_EQ(wireErrorOf([&] { W::validateConfirm(confirm("042043", true), pairingWorkspace()); }),
              stale(W::confirmText));
    EXPECT_EQ(wireErrorOf([&] { W::validateConfirm(confirm("042042", true), activeWorkspace()); }),
              stale(W::confirmText)); // no challenge held

    WorkspaceCancelFrame cancel("request-1", "mac-host", "phone-client");
    EXPECT_NO_THROW(W::validateCancel(cancel, pairingWorkspace()));
    cancel.clientDeviceID = "phone-other";
    EXPECT_EQ(wireErrorOf([&] { W::validateCancel(cancel, pairingWorkspace()); }), stale(W::cancelText));
    EXPECT_EQ(wireErrorOf([&] {
                  W::validateCancel(
                      WorkspaceCancelFrame("request-1", "mac-host", "phone-client"),
                      DesktopWorkspaceSnapshot::idle("mac-host", 0, WorkspaceOutcome::none));
              }),
              stale(W::cancelText));
}

TEST(WorkspaceWireValidator, EndNamesTheConnectionAndAParticipant) {
    const auto end = [](std::string connection, std::string endedBy) {
        return WorkspaceEndFrame("workspace-1", std::move(connection), std::move(endedBy));
    };
    EXPECT_NO_THROW(W::validateEnd(end("connection-1", "mac-host"), activeWorkspace()));
    EXPECT_NO_THROW(W::validateEnd(end("connection-1", "phone-client"), activeWorkspace()));
    EXPECT_EQ(wireErrorOf([&] { W::validateEnd(end("connection-1", "tablet-third"), activeWorkspace()); }),
              stale(W::endText));
    EXPECT_EQ(wireErrorOf([&] { W::validateEnd(end("connection-0", "mac-host"), activeWorkspace()); }),
              stale(W::endText));
}

TEST(WorkspaceWireValidator, KeepAliveOnlyForTheExactActiveConnection) {
    const auto keepAlive = [](std::int64_t sentAt) {
        return WorkspaceKeepAliveFrame("request-1", "mac-host", "phone-client", "workspace-1",
                                                 "connection-1", sentAt);
    };
    EXPECT_NO_THROW(W::validateKeepAlive(keepAlive(1), activeWorkspace()));
    EXPECT_EQ(wireErrorOf([&] { W::validateKeepAlive(keepAlive(0), activeWorkspace()); }),
              stale(W::keepAliveText));
    EXPECT_EQ(wireErrorOf([&] { W::validateKeepAlive(keepAlive(-5), activeWorkspace()); }),
              stale(W::keepAliveText));
    auto recovering = activeWorkspace();
    recovering.status = DesktopWorkspaceStatus::recovering;
    EXPECT_EQ(wireErrorOf([&] { W::validateKeepAlive(keepAlive(1), recovering); }), stale(W::keepAliveText));
    auto other = keepAlive(1);
    other.connectionInstanceID = "connection-0";
    EXPECT_EQ(wireErrorOf([&] { W::validateKeepAlive(other, activeWorkspace()); }), stale(W::keepAliveText));
    other = keepAlive(1);
    other.protocolVersion = "0.2";
    EXPECT_EQ(wireErrorOf([&] { W::validateKeepAlive(other, activeWorkspace()); }),
              malformed(W::typeOrVersionText));
}

} // namespace
} // namespace workspace_wire_validator_tests
