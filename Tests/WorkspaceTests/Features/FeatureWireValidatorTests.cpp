#include "WorkspaceTests/FeatureWireTestSupport.hpp"

#include "Core/FileTransfer/FileTransferChunkValidator.hpp"
#include "Core/FileTransfer/WorkspaceFileBinaryCodec.hpp"
#include "Core/SecureChannelV1/SecureChannelV1ControlTransport.hpp"
#include "Workspace/Features/FeatureWireContracts+Validator.hpp"
#include "TestSupport/ThrownError.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <set>

namespace feature_wire_validator_tests {
namespace {

using namespace quandrel;
namespace V = FeatureWireValidator;
using platform::Json;
using quandrel::testing::activeWorkspace;
using quandrel::testing::ownerFor;

namespace {

Bytes wire(const Json& json) {
    return bytesOf(platform::writeJson(json, platform::JsonWriteOptions::wire()));
}

FeatureFrame decodeText(std::string_view text,
                                  const DesktopWorkspaceSnapshot& workspace = activeWorkspace()) {
    return V::decode(bytesOf(text), workspace);
}

// Runs `call` and returns the workspace wire error it throws (failing the test otherwise).
WorkspaceWireError wireErrorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const WorkspaceWireError& error) {
        return error;
    } catch (const std::exception& other) {
        ADD_FAILURE() << "another error: " << other.what();
        return WorkspaceWireError::malformed("<another error>");
    }
    ADD_FAILURE() << "nothing thrown";
    return WorkspaceWireError::malformed("<nothing thrown>");
}

const auto notOwned = WorkspaceWireError::stale(std::string(V::notOwnedText));

Json decisionJson() {
    return ClipboardDecisionFrame(ownerFor("op-1"), true, "Accepted.", std::nullopt).toJson();
}

Json signaturePadHead(std::string_view type) {
    const auto workspace = activeWorkspace();
    return Json{{"type", type},
                {"protocol_version", "0.1"},
                {"request_id", *workspace.requestID},
                {"host_device_id", *workspace.hostDeviceID},
                {"client_device_id", *workspace.clientDeviceID},
                {"session_id", *workspace.sessionID},
                {"connection_instance_id", *workspace.connectionInstanceID},
                {"signature_operation_id", "signature-1"}};
}

Json signaturePadStateJson() {
    Json json = signaturePadHead("workspace.signature.pad.state");
    json["state"] = "ready";
    json["message"] = "Ready.";
    json["last_accepted_sequence"] = 0;
    json["timestamp_ns"] = 1;
    return json;
}

Json supportHead(std::string_view type) {
    Json json = decisionJson();
    json["type"] = type;
    json.erase("accepted");
    json.erase("message");
    return json;
}

} // namespace

TEST(FeatureWireValidator, DecodeRefusesWhatIsNoTypedFrame) {
    EXPECT_THROW(decodeText("not json"), platform::JsonReadError);
    EXPECT_THROW(decodeText("5"), platform::JsonReadError); // a bare scalar is the reader's refusal
    EXPECT_THROW(decodeText("\"workspace.clipboard.decision\""), platform::JsonReadError);

    const auto typeRequired = WorkspaceWireError::malformed(std::string(V::typeRequiredText));
    for (const char* text :
         {"[]", "[{\"type\":\"workspace.clipboard.decision\"}]", "{}", "{\"type\":5}", "{\"type\":null}"}) {
        EXPECT_EQ(wireErrorOf([&] { decodeText(text); }), typeRequired) << text;
    }
    for (const char* text :
         {"{\"type\":\"workspace.clipboard.unknown\"}", "{\"type\":\"Workspace.Clipboard.Offer\"}",
          "{\"type\":\"workspace.request\"}"}) {
        EXPECT_EQ(wireErrorOf([&] { decodeText(text); }),
                  WorkspaceWireError::malformed(std::string(V::unsupportedFrameText)))
            << text;
    }

    // A frame-sized payload nested as deep as it can go is refused by the reader, not a crash.
    const std::size_t depth = 100'000;
    const std::string nested = std::string(depth, '[') + std::string(depth, ']');
    EXPECT_THROW(decodeText(nested), platform::JsonReadError);

    // A known type whose object lacks a required key is the decoder's refusal.
    Json missing = decisionJson();
    missing.erase("accepted");
    EXPECT_THROW(V::decode(wire(missing), activeWorkspace()), platform::JsonReadError);
}

