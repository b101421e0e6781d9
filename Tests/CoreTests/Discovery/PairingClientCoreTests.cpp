#include "Platform/Json/Json.hpp"
#include "Core/Discovery/PairingClientCore.hpp"
#include "HarnessKit/Discovery/PairingClientCoreSmoke.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace pairing_client_core_tests {
namespace {

using namespace quandrel;
using PairingError = PairingClientError;

namespace {

ClientIdentity identity() {
    return {ClientPlatform::iPadOS, "ipad-7", "Desk iPad", "0.1", {"file.receive", "input.pointer"}};
}

PairingStart start() {
    return PairingClientCore().makeStart(identity(), "a2V5");
}
PairingChallenge challenge() {
    return {"pairing.challenge", "pairing-1", "012345", "aG9zdA==", 120};
}
PairingCancel cancel() {
    return {"pairing.cancel", "0.1", "pairing-1", "ipad-7", "cancelled_by_apple"};
}
PairingCancelled cancelled() {
    return {"pairing.cancelled", "pairing-1", true, "cancelled"};
}
PairingDecisionRequest decisionRequest() {
    return {"pairing.decision.request", "0.1", "pairing-1", "ipad-7"};
}
PairingDecision decision(std::string state, bool windowsConfirmed, bool terminal) {
    return {"pairing.decision", "pairing-1", std::move(state), windowsConfirmed, terminal};
}

template <class Message> std::optional<PairingError> errorOf(const Message& message) {
    try {
        PairingClientCore::validate(message);
    } catch (const PairingError& error) {
        return error;
    }
    return std::nullopt;
}

} // namespace

TEST(PairingClientCore, BuildsTheStartFromTheIdentity) {
    auto versioned = identity();
    versioned.protocolVersion = "0.2";
    const auto message = PairingClientCore().makeStart(versioned, "a2V5");
    EXPECT_EQ(message, (PairingStart{"pairing.start",
                                     "0.1",
                                     "ipad-7",
                                     "a2V5",
                                     {"file.receive", "input.pointer"},
                                     "Desk iPad",
                                     "ipados_client"}));
    EXPECT_EQ(stringOf(PairingClientCore().encodeStart(identity(), "a/b=")),
              "{\"client_capabilities\":[\"file.receive\",\"input.pointer\"],\"client_device_id\":\"ipad-7\","
              "\"client_display_name\":\"Desk iPad\",\"client_platform\":\"ipados_client\","
              "\"client_public_key\":\"a\\/b=\",\"protocol_version\":\"0.1\",\"type\":\"pairing.start\"}");
    // No key, no start: nothing stands in for the caller's own key.
    try {
        (void)PairingClientCore().makeStart(identity(), "  ");
        ADD_FAILURE() << "a start without key was built";
    } catch (const PairingError& error) {
        EXPECT_EQ(error, PairingError::missingClientPublicKey());
    }
}

TEST(PairingClientCore, StartRules) {
    struct Case {
        const char* name;
        std::function<void(PairingStart&)> change;
        std::optional<PairingError> expected;
    };
    const std::vector<Case> cases = {
        {"valid", [](auto&) {}, std::nullopt},
        {"type", [](auto& m) { m.type = "pairing.begin"; }, PairingError::unsupportedType("pairing.begin")},
        {"version", [](auto& m) { m.protocolVersion = "0.2"; },
         PairingError::unsupportedProtocolVersion("0.2")},
        {"blank device", [](auto& m) { m.clientDeviceId = " "; }, PairingError::missingClientDeviceId()},
        {"no display name or platform",
         [](auto& m) {
             m.clientDisplayName.reset();
             m.clientPlatform.reset();
         },
         std::nullopt},
        {"blank display name", [](auto& m) { m.clientDisplayName = "   "; },
         PairingError::invalidClientDisplayName()},
        {"blank platform", [](auto& m) { m.clientPlatform = "\n"; }, PairingError::invalidClientPlatform()},
        {"no capabilities", [](auto& m) { m.clientCapabilities = {}; }, PairingError::invalidCapabilities()},
        {"empty capability", [](auto& m) { m.clientCapabilities = {""}; },
         PairingError::invalidCapabilities()},
        {"duplicates after trimming",
         [](auto& m) {
             m.clientCapabilities = {" file.send", "file.send"};
         },
         PairingError::duplicateCapabilities()},
    };
    for (const auto& c : cases) {
        auto message = start();
        c.change(message);
        EXPECT_EQ(errorOf(message), c.expected) << c.name;
    }
}

TEST(PairingClientCore, ChallengeRules) {
    struct Case {
        const char* name;
        std::function<void(PairingChallenge&)> change;
        std::optional<PairingError> expected;
    };
    const std::vector<Case> cases = {
        {"valid", [](auto&) {}, std::nullopt},
        {"five digits", [](auto& m) { m.pinDisplay = "12345"; }, PairingError::invalidPinDisplay("12345")},
        {"seven digits", [](auto& m) { m.pinDisplay = "1234567"; },
         PairingError::invalidPinDisplay("1234567")},
        {"a letter", [](auto& m) { m.pinDisplay = "12a456"; }, PairingError::invalidPinDisplay("12a456")},
        {"trailing line break", [](auto& m) { m.pinDisplay = "123456\n"; },
         PairingError::invalidPinDisplay("123456\n")},
        {"other digits", [](auto& m) { m.pinDisplay = "١٢٣٤٥٦"; }, PairingError::invalidPinDisplay("١٢٣٤٥٦")},
        {"blank id before bad PIN",
         [](auto& m) {
             m.pairingId = " ";
             m.pinDisplay = "1";
         },
         PairingError::missingPairingId()},
        {"blank host key", [](auto& m) { m.hostPublicKey = ""; }, PairingError::missingHostPublicKey()},
        {"expiry 1", [](auto& m) { m.expiresInSeconds = 1; }, std::nullopt},
        {"expiry 600", [](auto& m) { m.expiresInSeconds = 600; }, std::nullopt},
        {"expiry 0", [](auto& m) { m.expiresInSeconds = 0; }, PairingError::invalidExpirationSeconds(0)},
        {"expiry 601", [](auto& m) { m.expiresInSeconds = 601; },
         PairingError::invalidExpirationSeconds(601)},
        {"expiry -5", [](auto& m) { m.expiresInSeconds = -5; }, PairingError::invalidExpirationSeconds(-5)},
    };
    for (const auto& c : cases) {
        auto message = challenge();
        c.change(message);
        EXPECT_EQ(errorOf(message), c.expected) << c.name;
    }
    EXPECT_STREQ(PairingError::invalidPinDisplay("12a456").what(),
                 "pairing.challenge pin_display must be six digits: 12a456");
    EXPECT_STREQ(PairingError::invalidExpirationSeconds(-5).what(),
                 "pairing.challenge expires_in_seconds must be between 1 and 600: -5");
}

TEST(PairingClientCore, CancelAndDecisionRequestRules) {
    EXPECT_EQ(errorOf(cancel()), std::nullopt);
    auto reason = cancel();
    reason.reason = "Cancelled_by_apple";
    EXPECT_EQ(errorOf(reason), PairingError::invalidCancelReason("Cancelled_by_apple"));
    reason.reason = "numbers_do_not_match";
    EXPECT_EQ(errorOf(reason), std::nullopt);
    auto noId = cancel();
    noId.pairingId = "";
    EXPECT_EQ(errorOf(noId), PairingError::missingPairingId());
    EXPECT_STREQ(PairingError::missingPairingId().what(), "pairing.challenge pairing_id is required.");
    auto noDevice = cancel();
    noDevice.clientDeviceId = " ";
    EXPECT_EQ(errorOf(noDevice), PairingError::missingClientDeviceId());

    EXPECT_EQ(errorOf(decisionRequest()), std::nullopt);
    auto version = decisionRequest();
    version.protocolVersion = "1.0";
    EXPECT_EQ(errorOf(version), PairingError::unsupportedProtocolVersion("1.0"));
}

TEST(PairingClientCore, CancelledRules) {
    EXPECT_EQ(errorOf(cancelled()), std::nullopt);
    EXPECT_EQ(errorOf(PairingCancelled{"pairing.cancelled", "p", false, "stale"}), std::nullopt);
    const auto stale = PairingCancelled{"pairing.cancelled", "p", true, "stale"};
    EXPECT_EQ(errorOf(stale), PairingError::invalidCancelledFlag(true, "stale"));
    EXPECT_STREQ(PairingError::invalidCancelledFlag(true, "stale").what(),
                 "pairing.cancelled flag true does not match state: stale");
    EXPECT_EQ(errorOf(PairingCancelled{"pairing.cancelled", "p", false, "cancelled"}),
              PairingError::invalidCancelledFlag(false, "cancelled"));
    EXPECT_EQ(errorOf(PairingCancelled{"pairing.cancelled", "p", true, "done"}),
              PairingError::invalidCancelledState("done"));
}

TEST(PairingClientCore, DecisionRules) {
    struct Case {
        PairingDecision message;
        std::optional<PairingError> expected;
    };
    const std::vector<Case> cases = {
        {decision("waiting_for_windows", false, false), std::nullopt},
        {decision("waiting_for_windows", true, false),
         PairingError::invalidDecisionWindowsConfirmation(true, "waiting_for_windows")},
        {decision("ready_for_apple", true, false), std::nullopt},
        {decision("ready_for_apple", false, false),
         PairingError::invalidDecisionWindowsConfirmation(false, "ready_for_apple")},
        {decision("paired", true, true), std::nullopt},
        {decision("paired", false, false), PairingError::invalidDecisionTerminal(false, "paired")},
        {decision("paired", false, true), PairingError::invalidDecisionWindowsConfirmation(false, "paired")},
        {decision("denied", true, true), std::nullopt},
        {decision("denied", false, true), std::nullopt},
        {decision("cancelled", false, true), std::nullopt},
        {decision("expired", true, true), std::nullopt},
        {decision("stale", false, true), std::nullopt},
        {decision("stale", false, false), PairingError::invalidDecisionTerminal(false, "stale")},
        {decision("Paired", true, true), PairingError::invalidDecisionState("Paired")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(errorOf(c.message), c.expected) << c.message.state;
    }
    EXPECT_STREQ(PairingError::invalidDecisionWindowsConfirmation(false, "ready_for_apple").what(),
                 "pairing.decision Windows confirmation false does not match state: ready_for_apple");
    EXPECT_STREQ(PairingError::invalidDecisionTerminal(false, "paired").what(),
                 "pairing.decision terminal flag false does not match state: paired");
    EXPECT_STREQ(PairingError::pairingIdMismatch("a", "b").what(), "Pairing id mismatch. Expected a, got b.");
}

TEST(PairingClientCore, ParsesAndChecksAChallenge) {
    const auto parsed = PairingClientCore().parseChallenge(bytesOf(
        R"({"type":"pairing.challenge","pairing_id":"p-1","pin_display":"654321","host_public_key":"aG9zdA==","expires_in_seconds":60})"));
    EXPECT_EQ(parsed.pinDisplay, "654321");
    EXPECT_THROW(
        (void)PairingClientCore().parseChallenge(bytesOf(
            R"({"type":"pairing.challenge","pairing_id":"p-1","pin_display":"65432","host_public_key":"k","expires_in_seconds":60})")),
        PairingError);
    EXPECT_THROW((void)PairingClientCore().parseChallenge(bytesOf(R"({"type":"pairing.challenge"})")),
                 platform::JsonReadError);
}

TEST(PairingClientCoreSmoke, RunsAndItsStartDecodesBack) {
    const auto result = PairingClientCoreSmoke::run();
    EXPECT_EQ(ProtocolDecoder::decodePairingStart(result.encodedStart), result.start);
    EXPECT_EQ(result.start.clientPlatform, "macos_client");
    EXPECT_EQ(result.start.clientPublicKey, PairingClientCoreSmoke::deterministicPublicKey);
    EXPECT_EQ(PairingClientCoreSmoke::deterministicPublicKey.size(), 32u);
    EXPECT_EQ(result.challenge, PairingClientCoreSmoke::sampleChallenge());
    EXPECT_EQ(result.challenge.expiresInSeconds, 120);
    EXPECT_EQ(result.challenge.hostPublicKey.size(), 20u);
}

} // namespace
} // namespace pairing_client_core_tests
