#include "Core/SignaturePad/SignaturePadProtocol.hpp"
#include "TestSupport/ThrownError.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace quandrel {
namespace signature_pad_protocol_tests {
namespace {

using platform::Json;
using platform::JsonReadError;
using testing::thrownError;
using ErrorCase = SignaturePadProtocolError::Case;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// A frame of the test's operation, its head filled in.
template <class Frame> Frame ownedFrame() {
    Frame frame;
    frame.requestID = "request-1";
    frame.hostDeviceID = "mac-host";
    frame.clientDeviceID = "tablet-client";
    frame.sessionID = "session-1";
    frame.connectionInstanceID = "connection-1";
    frame.signatureOperationID = "signature-1";
    return frame;
}

SignaturePadOfferFrame dedicatedOffer() {
    auto frame = ownedFrame<SignaturePadOfferFrame>();
    frame.regionTargetID = "target-1";
    frame.regionX = 100;
    frame.regionY = 200;
    frame.regionWidth = 640;
    frame.regionHeight = 240;
    frame.coordinateSpace = "mac_global_points";
    frame.sourceWidth = 1280;
    frame.sourceHeight = 480;
    frame.orientation = "landscape";
    frame.streamID = "stream-1";
    frame.mediaHost = "198.18.0.1";
    frame.mediaPort = 50000;
    frame.codec = "video/h264-annexb";
    frame.transport = "tcp.length-prefixed-binary-display-stream";
    return frame;
}

// The region sits 100 px in from the left and top of a 1920x1080 parent stream.
SignaturePadOfferFrame reuseOffer() {
    auto offer = dedicatedOffer();
    offer.previewMode = "reuse_current_screen_stream";
    offer.parentScreenOperationID = "screen-1";
    offer.parentScreenStreamID = offer.streamID;
    offer.parentSourceWidth = 1920;
    offer.parentSourceHeight = 1080;
    offer.sourceRegionX = 100;
    offer.sourceRegionY = 100;
    offer.sourceRegionWidth = 640;
    offer.sourceRegionHeight = 240;
    return offer;
}

SignaturePadRegionRequestFrame regionRequest() {
    auto frame = ownedFrame<SignaturePadRegionRequestFrame>();
    frame.regionTargetID = "target-1";
    frame.screenOperationID = "screen-1";
    frame.screenStreamID = "stream-1";
    frame.sourceWidth = 1920;
    frame.sourceHeight = 1080;
    frame.regionU = 0.1;
    frame.regionV = 0.2;
    frame.regionWidth = 0.5;
    frame.regionHeight = 0.3;
    frame.frameSequence = 7;
    frame.orientation = "landscape";
    frame.timestampNs = 1'000;
    return frame;
}

SignaturePadInputSample sample(std::uint64_t sequence) {
    return {sequence, 1, "pointer_move", "stylus", 0.5, 0.5, std::nullopt, 1'000};
}

std::vector<SignaturePadInputSample> samples(std::size_t count) {
    std::vector<SignaturePadInputSample> out;
    for (std::size_t i = 1; i <= count; ++i) {
        out.push_back(sample(i));
    }
    return out;
}

SignaturePadInputBatchFrame liveBatch(std::size_t count = 1) {
    return SignaturePadInputBatchFrame(dedicatedOffer(), samples(count), std::nullopt, std::nullopt,
                                       std::nullopt);
}

SignaturePadInputBatchFrame draftBatch(std::size_t count = 1) {
    return SignaturePadInputBatchFrame(dedicatedOffer(), samples(count), SignaturePadDeliveryMode::draft,
                                       "apply-1", false);
}

// ---------------------------------------------------------------------------
// Frames

TEST(SignaturePadFrames, OfferWritesOnlyThePresentOptionalsAndKeepsAnAbsentModeAbsent) {
    const auto dedicated = dedicatedOffer();
    EXPECT_EQ(dedicated.type, "workspace.signature.pad.offer");
    EXPECT_EQ(dedicated.protocolVersion, "0.1");
    const Json plain = dedicated.toJson();
    EXPECT_EQ(plain.size(), 22u);
    EXPECT_FALSE(plain.contains("preview_mode"));

    const Json full = reuseOffer().toJson();
    EXPECT_EQ(full.size(), 31u);
    EXPECT_EQ(SignaturePadOfferFrame::fromJson(full), reuseOffer());

    // Decoding fills in no default mode, so the text comes back without the key.
    const auto decoded =
        SignaturePadOfferFrame::fromJson(platform::parseJsonObject(platform::writeJson(plain)));
    EXPECT_EQ(decoded.previewMode, std::nullopt);
    EXPECT_EQ(decoded, dedicated);
    EXPECT_EQ(decoded.toJson(), plain);

    // One optional present in one offer and absent in the other makes them differ.
    auto named = dedicated;
    named.previewMode = "dedicated_region_stream";
    EXPECT_NE(named, dedicated);
    auto parent = dedicated;
    parent.sourceRegionX = 0;
    EXPECT_NE(parent, dedicated);
}

TEST(SignaturePadFrames, DecodingKeepsWordsAndPresenceAsSent) {
    Json batch = liveBatch().toJson();
    batch["unknown_key"] = "ignored";
    batch["delivery_mode"] = "replay";
    batch["is_final_batch"] = false;
    batch["samples"][0]["pressure"] = nullptr;
    const auto decoded = SignaturePadInputBatchFrame::fromJson(batch);
    EXPECT_EQ(decoded.deliveryMode, "replay"); // the validator refuses it, not the decoder
    ASSERT_TRUE(decoded.isFinalBatch.has_value());
    EXPECT_FALSE(*decoded.isFinalBatch);
    EXPECT_EQ(decoded.toJson().at("is_final_batch"), false);
    EXPECT_EQ(decoded.samples.at(0).pressure, std::nullopt);
    auto absentFlag = decoded;
    absentFlag.isFinalBatch.reset();
    EXPECT_NE(absentFlag, decoded);

    batch.erase("unknown_key");
    batch["samples"][0].erase("pressure");
    EXPECT_EQ(SignaturePadInputBatchFrame::fromJson(batch).samples.at(0).pressure, std::nullopt);

    // One bad sample fails the whole batch.
    Json negativePointer = liveBatch(2).toJson();
    negativePointer["samples"][1]["pointer_id"] = -1;
    EXPECT_TRUE(
        thrownError<JsonReadError>([&] { (void)SignaturePadInputBatchFrame::fromJson(negativePointer); }));

    const SignaturePadStateFrame state(dedicatedOffer(), "ready", "Ready to sign.", std::nullopt, 0, 5);
    Json withoutReason = state.toJson();
    EXPECT_FALSE(withoutReason.contains("reason"));
    EXPECT_EQ(SignaturePadStateFrame::fromJson(withoutReason), state);
    Json withoutSequence = withoutReason;
    withoutSequence.erase("last_accepted_sequence");
    EXPECT_TRUE(thrownError<JsonReadError>([&] { (void)SignaturePadStateFrame::fromJson(withoutSequence); }));
}

TEST(SignaturePadFrames, FramesBuiltFromAnOfferCarryItsOwnerAndTheirOwnType) {
    const auto offer = dedicatedOffer();
    const auto sameOwner = [&](const auto& frame, std::string_view type) {
        EXPECT_EQ(frame.type, type);
        EXPECT_EQ(frame.protocolVersion, "0.1");
        EXPECT_EQ(frame.requestID, offer.requestID);
        EXPECT_EQ(frame.hostDeviceID, offer.hostDeviceID);
        EXPECT_EQ(frame.clientDeviceID, offer.clientDeviceID);
        EXPECT_EQ(frame.sessionID, offer.sessionID);
        EXPECT_EQ(frame.connectionInstanceID, offer.connectionInstanceID);
        EXPECT_EQ(frame.signatureOperationID, offer.signatureOperationID);
    };
    const SignaturePadStateFrame state(offer, "signing", "Signing.", "strokes", 9, 5);
    sameOwner(state, "workspace.signature.pad.state");
    EXPECT_EQ(state.reason, "strokes");
    EXPECT_EQ(state.lastAcceptedSequence, 9u);
    const SignaturePadStopFrame stop(offer, "mac-host", "user_done");
    sameOwner(stop, "workspace.signature.pad.stop");
    EXPECT_EQ(stop.stoppedByDeviceID, "mac-host");

    const auto live = liveBatch();
    sameOwner(live, "workspace.signature.pad.input.batch");
    const Json liveJson = live.toJson();
    for (const char* key : {"delivery_mode", "apply_id", "is_final_batch"}) {
        EXPECT_FALSE(liveJson.contains(key)) << key;
    }
    EXPECT_EQ(draftBatch().toJson().at("delivery_mode"), "draft");
    EXPECT_EQ(SignaturePadInputBatchFrame::fromJson(draftBatch().toJson()), draftBatch());
}

TEST(SignaturePadDeliveryMode, ParsesOnlyItsTwoWords) {
    EXPECT_EQ(SignaturePadDeliveryModes::allCases,
              (std::array{SignaturePadDeliveryMode::draft, SignaturePadDeliveryMode::live}));
    for (auto mode : SignaturePadDeliveryModes::allCases) {
        EXPECT_EQ(parseSignaturePadDeliveryMode(toString(mode)), mode);
    }
    for (const char* word : {"Live", "", "draft "}) {
        EXPECT_EQ(parseSignaturePadDeliveryMode(word), std::nullopt) << word;
    }
}

// ---------------------------------------------------------------------------
// Validator: one row per case; `refusal` is the error the frame must get, none
// when it must pass.

struct ValidatorCase {
    std::string name;
    std::function<void()> validate;
    std::optional<ErrorCase> refusal;
};

template <class Frame, class Change> std::function<void()> validating(Frame frame, Change change) {
    change(frame);
    return [frame] { SignaturePadProtocolValidator::validate(frame); };
}

std::function<void()> offerWith(std::function<void(SignaturePadOfferFrame&)> change) {
    return validating(dedicatedOffer(), change);
}
std::function<void()> reuseWith(std::function<void(SignaturePadOfferFrame&)> change) {
    return validating(reuseOffer(), change);
}
std::function<void()> requestWith(std::function<void(SignaturePadRegionRequestFrame&)> change) {
    return validating(regionRequest(), change);
}
std::function<void()> batchOf(SignaturePadInputBatchFrame batch,
                              std::function<void(SignaturePadInputBatchFrame&)> change = {}) {
    return validating(std::move(batch), [&](auto& frame) {
        if (change) {
            change(frame);
        }
    });
}
std::function<void()> sequences(std::vector<std::uint64_t> numbers) {
    auto batch = liveBatch(0);
    for (auto number : numbers) {
        batch.samples.push_back(sample(number));
    }
    return batchOf(batch);
}
std::function<void()> sampleWith(std::function<void(SignaturePadInputSample&)> change) {
    return batchOf(liveBatch(), [&](auto& batch) { change(batch.samples.at(0)); });
}

std::vector<ValidatorCase> validatorCases() {
    constexpr auto passes = std::nullopt;
    const auto offer = ErrorCase::invalidOffer;
    const auto request = ErrorCase::invalidRegionRequest;
    const auto batch = ErrorCase::invalidInputBatch;
    const auto int64Max = std::numeric_limits<std::int64_t>::max();
    std::vector<ValidatorCase> cases = {
        // Offer
        {"dedicated offer", offerWith([](auto&) {}), passes},
        {"port 1", offerWith([](auto& o) { o.mediaPort = 1; }), passes},
        {"port 65535", offerWith([](auto& o) { o.mediaPort = 65535; }), passes},
        {"port 0", offerWith([](auto& o) { o.mediaPort = 0; }), offer},
        {"port 65536", offerWith([](auto& o) { o.mediaPort = 65536; }), offer},
        {"region width 0", offerWith([](auto& o) { o.regionWidth = 0; }), offer},
        {"source height 0", offerWith([](auto& o) { o.sourceHeight = 0; }), offer},
        {"host is client", offerWith([](auto& o) { o.clientDeviceID = o.hostDeviceID; }), offer},
        {"host is client, composed and decomposed", offerWith([](auto& o) {
             o.hostDeviceID = "caf\u00e9";
             o.clientDeviceID = "cafe\u0301";
         }),
         offer},
        {"empty request id", offerWith([](auto& o) { o.requestID.clear(); }), offer},
        {"empty region target", offerWith([](auto& o) { o.regionTargetID.clear(); }), offer},
        {"empty media host", offerWith([](auto& o) { o.mediaHost.clear(); }), offer},
        {"empty session id", offerWith([](auto& o) { o.sessionID.clear(); }), passes},
        {"empty stream id", offerWith([](auto& o) { o.streamID.clear(); }), passes},
        {"region x -1920", offerWith([](auto& o) { o.regionX = -1920; }), passes},
        {"png over json", offerWith([](auto& o) {
             o.codec = "image/png";
             o.transport = "tcp.length-prefixed-json";
         }),
         passes},
        {"capital coordinate space", offerWith([](auto& o) { o.coordinateSpace = "MAC_GLOBAL_POINTS"; }),
         offer},
        {"unknown orientation", offerWith([](auto& o) { o.orientation = "square"; }), offer},
        {"unknown codec", offerWith([](auto& o) { o.codec = "video/hevc"; }), offer},
        {"other type", offerWith([](auto& o) { o.type = "workspace.signature.pad.state"; }), offer},
        {"version 0.2", offerWith([](auto& o) { o.protocolVersion = "0.2"; }), offer},
        {"absent mode, meaningless parent fields",
         validating(reuseOffer(),
                    [](auto& o) {
                        o.previewMode.reset();
                        o.parentScreenStreamID = "other";
                        o.sourceRegionX = -5;
                    }),
         passes},
        {"unknown preview mode", offerWith([](auto& o) { o.previewMode = "mirror"; }), offer},
        {"reuse offer", reuseWith([](auto&) {}), passes},
        {"reuse, other parent stream", reuseWith([](auto& o) { o.parentScreenStreamID = "stream-2"; }),
         offer},
        {"reuse, exact fit", reuseWith([](auto& o) { o.sourceRegionX = 1920 - 640; }), passes},
        {"reuse, one past the width", reuseWith([](auto& o) { o.sourceRegionX = 1920 - 640 + 1; }), offer},
        {"reuse, one past the height", reuseWith([](auto& o) { o.sourceRegionY = 1080 - 240 + 1; }), offer},
        {"reuse, x -1", reuseWith([](auto& o) { o.sourceRegionX = -1; }), offer},
        {"reuse, empty parent operation", reuseWith([](auto& o) { o.parentScreenOperationID = ""; }), offer},
        {"reuse, sum past the 64-bit range", reuseWith([&](auto& o) {
             o.parentSourceWidth = int64Max;
             o.sourceRegionX = int64Max;
             o.sourceRegionWidth = 1;
         }),
         offer},
        // Region request
        {"region request", requestWith([](auto&) {}), passes},
        {"u 0.25 + width 0.75", requestWith([](auto& r) {
             r.regionU = 0.25;
             r.regionWidth = 0.75;
         }),
         passes},
        {"v 0.5 + height 0.6", requestWith([](auto& r) {
             r.regionV = 0.5;
             r.regionHeight = 0.6;
         }),
         request},
        {"request width 0", requestWith([](auto& r) { r.regionWidth = 0; }), request},
        {"u NaN", requestWith([](auto& r) { r.regionU = nan; }), request},
        {"v NaN", requestWith([](auto& r) { r.regionV = nan; }), request},
        {"width NaN", requestWith([](auto& r) { r.regionWidth = nan; }), request},
        {"height NaN", requestWith([](auto& r) { r.regionHeight = nan; }), request},
        {"u -infinity", requestWith([](auto& r) { r.regionU = -INFINITY; }), request},
        {"frame sequence 0", requestWith([](auto& r) { r.frameSequence = 0; }), request},
        {"timestamp -1", requestWith([](auto& r) { r.timestampNs = -1; }), request},
        {"request host is client", requestWith([](auto& r) { r.clientDeviceID = r.hostDeviceID; }), request},
        {"request empty session", requestWith([](auto& r) { r.sessionID.clear(); }), passes},
        {"request empty screen stream", requestWith([](auto& r) { r.screenStreamID.clear(); }), request},
        // Input batch
        {"64 live", batchOf(liveBatch(64)), passes},
        {"65 live", batchOf(liveBatch(65)), batch},
        {"no samples", batchOf(liveBatch(0)), batch},
        {"draft 16", batchOf(draftBatch(16)), passes},
        {"draft 17", batchOf(draftBatch(17)), batch},
        {"draft final", batchOf(draftBatch(), [](auto& b) { b.isFinalBatch = true; }), passes},
        {"draft without apply id", batchOf(draftBatch(), [](auto& b) { b.applyID.reset(); }), batch},
        {"draft with empty apply id", batchOf(draftBatch(), [](auto& b) { b.applyID = ""; }), batch},
        {"draft without final flag", batchOf(draftBatch(), [](auto& b) { b.isFinalBatch.reset(); }), batch},
        {"live with apply id", batchOf(liveBatch(), [](auto& b) { b.applyID = "apply-1"; }), batch},
        {"live with final false", batchOf(liveBatch(), [](auto& b) { b.isFinalBatch = false; }), batch},
        {"explicit live", batchOf(liveBatch(), [](auto& b) { b.deliveryMode = "live"; }), passes},
        {"explicit live, final false",
         batchOf(liveBatch(),
                 [](auto& b) {
                     b.deliveryMode = "live";
                     b.isFinalBatch = false;
                 }),
         batch},
        {"mode Live", batchOf(liveBatch(), [](auto& b) { b.deliveryMode = "Live"; }), batch},
        {"batch empty operation", batchOf(liveBatch(), [](auto& b) { b.signatureOperationID.clear(); }),
         batch},
        {"batch other type", batchOf(liveBatch(), [](auto& b) { b.type = "workspace.signature.pad.stop"; }),
         batch},
        // Samples
        {"sequences 1 2 5", sequences({1, 2, 5}), passes},
        {"first sequence 0", sequences({0, 1}), batch},
        {"sequences 3 3", sequences({3, 3}), batch},
        {"sequences 4 2", sequences({4, 2}), batch},
        {"pointer 0", sampleWith([](auto& s) { s.pointerID = 0; }), batch},
        {"pointer 2", sampleWith([](auto& s) { s.pointerID = 2; }), passes},
        {"pointer 3", sampleWith([](auto& s) { s.pointerID = 3; }), batch},
        {"tool pen", sampleWith([](auto& s) { s.tool = "pen"; }), batch},
        {"event tap", sampleWith([](auto& s) { s.eventType = "tap"; }), batch},
        {"u 1.0", sampleWith([](auto& s) { s.u = 1.0; }), passes},
        {"u 1.0000001", sampleWith([](auto& s) { s.u = 1.0000001; }), batch},
        {"v -0.0001", sampleWith([](auto& s) { s.v = -0.0001; }), batch},
        {"v NaN", sampleWith([](auto& s) { s.v = nan; }), batch},
        {"pressure 0", sampleWith([](auto& s) { s.pressure = 0.0; }), passes},
        {"pressure 1", sampleWith([](auto& s) { s.pressure = 1.0; }), passes},
        {"pressure -0.1", sampleWith([](auto& s) { s.pressure = -0.1; }), batch},
        {"pressure NaN", sampleWith([](auto& s) { s.pressure = nan; }), batch},
        {"timestamp 0", sampleWith([](auto& s) { s.timestampNs = 0; }), passes},
        {"timestamp -1", sampleWith([](auto& s) { s.timestampNs = -1; }), batch},
    };
    // Every one of the eight reuse fields is needed.
    const std::vector<std::pair<std::string, std::function<void(SignaturePadOfferFrame&)>>> reuseFields = {
        {"parent operation", [](auto& o) { o.parentScreenOperationID.reset(); }},
        {"parent stream", [](auto& o) { o.parentScreenStreamID.reset(); }},
        {"parent width", [](auto& o) { o.parentSourceWidth.reset(); }},
        {"parent height", [](auto& o) { o.parentSourceHeight.reset(); }},
        {"region x", [](auto& o) { o.sourceRegionX.reset(); }},
        {"region y", [](auto& o) { o.sourceRegionY.reset(); }},
        {"region width", [](auto& o) { o.sourceRegionWidth.reset(); }},
        {"region height", [](auto& o) { o.sourceRegionHeight.reset(); }},
    };
    for (const auto& [name, change] : reuseFields) {
        cases.push_back({"reuse without " + name, reuseWith(change), offer});
    }
    return cases;
}

TEST(SignaturePadProtocolValidator, JudgesEachFrameByItsOwnRules) {
    for (const auto& row : validatorCases()) {
        const auto error = thrownError<SignaturePadProtocolError>(row.validate);
        if (!row.refusal) {
            EXPECT_FALSE(error.has_value()) << row.name;
        } else {
            ASSERT_TRUE(error.has_value()) << row.name;
            EXPECT_EQ(error->kind, *row.refusal) << row.name;
        }
    }
}

TEST(SignaturePadProtocolValidator, RefusalsNameOnlyTheirCase) {
    EXPECT_STREQ(SignaturePadProtocolError::invalidInputBatch().what(),
                 "The operation could not be completed. (SignaturePadProtocolError error 2.)");
}

} // namespace
} // namespace signature_pad_protocol_tests
} // namespace quandrel