TEST(FeatureWireValidator, DecodesAnOwnedFrameIntoItsCaseTwiceAlike) {
    const Bytes bytes = wire(decisionJson());
    const auto first = V::decode(bytes, activeWorkspace());
    ASSERT_TRUE(std::holds_alternative<ClipboardDecisionFrame>(first));
    EXPECT_EQ(first.index(), 1u);
    EXPECT_EQ(std::get<ClipboardDecisionFrame>(first).message, "Accepted.");
    EXPECT_EQ(V::decode(bytes, activeWorkspace()), first);
}

TEST(FeatureWireValidator, FeatureTypesAreTheCaseTypesExactly) {
    const std::set<std::string_view> unique(V::featureTypes.begin(), V::featureTypes.end());
    EXPECT_EQ(unique.size(), V::featureTypes.size()); // no type word twice
    EXPECT_EQ(V::featureTypes[11], "workspace.file.offer"); // in case order, as the frame variant
    for (const auto type : V::featureTypes) {
        EXPECT_TRUE(V::isFeatureType(type));
        // Every listed type selects a case: none is refused as unsupported.
        try {
            decodeText("{\"type\":\"" + std::string(type) + "\"}");
        } catch (const WorkspaceWireError& error) {
            ADD_FAILURE() << type << ": " << error.what();
        } catch (const std::exception&) {
            // the decoder's missing-key refusal
        }
    }
    EXPECT_FALSE(V::isFeatureType("workspace.request"));
    EXPECT_FALSE(V::isFeatureType("workspace.clipboard.offer "));
    EXPECT_FALSE(V::isFeatureType("WORKSPACE.CLIPBOARD.OFFER"));
}

TEST(FeatureWireValidator, BinaryChunkPacketBecomesAFileChunkWithItsRawBytes) {
    const Bytes raw = bytesOf("chunk bytes \x01\x02");
    const FileChunkFrame built(ownerFor("file-1"), 0, 0, 0, 1, raw);
    const Bytes packet = built.binaryPacket();

    const auto frame = V::decode(packet, activeWorkspace());
    ASSERT_TRUE(std::holds_alternative<FileChunkFrame>(frame));
    const auto& chunk = std::get<FileChunkFrame>(frame);
    EXPECT_EQ(chunk.payloadBase64, "");
    EXPECT_EQ(chunk.rawPayload, raw);
    EXPECT_EQ(chunk.sha256, built.sha256);
    EXPECT_EQ(V::decode(packet, activeWorkspace()), frame);

    // Raw bytes that do not match the metadata are the codec's refusal.
    Bytes tampered = packet;
    tampered.back() ^= 0xFF;
    try {
        V::decode(tampered, activeWorkspace());
        ADD_FAILURE() << "tampered packet decoded";
    } catch (const SecureChannelV1TransportFailure& failure) {
        EXPECT_EQ(failure.kind, SecureChannelV1TransportFailure::Case::invalidFrame);
    }

    // The packet is still judged against the workspace.
    auto recovering = activeWorkspace();
    recovering.status = DesktopWorkspaceStatus::recovering;
    EXPECT_EQ(wireErrorOf([&] { V::decode(packet, recovering); }), notOwned);
}

