#include "HarnessKit/LoopbackHarness/ProductClipboardLiveSessionSmoke.hpp"

#include "HarnessKitTests/HarnessSupport/HarnessDocumentTestSupport.hpp"
#include "HarnessKitTests/LoopbackHarness/HarnessFixture.hpp"
#include "HarnessKit/LiveEvidence/WindowsDashboardLiveRealDisplayConsumer.hpp"
#include "HarnessKit/LoopbackHarness/LoopbackSmokeFrame.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <thread>

namespace quandrel {
namespace product_clipboard_live_session_smoke_tests {
namespace {

using namespace std::chrono_literals;
namespace Smoke = ProductClipboardLiveSessionSmoke;

std::size_t openDescriptorCount() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        ++count;
    }
    return count;
}

bool eventually(const std::function<bool()>& condition) {
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

TEST(ProductClipboardLiveSessionSmoke, TwoRunsAtOnceReportTheFixtureOnTheirOwnPorts) {
    auto first = std::async(std::launch::async, [] { return Smoke::run(30); });
    auto second = std::async(std::launch::async, [] { return Smoke::run(30); });
    const auto a = first.get();
    const auto b = second.get();
    EXPECT_NE(a.loopbackBridgeServiceTarget, b.loopbackBridgeServiceTarget);
    for (const auto* result : {&a, &b}) {
        const std::string port = testing::portOf(result->loopbackBridgeServiceTarget);
        EXPECT_EQ(ProductClipboardLiveSessionSmokeReport::render(*result),
                  testing::harnessFixture("clipboard-live-session.txt", port));
    }
    // The model holds what the last explicit step left, not the separate invalid state.
    EXPECT_EQ(a.snapshot.productClipboard.phase, ProductClipboardPreviewPhase::rejected);
    EXPECT_EQ(a.featureAck, a.serverReceivedAck);
    EXPECT_TRUE(a.serverReceivedAck.accepted);
}

TEST(ProductClipboardLiveSessionSmoke, TheOfferSentDiffersFromTheWindowsSideOnlyInItsSession) {
    const ClipboardOffer windows = Smoke::detail::windowsSideOffer();
    ClipboardOffer sent = Smoke::detail::clipboardOfferForDefaultSession();
    EXPECT_EQ(windows.sessionId, "session-clipboard-live-current");
    EXPECT_EQ(sent.sessionId, "bridge-session-001");
    EXPECT_EQ(sent.byteLength, 32);
    // As sha256sum and base64 print them for the payload.
    EXPECT_EQ(sent.sha256, "033927cd6a8203b91e9864e379ef252dcd7f52cf27c63cf4db4af8a7ff25472a");
    EXPECT_EQ(sent.payloadBase64, "aGVsbG8gY2xpcGJvYXJkIGZyb20gd2luZG93cyBjbGk=");
    sent.sessionId = windows.sessionId;
    EXPECT_EQ(sent, windows);
}

// Each field the server checks, one wrong at a time: the error names the type read.
TEST(ProductClipboardLiveSessionSmoke, TheServerRefusesAnyAcknowledgementButTheAcceptedOne) {
    const BridgeSessionFeatureAck good{"bridge.session.feature.ack", "bridge-session-001", "clipboard.offer",
                                       "clipboard-live-current", true};
    EXPECT_NO_THROW(Smoke::detail::requireAcceptedAck(good, "clipboard-live-current"));
    struct Row {
        const char* name;
        std::function<void(BridgeSessionFeatureAck&)> spoil;
    };
    for (const Row& row : {
             Row{"type", [](auto& ack) { ack.type = "bridge.session.state"; }},
             Row{"session", [](auto& ack) { ack.sessionId = "bridge-session-002"; }},
             Row{"feature", [](auto& ack) { ack.featureType = "file.transfer.init"; }},
             Row{"message id", [](auto& ack) { ack.messageId = "clipboard-other"; }},
             Row{"not accepted", [](auto& ack) { ack.accepted = false; }},
         }) {
        SCOPED_TRACE(row.name);
        BridgeSessionFeatureAck ack = good;
        row.spoil(ack);
        try {
            Smoke::detail::requireAcceptedAck(ack, "clipboard-live-current");
            ADD_FAILURE() << "accepted";
        } catch (const BridgeSessionClientError& error) {
            EXPECT_EQ(error,
                      BridgeSessionClientError::unexpectedFrameType("bridge.session.feature.ack", ack.type));
        }
    }
}

TEST(ProductClipboardLiveSessionSmoke, AnAcknowledgementOfAnotherOfferFailsTheRunWithTheServersError) {
    Smoke::detail::Seams seams;
    bool acknowledged = false;
    seams.ackMessageId = [&](std::string) {
        acknowledged = true;
        return std::string("clipboard-other");
    };
    try {
        Smoke::detail::run(30, seams);
        ADD_FAILURE() << "the run passed";
    } catch (const BridgeSessionClientError& error) {
        EXPECT_EQ(error, BridgeSessionClientError::unexpectedFrameType("bridge.session.feature.ack",
                                                                       "bridge.session.feature.ack"));
    }
    EXPECT_TRUE(acknowledged);
}

Smoke::detail::Seams editedDashboard(const testing::JsonEdit& edit) {
    Smoke::detail::Seams seams;
    seams.dashboardData = [edit](Bytes) {
        return bytesOf(testing::edited(WindowsDashboardLiveRealDisplayConsumer::fixtureJSON, edit));
    };
    return seams;
}

// Each dashboard fault ends the run before the client connects.
TEST(ProductClipboardLiveSessionSmoke, AnUndecodableMissingOrRefusedProductCardFailsBeforeConnecting) {
    using platform::Json;
    auto noDisplayPreview = editedDashboard([](Json& d) { d.erase("displayPreview"); });
    auto numberStatus = editedDashboard([](Json& d) { d["clipboardSharing"]["product"]["status"] = 7; });
    auto missing = editedDashboard([](Json& d) { d["clipboardSharing"]["product"] = nullptr; });
    auto refused = editedDashboard([](Json& d) {
        d["clipboardSharing"]["product"]["command"] = "Quandrel.Host clipboard-offer-serve-current-json";
    });
    bool connected = false;
    for (auto* seams : {&noDisplayPreview, &numberStatus, &missing, &refused}) {
        seams->beforeConnect = [&] { connected = true; };
    }

    const auto undecodable = testing::thrownError<platform::JsonReadError>(
        [&] { (void)Smoke::detail::run(30, noDisplayPreview); });
    ASSERT_TRUE(undecodable);
    EXPECT_EQ(*undecodable, platform::JsonReadError::missingKey("displayPreview"));
    const auto mistyped =
        testing::thrownError<platform::JsonReadError>([&] { (void)Smoke::detail::run(30, numberStatus); });
    ASSERT_TRUE(mistyped);
    EXPECT_EQ(*mistyped, platform::JsonReadError::typeMismatch("clipboardSharing.product.status", "string"));

    const auto absent = testing::thrownError<ProductClipboardPreviewUIStateError>(
        [&] { (void)Smoke::detail::run(30, missing); });
    ASSERT_TRUE(absent);
    EXPECT_EQ(*absent, ProductClipboardPreviewUIStateError::missingWindowsProductClipboard());
    EXPECT_STREQ(absent->what(), "Missing Windows Dashboard clipboardSharing.product state.");

    const auto wrong = testing::thrownError<ProductClipboardPreviewUIStateError>(
        [&] { (void)Smoke::detail::run(30, refused); });
    ASSERT_TRUE(wrong);
    EXPECT_EQ(wrong->kind, ProductClipboardPreviewUIStateError::Case::invalidWindowsProductClipboard);
    EXPECT_EQ(wrong->field, "command");
    EXPECT_FALSE(connected);
}

// The scripted server waits in accept; a client that fails before connecting must
// not leave it there until the time-out, nor holding the listener.
TEST(ProductClipboardLiveSessionSmoke, AClientFailingBeforeItConnectsLeavesNoWorkerBlocked) {
    const std::size_t descriptors = openDescriptorCount();
    Smoke::detail::Seams seams;
    seams.beforeConnect = [] { throw std::runtime_error("client gave up"); };
    const double timeout = 600;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_THROW(Smoke::detail::run(timeout, seams), std::runtime_error);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::duration<double>(timeout));
    EXPECT_TRUE(eventually([&] { return openDescriptorCount() <= descriptors; }));
}

} // namespace
} // namespace product_clipboard_live_session_smoke_tests
} // namespace quandrel
