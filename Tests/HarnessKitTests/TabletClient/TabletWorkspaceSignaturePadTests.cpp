// The tablet client's side of the signature pad: the host's offer bound as the
// current pad, the states, batches and stops the client sends for it.

#include "HarnessKitTests/TabletClient/TabletWorkspaceClientTestSupport.hpp"

#include "Platform/Json/Json.hpp"

#include <gtest/gtest.h>

namespace quandrel::tabletclienttest {
namespace tablet_workspace_signature_pad_tests {
namespace {

using Access = TabletWorkspaceClientTestAccess;
using Kind = Event::Kind;

SignaturePadInputSample sample(std::uint64_t sequence) {
    return SignaturePadInputSample{sequence, 1, "pointer_move", "stylus", 0.5, 0.5, 0.5, 1'000};
}

struct PadClient {
    explicit PadClient(bool reselection) {
        std::vector<std::string> capabilities = {"workspace.host"};
        if (reselection) {
            capabilities.emplace_back("signature.pad.region_reselection.v1");
        }
        auto endpoint = host.endpoint(host.connect(), capabilities);
        TabletWorkspaceClient::Options options;
        options.clientCapabilities = {"workspace.client", "signature.pad.client"};
        client = TabletWorkspaceClient::make(std::move(endpoint), {"pad-1", "Pad", "key"}, options,
                                                  channel("pad-1", 0x11, SecureChannelV1Mode::off),
                                                  events.handler());
        Access::setActive(*client, "session-1", "connection-1");
        client->receivePayloadForTesting(bytesOf(padOffer().toJson().dump()));
    }
    bool current() { return Access::held(*client).pad.has_value(); }
    std::string refusal(const std::function<void()>& operation) {
        try {
            operation();
            return "";
        } catch (const TabletWorkspaceError& error) {
            return error.kind == TabletWorkspaceError::Case::staleOwner ? "staleOwner" : error.text;
        } catch (const std::exception& error) {
            return std::string("other: ") + error.what();
        }
    }
    platform::Json lastSent() {
        const auto frames = host.frames();
        return frames.empty() ? platform::Json() : platform::parseJsonObject(frames.back());
    }

    ScriptedHost host;
    EventLog events;
    std::shared_ptr<TabletWorkspaceClient> client;
};

TEST(TabletSignaturePad, ADifferentOfferWhileOneIsCurrentClosesTheClient) {
    PadClient pad(false);
    ASSERT_TRUE(pad.events.wait(Kind::signaturePadOffer).has_value());
    ASSERT_TRUE(pad.current());
    auto other = padOffer();
    other.signatureOperationID = "signature-2";
    pad.client->receivePayloadForTesting(bytesOf(other.toJson().dump()));
    ASSERT_TRUE(pad.events.wait(Kind::closed).has_value()) << "a second, different offer";
}

TEST(TabletSignaturePad, ClientOperations) {
    PadClient pad(false);
    ASSERT_TRUE(pad.events.wait(Kind::signaturePadOffer).has_value());
    const std::string stateText = "Signature Pad state is incomplete or unsupported.";
    EXPECT_EQ(
        pad.refusal([&] { pad.client->sendSignaturePadState(padOffer(), "target_selected", "x", {}, 0); }),
        stateText);
    EXPECT_EQ(pad.refusal([&] { pad.client->sendSignaturePadState(padOffer(), "ready", "", {}, 0); }),
              stateText);
    pad.client->sendSignaturePadState(padOffer(), "ready", "Preview shown.", std::nullopt, 0);
    EXPECT_TRUE(pad.current());

    std::vector<SignaturePadInputSample> seventeen;
    for (std::uint64_t sequence = 1; sequence <= 17; ++sequence) {
        seventeen.push_back(sample(sequence));
    }
    EXPECT_TRUE(pad.refusal([&] {
                       pad.client->sendSignaturePadInputBatch(
                           padOffer(), seventeen, SignaturePadDeliveryMode::draft, "apply-1", false);
                   })
                    .starts_with("other: "));
    EXPECT_TRUE(pad.refusal([&] {
                       pad.client->sendSignaturePadInputBatch(
                           padOffer(), {sample(1)}, SignaturePadDeliveryMode::draft, std::nullopt, true);
                   })
                    .starts_with("other: "));
    EXPECT_TRUE(pad.refusal([&] {
                       pad.client->sendSignaturePadInputBatch(
                           padOffer(), {sample(1)}, SignaturePadDeliveryMode::live, "apply-1", std::nullopt);
                   })
                    .starts_with("other: "));
    pad.client->sendSignaturePadInputBatch(padOffer(), {sample(1), sample(2)}, SignaturePadDeliveryMode::live,
                                           std::nullopt, std::nullopt);
    EXPECT_EQ(pad.refusal([&] {
        pad.client->requestSignaturePadRegion(TabletScreenOfferFrame(), 1, 1, 0, 0, 1, 1, 1,
                                              "landscape");
    }),
              "Signature Pad must be started on the desktop Host.");
    EXPECT_EQ(pad.refusal([&] { pad.client->stopSignaturePad(padOffer(), ""); }),
              "Signature Pad stop reason is unsupported.");
    EXPECT_TRUE(pad.current());
    // Without the host's reselection a reselect becomes a cancel and ends the pad.
    EXPECT_FALSE(pad.client->stopSignaturePad(padOffer(), "reselect_region"));
    EXPECT_FALSE(pad.current());
    ASSERT_TRUE(pad.host.waitForFrames(4));
    EXPECT_EQ(pad.lastSent().at("reason"), "user_cancel");
    EXPECT_EQ(pad.refusal([&] { pad.client->sendSignaturePadState(padOffer(), "ready", "x", {}, 0); }),
              "staleOwner");
}

TEST(TabletSignaturePad, AReselectionKeepsThePadUntilTheHostStopsIt) {
    PadClient pad(true);
    ASSERT_TRUE(pad.events.wait(Kind::signaturePadOffer).has_value());
    EXPECT_TRUE(pad.client->stopSignaturePad(padOffer(), "reselect_region"));
    EXPECT_TRUE(pad.current());
    ASSERT_TRUE(pad.host.waitForFrames(2));
    EXPECT_EQ(pad.lastSent().at("reason"), "reselect_region");
    EXPECT_EQ(pad.lastSent().at("stopped_by_device_id"), "pad-1");

    auto completed = SignaturePadStateFrame(padOffer(), "completed", "Signed.", std::nullopt, 3, 1).toJson();
    pad.client->receivePayloadForTesting(bytesOf(completed.dump()));
    EXPECT_TRUE(pad.current()) << "completed keeps a pad whose region is being chosen again";
    pad.client->receivePayloadForTesting(
        bytesOf(SignaturePadStopFrame(padOffer(), "mac-host", "user_done").toJson().dump()));
    EXPECT_FALSE(pad.current());
    EXPECT_EQ(pad.events.count(Kind::signaturePadStop), 1u);
    EXPECT_EQ(pad.events.count(Kind::closed), 0u);
}

TEST(TabletSignaturePad, SendingCompletedEndsThePad) {
    PadClient pad(false);
    ASSERT_TRUE(pad.events.wait(Kind::signaturePadOffer).has_value());
    pad.client->sendSignaturePadState(padOffer(), "stopping", "Finishing.", std::nullopt, 2);
    EXPECT_TRUE(pad.current());
    pad.client->sendSignaturePadState(padOffer(), "completed", "Done.", std::nullopt, 2);
    EXPECT_FALSE(pad.current());
    ASSERT_TRUE(pad.host.waitForFrames(3));
    const auto sent = pad.lastSent();
    EXPECT_GT(sent.at("timestamp_ns").get<std::int64_t>(), 1'600'000'000'000'000'000) << "Unix nanoseconds";
}

} // namespace
} // namespace tablet_workspace_signature_pad_tests
} // namespace quandrel::tabletclienttest