TEST(FeatureWireValidator, ACheckedPacketBecomesTheSameChunkWithoutCopyingItsBytes) {
    const Bytes raw(5'000, 0x5A);
    const FileChunkFrame built(ownerFor("file-1"), 0, 0, 0, 1, raw);
    const auto packet = WorkspaceFileBinaryCodec::checkPacket(built.binaryPacket());

    const auto frame = V::decodeCheckedChunk(packet, activeWorkspace());
    ASSERT_TRUE(std::holds_alternative<FileChunkFrame>(frame));
    const auto& chunk = std::get<FileChunkFrame>(frame);
    auto expected = std::get<FileChunkFrame>(V::decode(built.binaryPacket(), activeWorkspace()));
    expected.rawPayload.reset();
    expected.packet = packet;
    EXPECT_EQ(chunk, expected);
    EXPECT_EQ(chunk.rawView()->data(), packet->raw().data());
    EXPECT_EQ(chunk.payload(), raw);
    EXPECT_EQ(chunk.toJson(), built.toJson());

    // Still judged against the workspace.
    auto recovering = activeWorkspace();
    recovering.status = DesktopWorkspaceStatus::recovering;
    EXPECT_EQ(wireErrorOf([&] { V::decodeCheckedChunk(packet, recovering); }), notOwned);
}

TEST(FeatureWireValidator, OperationFramesMustOwnTheExactActiveConnection) {
    struct Row {
        const char* name;
        std::function<void(Json&)> frame;
        std::function<void(DesktopWorkspaceSnapshot&)> workspace;
        bool passes;
    };
    const auto none = [](auto&) {};
    const std::vector<Row> rows = {
        {"exact owner", none, none, true},
        {"recovering workspace", none, [](auto& w) { w.status = DesktopWorkspaceStatus::recovering; },
         false},
        {"awaiting activation", none,
         [](auto& w) { w.status = DesktopWorkspaceStatus::awaitingHostActivation; }, false},
        {"protocol 0.2", [](Json& j) { j["protocol_version"] = "0.2"; }, none, false},
        {"workspace without session", none, [](auto& w) { w.sessionID.reset(); }, false},
        {"other request", [](Json& j) { j["request_id"] = "request-2"; }, none, false},
        {"other host", [](Json& j) { j["host_device_id"] = "mac-other"; }, none, false},
        {"other client", [](Json& j) { j["client_device_id"] = "phone-other"; }, none, false},
        {"other session", [](Json& j) { j["session_id"] = "workspace-2"; }, none, false},
        {"older connection", [](Json& j) { j["connection_instance_id"] = "connection-0"; }, none, false},
        {"operation of 128", [](Json& j) { j["operation_id"] = std::string(128, 'a'); }, none, true},
        {"operation of 129", [](Json& j) { j["operation_id"] = std::string(129, 'a'); }, none, false},
        {"empty operation", [](Json& j) { j["operation_id"] = ""; }, none, false},
        {"operation with colon", [](Json& j) { j["operation_id"] = "screen:1"; }, none, false},
        {"operation with non-ASCII letter", [](Json& j) { j["operation_id"] = "op-\xC3\xA9"; }, none, false},
        {"type is not consulted", [](Json& j) { j["type"] = "workspace.clipboard.decision"; }, none, true},
    };
    for (const auto& row : rows) {
        Json json = decisionJson();
        row.frame(json);
        auto workspace = activeWorkspace();
        row.workspace(workspace);
        if (row.passes) {
            EXPECT_NO_THROW(V::decode(wire(json), workspace)) << row.name;
        } else {
            EXPECT_EQ(wireErrorOf([&] { V::decode(wire(json), workspace); }), notOwned) << row.name;
        }
    }
}

TEST(FeatureWireValidator, ContentRuleRunsOnlyAfterOwnership) {
    ClipboardStateFrame state(ownerFor("op-1"), "bogus", "Nope.", std::nullopt);
    EXPECT_EQ(wireErrorOf([&] { V::decode(wire(state.toJson()), activeWorkspace()); }),
              WorkspaceWireError::malformed(std::string(V::clipboardStateText)));

    state.sessionID = "workspace-2";
    EXPECT_EQ(wireErrorOf([&] { V::decode(wire(state.toJson()), activeWorkspace()); }), notOwned);

    // The generic rule on its own, as other callers use it.
    EXPECT_NO_THROW(V::validate(ClipboardStateFrame(ownerFor(), "applied", "Done.", std::nullopt),
                                activeWorkspace()));
    EXPECT_EQ(wireErrorOf([&] { V::validate(state, activeWorkspace()); }), notOwned);
}

TEST(FeatureWireValidator, SignaturePadEnvelopeIgnoresStatusButNotVersionOrOwner) {
    auto recovering = activeWorkspace();
    recovering.status = DesktopWorkspaceStatus::recovering;
    const auto frame = V::decode(wire(signaturePadStateJson()), recovering);
    EXPECT_TRUE(std::holds_alternative<SignaturePadStateFrame>(frame));

    const auto envelope = WorkspaceWireError::stale(std::string(V::signaturePadEnvelopeText));
    for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
             {"protocol_version", "0.2"}, {"signature_operation_id", ""}, {"session_id", "workspace-2"}}) {
        Json json = signaturePadStateJson();
        json[key] = value;
        EXPECT_EQ(wireErrorOf([&] { V::decode(wire(json), recovering); }), envelope) << key;
    }

    // Past the envelope, the state's own content rule decides.
    Json unsupported = signaturePadStateJson();
    unsupported["state"] = "cancelled";
    EXPECT_EQ(wireErrorOf([&] { V::decode(wire(unsupported), recovering); }),
              WorkspaceWireError::malformed(std::string(V::signaturePadStateText)));
}

