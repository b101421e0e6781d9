#include "Workspace/Workspace/WorkspaceWireContracts.hpp"

#include <gtest/gtest.h>

namespace workspace_wire_contracts_tests {
namespace {

using namespace quandrel;
using platform::Json;
using platform::JsonReadError;
using platform::JsonWriteOptions;

namespace {

WorkspaceRequestFrame bareRequest() {
    return WorkspaceRequestFrame(
        "request-1", "mac-host", "pc-client", "Office PC", "windows", "bind-c", std::nullopt,
        "bridge_session", "bridge-session://192.0.2.1:48225", "tcp.length-prefixed-json",
        {"workspace.host", "secure.channel.v1"}, {"workspace.client"}, std::nullopt, std::nullopt);
}

WorkspaceStateFrame pendingState() {
    return WorkspaceStateFrame("request-1", "mac-host", "pc-client", "pending", true, "012345",
                                         1'700'000'000'123, "bind-h", std::nullopt, std::nullopt,
                                         "Compare the same challenge on both devices.");
}

std::string wire(const Json& json) {
    return platform::writeJson(json, JsonWriteOptions::wire());
}

Json parsed(std::string_view text) {
    return platform::parseJsonObject(text);
}

} // namespace

TEST(WorkspaceRequestFrame, WritesPeerKeyOrderAndLeavesOutAbsentOptionals) {
    const auto frame = bareRequest();
    EXPECT_EQ(
        wire(frame.toJson()),
        R"({"type":"workspace.request","protocol_version":"0.1","request_id":"request-1",)"
        R"("host_device_id":"mac-host","client_device_id":"pc-client","client_display_name":"Office PC",)"
        R"("client_platform":"windows","client_binding_key":"bind-c","endpoint_kind":"bridge_session",)"
        R"("session_target":"bridge-session:\/\/192.0.2.1:48225","framing":"tcp.length-prefixed-json",)"
        R"("endpoint_capabilities":["workspace.host","secure.channel.v1"],)"
        R"("client_capabilities":["workspace.client"]})");
    EXPECT_EQ(WorkspaceRequestFrame::fromJson(parsed(wire(frame.toJson()))), frame);

    auto full = frame;
    full.expectedHostBindingKey = "bind-h";
    full.qrInvitation = "AAAAAAAAAAAAAAAAAAAAAA";
    full.journeyHint = WorkspaceEntryIntent::screenShare;
    const std::string text = wire(full.toJson());
    // The journey goes before the invitation token, unlike the field order.
    EXPECT_NE(
        text.find(R"("client_binding_key":"bind-c","expected_host_binding_key":"bind-h","endpoint_kind")"),
        std::string::npos);
    EXPECT_NE(text.find(R"("journey_hint":"screen_share","qr_invitation":"AAAAAAAAAAAAAAAAAAAAAA"})"),
              std::string::npos);
    EXPECT_EQ(WorkspaceRequestFrame::fromJson(parsed(text)), full);
}

TEST(WorkspaceRequestFrame, DecodingIgnoresUnknownKeysAndLeavesVersionToTheValidator) {
    Json json = bareRequest().toJson();
    json["recovery"] = {{"request_id", "r"}, {"session_id", "s"}, {"connection_instance_id", "c"}};
    json["protocol_version"] = "9.9";
    json["type"] = "something.else";
    json["journey_hint"] = "screen_share";
    json["qr_invitation"] = nullptr;
    const auto frame = WorkspaceRequestFrame::fromJson(json);
    EXPECT_EQ(frame.protocolVersion, "9.9");
    EXPECT_EQ(frame.type, "something.else");
    EXPECT_EQ(frame.journeyHint, WorkspaceEntryIntent::screenShare);
    EXPECT_EQ(frame.qrInvitation, std::nullopt);

    json["journey_hint"] = "photo_booth";
    EXPECT_THROW(WorkspaceRequestFrame::fromJson(json), WorkspaceEntryDecodingError);
    json["journey_hint"] = 3;
    EXPECT_THROW(WorkspaceRequestFrame::fromJson(json), JsonReadError);
    json["journey_hint"] = nullptr;
    EXPECT_EQ(WorkspaceRequestFrame::fromJson(json).journeyHint, std::nullopt);
}

TEST(WorkspaceStateFrame, NullChallengeEqualsMissingAndMessageCounts) {
    Json withNull = pendingState().toJson();
    withNull["challenge"] = nullptr;
    Json without = pendingState().toJson();
    without.erase("challenge");
    const auto a = WorkspaceStateFrame::fromJson(withNull);
    EXPECT_EQ(a, WorkspaceStateFrame::fromJson(without));
    EXPECT_EQ(a.challenge, std::nullopt);

    auto other = pendingState();
    other.message = "Host approval is required.";
    EXPECT_NE(other, pendingState());

    EXPECT_EQ(wire(pendingState().toJson()),
              R"({"type":"workspace.request.state","protocol_version":"0.1","request_id":"request-1",)"
              R"("host_device_id":"mac-host","client_device_id":"pc-client","state":"pending",)"
              R"("requires_pairing":true,"challenge":"012345","pairing_expires_at_unix_ms":1700000000123,)"
              R"("host_binding_key":"bind-h","message":"Compare the same challenge on both devices."})");

    const WorkspaceStateFrame active("request-1", "mac-host", "pc-client", "active", false,
                                               std::nullopt, std::nullopt, "bind-h", "workspace-1",
                                               "connection-1", "");
    EXPECT_EQ(WorkspaceStateFrame::fromJson(parsed(wire(active.toJson()))), active);
}

TEST(WorkspaceFrames, OtherFramesRoundTripWithTheirKeys) {
    const WorkspaceConfirmFrame confirm("request-1", "mac-host", "pc-client", "012345", true);
    EXPECT_EQ(
        wire(confirm.toJson()),
        R"({"type":"workspace.request.confirm","protocol_version":"0.1","request_id":"request-1",)"
        R"("host_device_id":"mac-host","client_device_id":"pc-client","challenge":"012345","confirmed":true})");
    EXPECT_EQ(WorkspaceConfirmFrame::fromJson(confirm.toJson()), confirm);

    const WorkspaceCancelFrame cancel("request-1", "mac-host", "pc-client");
    EXPECT_EQ(wire(cancel.toJson()), R"({"type":"workspace.request.cancel","protocol_version":"0.1",)"
                                     R"("request_id":"request-1","host_device_id":"mac-host",)"
                                     R"("client_device_id":"pc-client"})");
    EXPECT_EQ(WorkspaceCancelFrame::fromJson(cancel.toJson()), cancel);

    const WorkspaceEndFrame end("workspace-1", "connection-1", "mac-host");
    EXPECT_EQ(wire(end.toJson()), R"({"type":"workspace.session.end","protocol_version":"0.1",)"
                                  R"("session_id":"workspace-1","connection_instance_id":"connection-1",)"
                                  R"("ended_by_device_id":"mac-host"})");
    EXPECT_EQ(WorkspaceEndFrame::fromJson(end.toJson()), end);

    const WorkspaceKeepAliveFrame keepAlive("request-1", "mac-host", "pc-client", "workspace-1",
                                                      "connection-1", 1'700'000'000'000);
    EXPECT_EQ(wire(keepAlive.toJson()),
              R"({"type":"workspace.keepalive","protocol_version":"0.1","request_id":"request-1",)"
              R"("host_device_id":"mac-host","client_device_id":"pc-client","session_id":"workspace-1",)"
              R"("connection_instance_id":"connection-1","sent_at_unix_ms":1700000000000})");
    EXPECT_EQ(WorkspaceKeepAliveFrame::fromJson(keepAlive.toJson()), keepAlive);
}

// A quit's end names itself after the listed keys; a peer without the key reads a plain end.
TEST(WorkspaceEndFrame, AQuitsEndReasonGoesLastAndAnythingButTextIsNoReason) {
    WorkspaceEndFrame end("workspace-1", "connection-1", "mac-client");
    end.endReason = "application_quit";
    EXPECT_EQ(wire(end.toJson()), R"({"type":"workspace.session.end","protocol_version":"0.1",)"
                                  R"("session_id":"workspace-1","connection_instance_id":"connection-1",)"
                                  R"("ended_by_device_id":"mac-client","end_reason":"application_quit"})");
    EXPECT_EQ(WorkspaceEndFrame::fromJson(end.toJson()), end);
    for (const Json& value : {Json(nullptr), Json(7), Json::array({"application_quit"})}) {
        auto json = end.toJson();
        json["end_reason"] = value;
        const auto read = WorkspaceEndFrame::fromJson(json);
        EXPECT_FALSE(read.endReason) << value.dump();
        EXPECT_EQ(read.sessionID, "workspace-1");
    }
}

TEST(WorkspaceFrames, DecodingRefusesMissingNullOrMistypedValues) {
    const Json keepAlive = WorkspaceKeepAliveFrame("r", "h", "c", "s", "i", 1).toJson();
    const Json confirm = WorkspaceConfirmFrame("r", "h", "c", "012345", true).toJson();
    const Json state = pendingState().toJson();
    const Json request = bareRequest().toJson();
    struct Case {
        const char* name;
        std::function<void()> decode;
    };
    auto with = [](Json json, const char* key, Json value) {
        json[key] = std::move(value);
        return json;
    };
    auto without = [](Json json, const char* key) {
        json.erase(key);
        return json;
    };
    const Case cases[] = {
        {"fractional time",
         [&] { WorkspaceKeepAliveFrame::fromJson(with(keepAlive, "sent_at_unix_ms", 1.5)); }},
        {"textual time",
         [&] { WorkspaceKeepAliveFrame::fromJson(with(keepAlive, "sent_at_unix_ms", "1")); }},
        {"time beyond 64 bits",
         [&] {
             WorkspaceKeepAliveFrame::fromJson(
                 parsed(R"({"type":"workspace.keepalive",)"
                        R"("protocol_version":"0.1","request_id":"r",)"
                        R"("host_device_id":"h","client_device_id":"c",)"
                        R"("session_id":"s","connection_instance_id":"i",)"
                        R"("sent_at_unix_ms":9223372036854775808})"));
         }},
        {"fractional expiry",
         [&] { WorkspaceStateFrame::fromJson(with(state, "pairing_expires_at_unix_ms", 12.25)); }},
        {"textual expiry",
         [&] { WorkspaceStateFrame::fromJson(with(state, "pairing_expires_at_unix_ms", "12")); }},
        {"confirm without confirmed",
         [&] { WorkspaceConfirmFrame::fromJson(without(confirm, "confirmed")); }},
        {"confirmed as text",
         [&] { WorkspaceConfirmFrame::fromJson(with(confirm, "confirmed", "true")); }},
        {"null message", [&] { WorkspaceStateFrame::fromJson(with(state, "message", nullptr)); }},
        {"missing type", [&] { WorkspaceStateFrame::fromJson(without(state, "type")); }},
        {"pairing flag as number",
         [&] { WorkspaceStateFrame::fromJson(with(state, "requires_pairing", 1)); }},
        {"capability not text",
         [&] {
             WorkspaceRequestFrame::fromJson(
                 with(request, "client_capabilities", Json::array({1})));
         }},
        {"missing endpoint capabilities",
         [&] { WorkspaceRequestFrame::fromJson(without(request, "endpoint_capabilities")); }},
        {"binding key as object",
         [&] {
             WorkspaceRequestFrame::fromJson(
                 with(request, "expected_host_binding_key", Json::object()));
         }},
    };
    for (const auto& c : cases) {
        EXPECT_THROW(c.decode(), JsonReadError) << c.name;
    }

    // Zero decodes; refusing it is the validator's job. An empty capability list decodes too.
    EXPECT_EQ(WorkspaceKeepAliveFrame::fromJson(with(keepAlive, "sent_at_unix_ms", 0)).sentAtUnixMS,
              0);
    EXPECT_EQ(
        WorkspaceKeepAliveFrame::fromJson(with(keepAlive, "sent_at_unix_ms", 2.0)).sentAtUnixMS, 2);
    EXPECT_TRUE(WorkspaceRequestFrame::fromJson(with(request, "client_capabilities", Json::array()))
                    .clientCapabilities.empty());
}

TEST(WorkspaceWireError, CaseAndTextMakeTheError) {
    const auto malformed = WorkspaceWireError::malformed("Workspace state is unsupported.");
    const auto stale = WorkspaceWireError::stale("Workspace state is unsupported.");
    EXPECT_NE(malformed, stale);
    EXPECT_STREQ(malformed.what(), stale.what());
    EXPECT_STREQ(stale.what(), "Workspace state is unsupported.");
    EXPECT_EQ(stale, WorkspaceWireError::stale("Workspace state is unsupported."));
    EXPECT_NE(stale, WorkspaceWireError::stale("No request owns this state."));
}

TEST(WorkspaceWireContract, NamesTheExchange) {
    namespace C = WorkspaceWireContract;
    EXPECT_EQ(C::keepAliveType, "workspace.keepalive");
    EXPECT_EQ(C::endType, "workspace.session.end");
    EXPECT_EQ(C::identityChangedState, "identity_changed");
    EXPECT_EQ(C::allStates.size(), 10u);
}

} // namespace
} // namespace workspace_wire_contracts_tests
