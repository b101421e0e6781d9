#include "HarnessKitTests/ClientShell/ClientShellTestSupport.hpp"

#include "HarnessKit/ClientShell/ClientShellViewModel.hpp"

#include <gtest/gtest.h>

namespace quandrel {
namespace client_shell_pairing_tests {
namespace {

using testing::changedFields;
using testing::listedEndpoint;
using testing::shellIdentity;
using Fields = std::set<std::string>;

WindowsDashboardProductPairing productPairing(std::string target) {
    return {"Ready", "Pair this Mac.", "pairing-listen-once-json 48223", std::move(target), "Connect now."};
}

PairingTcpClientResult challengeResult(std::string host, std::string pairingId, std::string pin) {
    PairingTcpClientResult result;
    result.host = std::move(host);
    result.port = 48223;
    result.challenge.pairingId = std::move(pairingId);
    result.challenge.pinDisplay = std::move(pin);
    result.challenge.expiresInSeconds = 120;
    return result;
}

TEST(ClientShellPairing, ConnectingTakesAPortOfOneTo65535AsTyped) {
    ClientShellViewModel model(shellIdentity());
    model.recordProductPairingHandoff(productPairing("192.0.2.4:48223"));
    struct Row {
        const char* port;
        bool accepted;
    };
    for (const Row& row : {Row{" 48223 ", true}, Row{"00080", true}, Row{"+1", true}, Row{"65535", true},
                           Row{"\t7\n", true}, Row{"", false}, Row{"   ", false}, Row{"0", false},
                           Row{"-0", false}, Row{"-1", false}, Row{"65536", false}, Row{"1a", false},
                           Row{"4 8", false}, Row{"++1", false}, Row{"\u0661", false}}) {
        SCOPED_TRACE(std::string("[") + row.port + "]");
        ClientShellViewModel copy = model;
        const auto before = copy.snapshot();
        if (row.accepted) {
            const auto card = copy.recordProductPairingConnecting("", row.port);
            EXPECT_EQ(card, before.productPairing.connecting("", row.port));
            EXPECT_EQ(card.targetPort, row.port);
            EXPECT_EQ(card.targetHost, "");
            EXPECT_EQ(changedFields(before, copy.snapshot()), Fields{"productPairing"});
        } else {
            try {
                copy.recordProductPairingConnecting("192.0.2.4", row.port);
                ADD_FAILURE() << "accepted";
            } catch (const ProductPairingUIStateError& error) {
                EXPECT_EQ(error, ProductPairingUIStateError::invalidPort(row.port));
                EXPECT_EQ(std::string(error.what()),
                          std::string("Invalid product pairing port: ") + row.port);
            }
            EXPECT_EQ(copy.snapshot(), before);
        }
    }
}

TEST(ClientShellPairing, HandoffsChallengesAndFailures) {
    ClientShellViewModel model(shellIdentity());
    WindowsDashboardStatus status;
    status.pairing = WindowsDashboardPairing{};
    const auto before = model.snapshot();
    try {
        model.recordProductPairingHandoff(status);
        ADD_FAILURE() << "handed off";
    } catch (const ProductPairingUIStateError& error) {
        EXPECT_EQ(error, ProductPairingUIStateError::missingWindowsProductPairing());
        EXPECT_STREQ(error.what(), "Missing Windows Dashboard pairing.product handoff state.");
    }
    EXPECT_THROW(model.recordProductPairingHandoff(productPairing("no-port")), ProductPairingUIStateError);
    EXPECT_EQ(model.snapshot(), before);

    status.pairing->product = productPairing("192.0.2.4:48223");
    EXPECT_EQ(model.recordProductPairingHandoff(status),
              ProductPairingUIState::ready(*status.pairing->product));

    DemoLiveSessionHandoffReadiness readiness;
    readiness.pairingTarget = {"192.0.2.5", 48223};
    EXPECT_EQ(model.recordProductPairingHandoff(readiness), ProductPairingUIState::ready(readiness));

    const auto result = challengeResult("192.0.2.5", "pair-1", "123 456");
    const auto card = model.snapshot().productPairing;
    EXPECT_EQ(model.recordProductPairingChallenge(result), card.challengeReceived(result));

    const auto beforeChallenge = model.snapshot();
    const auto whole = model.recordPairingChallenge(result.challenge, "Desk PC");
    EXPECT_EQ(whole, model.snapshot());
    EXPECT_EQ(changedFields(beforeChallenge, whole), Fields{"readiness"});
    EXPECT_EQ(whole.readiness,
              ClientReadinessSnapshot::pairingChallengeReceived("Desk PC", result.challenge));

    const auto failed =
        model.recordProductPairingFailure(std::runtime_error(" "), std::string("h"), std::nullopt);
    EXPECT_EQ(failed, whole.productPairing.failed(" ", std::string("h"), std::nullopt));
    EXPECT_EQ(failed.failureReason, "Unknown failure.");
    EXPECT_EQ(model.recordProductPairingFailure(ProductPairingUIStateError::invalidPort("x")).failureReason,
              "Invalid product pairing port: x");
}

// Only the challenge the card shows starts the session; the guard ignores anything else.
TEST(ClientShellPairing, ConfirmingStartsTheSessionOnlyForTheShownChallenge) {
    const auto result = challengeResult("192.0.2.5", "pair-1", "123 456");
    ClientShellViewModel atChallenge(shellIdentity());
    atChallenge.recordProductPairingConnecting("192.0.2.5", "48223");

    ClientShellViewModel connecting = atChallenge;
    EXPECT_EQ(connecting.recordProductPairingConfirmed(result), connecting.snapshot().bridgeHub);
    EXPECT_EQ(connecting, atChallenge);

    atChallenge.recordProductPairingChallenge(result);
    for (const auto& other : {challengeResult("192.0.2.5", "PAIR-1", "123 456"),
                              challengeResult("192.0.2.5", "pair-1", " 123 456"),
                              challengeResult("192.0.2.5", "pair-2", "123 456"),
                              challengeResult("192.0.2.5", "pair-1", "123 457")}) {
        ClientShellViewModel copy = atChallenge;
        EXPECT_EQ(copy.recordProductPairingConfirmed(other), atChallenge.snapshot().bridgeHub);
        EXPECT_EQ(copy, atChallenge);
    }

    const auto manual = BridgeSessionEndpoint::manual("192.0.2.5", 48225, "Roraroz Oroziv Izaveri");
    const auto otherPort = listedEndpoint("192.0.2.5", 48226, "Same host, other port");
    const auto listed = listedEndpoint("192.0.2.5", 48225, "Listed");
    const auto elsewhere = listedEndpoint("198.51.100.7", 50000, "Elsewhere");
    struct Row {
        const char* name;
        std::vector<BridgeSessionEndpoint> listed;
        std::optional<BridgeSessionEndpoint> selected;
        BridgeSessionEndpoint expected;
    };
    for (const Row& row : {Row{"nothing known", {}, std::nullopt, manual},
                           Row{"another port only", {otherPort}, std::nullopt, manual},
                           Row{"listed", {otherPort, listed}, std::nullopt, listed},
                           // Kept on purpose: the user's selection wins even on another host.
                           Row{"selected elsewhere", {listed}, elsewhere, elsewhere}}) {
        SCOPED_TRACE(row.name);
        ClientShellViewModel::Arguments arguments;
        arguments.bridgeHub.discoveredEndpoints = row.listed;
        arguments.bridgeHub.selectedEndpoint = row.selected;
        ClientShellViewModel model(shellIdentity(), arguments);
        model.recordProductPairingConnecting("192.0.2.5", "48223");
        model.recordProductPairingChallenge(result);
        const auto before = model.snapshot();
        const auto hub = model.recordProductPairingConfirmed(result);
        EXPECT_EQ(hub, before.bridgeHub.connecting(row.expected));
        auto changed = changedFields(before, model.snapshot());
        changed.erase("inputCanvas");
        changed.erase("displayCanvas");
        EXPECT_EQ(changed, Fields{"bridgeHub"});
        EXPECT_EQ(model.snapshot().productPairing.phase, ProductPairingPhase::challengeReceived);
        EXPECT_FALSE(model.snapshot().trustedWindowsSession);
    }
}

} // namespace
} // namespace client_shell_pairing_tests
} // namespace quandrel