TEST(FeatureWireValidator, SignaturePadOfferNeedsAnActiveOwnerAndAnOperation) {
    SignaturePadOfferFrame offer = SignaturePadOfferFrame::fromJson([] {
        Json json = signaturePadHead("workspace.signature.pad.offer");
        for (const char* key : {"region_x", "region_y", "region_width", "region_height", "source_width",
                                "source_height", "media_port"}) {
            json[key] = 1;
        }
        for (const char* key : {"region_target_id", "coordinate_space", "orientation", "stream_id",
                                "media_host", "codec", "transport"}) {
            json[key] = "x";
        }
        return json;
    }());
    const auto ownerText = WorkspaceWireError::stale(std::string(V::signaturePadOwnerText));

    auto empty = offer;
    empty.signatureOperationID = "";
    EXPECT_EQ(wireErrorOf([&] { V::decode(wire(empty.toJson()), activeWorkspace()); }), ownerText);

    auto recovering = activeWorkspace();
    recovering.status = DesktopWorkspaceStatus::recovering;
    EXPECT_EQ(wireErrorOf([&] { V::decode(wire(offer.toJson()), recovering); }), ownerText);

    // The owner passes; then the offer rule judges the words.
    try {
        V::decode(wire(offer.toJson()), activeWorkspace());
        ADD_FAILURE() << "offer accepted";
    } catch (const SignaturePadProtocolError& error) {
        EXPECT_EQ(error, SignaturePadProtocolError::invalidOffer());
    }
    offer.coordinateSpace = "windows_virtual_desktop_pixels";
    offer.orientation = "landscape";
    offer.codec = "image/jpeg";
    offer.transport = "tcp.length-prefixed-json";
    EXPECT_TRUE(
        std::holds_alternative<SignaturePadOfferFrame>(V::decode(wire(offer.toJson()), activeWorkspace())));
}

TEST(FeatureWireValidator, PendingIncidentNoticeOwnershipComesBeforeTheSupportRule) {
    Json notice = supportHead("support.incident.pending");
    notice.erase("operation_id");
    notice["reason"] = "connection_lost";
    notice["incident_at_utc"] = "2026-01-01T00:00:00Z";
    EXPECT_NO_THROW(V::decode(wire(notice), activeWorkspace()));
    notice["reason"] = "Connection Lost"; // no support event identifier

    auto recovering = activeWorkspace();
    recovering.status = DesktopWorkspaceStatus::recovering;
    const auto pending = WorkspaceWireError::stale(std::string(V::pendingIncidentText));
    EXPECT_EQ(wireErrorOf([&] { V::decode(wire(notice), recovering); }), pending);
    Json version = notice;
    version["protocol_version"] = "0.2";
    EXPECT_EQ(wireErrorOf([&] { V::decode(wire(version), activeWorkspace()); }), pending);

    EXPECT_THROW(V::decode(wire(notice), activeWorkspace()), SupportReportContributionValidator::Error);
}

TEST(FeatureWireValidator, SupportFramesOfTheOwnerPassTheContributionRule) {
    Json request = supportHead("support.report.contribution.request");
    request["report_id"] = request.at("operation_id");
    request["expires_in_seconds"] = 8;
    EXPECT_NO_THROW(V::decode(wire(request), activeWorkspace()));
    request["expires_in_seconds"] = 61;
    EXPECT_THROW(V::decode(wire(request), activeWorkspace()), SupportReportContributionValidator::Error);
    // A contribution without its content is no contribution at all.
    EXPECT_THROW(V::decode(wire(supportHead("support.report.contribution")), activeWorkspace()),
                 platform::JsonReadError);
}

// Input batches and region requests of the exact owner reach the signature-pad rule.
TEST(FeatureWireValidator, SignaturePadBatchAndRegionRequestMeetTheProtocolRule) {
    Json sample = {{"sequence", 1},    {"pointer_id", 1}, {"event_type", "pointer_down"},
                   {"tool", "stylus"}, {"u", 0.5},        {"v", 0.5},
                   {"timestamp_ns", 1}};
    Json batch = signaturePadHead("workspace.signature.pad.input.batch");
    batch["samples"] = Json::array({sample});
    Json region = signaturePadHead("workspace.signature.pad.region.request");
    for (const char* key : {"region_target_id", "screen_operation_id", "screen_stream_id"}) {
        region[key] = "x";
    }
    region["orientation"] = "portrait";
    for (const char* key : {"source_width", "source_height", "frame_sequence", "timestamp_ns"}) {
        region[key] = 1;
    }
    for (const char* key : {"region_u", "region_v", "region_width", "region_height"}) {
        region[key] = 0.5;
    }
    EXPECT_TRUE(
        std::holds_alternative<SignaturePadInputBatchFrame>(V::decode(wire(batch), activeWorkspace())));
    EXPECT_TRUE(
        std::holds_alternative<SignaturePadRegionRequestFrame>(V::decode(wire(region), activeWorkspace())));

    batch["samples"][0]["pointer_id"] = 3;
    region["region_width"] = 0.6;
    const auto refusal = [](const Json& json) {
        return quandrel::testing::thrownError<SignaturePadProtocolError>(
            [&] { V::decode(wire(json), activeWorkspace()); });
    };
    EXPECT_EQ(refusal(batch), SignaturePadProtocolError::invalidInputBatch());
    EXPECT_EQ(refusal(region), SignaturePadProtocolError::invalidRegionRequest());
}

// Image and pull frames of the exact owner reach their own content rules: frames
// that meet them decode, and the first broken rule refuses with its message.
TEST(FeatureWireValidator, ImageAndPullFramesMeetTheirContentRules) {
    const auto owned = [](std::string_view type, Json extra) {
        Json json = supportHead(type);
        for (auto& [key, value] : extra.items()) {
            json[key] = value;
        }
        return json;
    };
    const std::string zeroDigest = FileTransferChunkValidator::sha256Hex(Bytes{0});
    const Json preview = {{"format", "image/png"},    {"byte_length", 1}, {"sha256", zeroDigest},
                          {"payload_base64", "AA=="}, {"pixel_width", 1}, {"pixel_height", 1}};
    const Json offer = owned("workspace.clipboard.image.offer", {{"sender_device_id", "mac-host"},
                                                                 {"format", "image/png"},
                                                                 {"byte_length", 1},
                                                                 {"sha256", zeroDigest},
                                                                 {"pixel_width", 1},
                                                                 {"pixel_height", 1},
                                                                 {"preview", preview}});
    const Json chunk = owned("workspace.clipboard.image.chunk", {{"chunk_index", 0},
                                                                 {"offset", 0},
                                                                 {"length", 1},
                                                                 {"total_chunks", 1},
                                                                 {"sha256", zeroDigest},
                                                                 {"payload_base64", "AA=="}});
    const Json decision = owned("workspace.clipboard.image.decision",
                                {{"accepted", true}, {"reason", "accepted"}, {"message", "Yes."}});
    const Json request =
        owned("workspace.clipboard.pull.request", {{"requester_device_id", "phone-client"},
                                                   {"accepted_formats", Json::array({"text/plain"})},
                                                   {"max_bytes", 10}});
    const Json response = owned("workspace.clipboard.pull.response",
                                {{"available", false}, {"reason", "empty"}, {"content_kind", nullptr}});
    for (const auto& json : {offer, chunk, decision, request, response,
                             owned("workspace.clipboard.image.state",
                                   {{"state", "applied"}, {"reason", "applied"}, {"message", "Done."}}),
                             owned("workspace.clipboard.image.cancel", {{"reason", "cancelled"}})}) {
        EXPECT_NO_THROW(V::decode(wire(json), activeWorkspace())) << json["type"];
    }

    const auto change = [](Json json, const char* key, Json value) {
        json[key] = std::move(value);
        return json;
    };
    Json badPreview = offer;
    badPreview["preview"]["sha256"] = std::string(64, 'a');
    const std::vector<std::pair<Json, std::string>> refused = {
        {badPreview, "Inline payload checksum does not match decoded content."},
        {change(offer, "sender_device_id", "stranger"),
         "Image Clipboard sender must be one Workspace participant."},
        {change(chunk, "offset", std::numeric_limits<std::int64_t>::max()),
         "Image Clipboard chunk offset is out of range."},
        {change(decision, "reason", "declined"), "Image Clipboard decision reason must agree with accepted."},
        {change(request, "accepted_formats", Json::array({"image/jpeg"})),
         "A Clipboard pull request accepting image/jpeg must also accept image/png."},
        {change(response, "byte_length", 3),
         "An unavailable Clipboard pull response must carry no content fields."},
    };
    for (const auto& [json, message] : refused) {
        try {
            V::decode(wire(json), activeWorkspace());
            ADD_FAILURE() << message << ": accepted";
        } catch (const ClipboardImageError& error) {
            EXPECT_EQ(error, ClipboardImageError::malformed(message));
        }
    }
}

} // namespace
} // namespace feature_wire_validator_tests
