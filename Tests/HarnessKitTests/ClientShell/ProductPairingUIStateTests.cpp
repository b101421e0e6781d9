#include "HarnessKit/ClientShell/FileReceiveDiagnostics.hpp"
#include "HarnessKit/ClientShell/ProductPairingUIState.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace quandrel {
namespace product_pairing_ui_state_tests {
namespace {

using Phase = FileTransferReceiverPhase;

FileTransferInit offerOf(std::vector<std::pair<std::string, std::int64_t>> items) {
    FileTransferInit offer;
    offer.type = "file.transfer.init";
    for (auto& [name, size] : items) {
        FileTransferItem item;
        item.fileName = name;
        item.fileSize = size;
        offer.items.push_back(item);
    }
    return offer;
}

TEST(FileReceiveDiagnostics, OffersLoopbackResultsAndFailures) {
    constexpr auto maximum = std::numeric_limits<std::int64_t>::max();
    constexpr auto minimum = std::numeric_limits<std::int64_t>::min();
    FileTransferReceiverState offeredState;
    offeredState.phase = Phase::offered;
    FileTransferReceiverState failedState;
    failedState.phase = Phase::failed;
    failedState.failureReason = "disk full";
    struct Row {
        const char* name;
        FileTransferInit offer;
        FileTransferReceiverState state;
        FileReceiveDiagnostics expected;
    };
    const std::vector<Row> rows = {
        {"three items",
         offerOf({{"a.txt", 10}, {"b.txt", 20}, {"c.txt", 30}}),
         offeredState,
         {Phase::offered, 3, 60, 0, 0, "a.txt", std::nullopt, std::nullopt}},
        {"no items",
         offerOf({}),
         offeredState,
         {Phase::offered, 0, 0, 0, 0, std::nullopt, std::nullopt, std::nullopt}},
        {"receiver failure carried",
         offerOf({{"x", 1}}),
         failedState,
         {Phase::failed, 1, 1, 0, 0, "x", std::nullopt, "disk full"}},
        {"sizes past the largest value saturate",
         offerOf({{"big", maximum}, {"more", 5}, {"less", -3}}),
         offeredState,
         {Phase::offered, 3, maximum - 3, 0, 0, "big", std::nullopt, std::nullopt}},
        {"sizes past the smallest value saturate",
         offerOf({{"neg", minimum}, {"neg2", -1}}),
         offeredState,
         {Phase::offered, 2, minimum, 0, 0, "neg", std::nullopt, std::nullopt}},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(FileReceiveDiagnostics::offered(row.offer, row.state), row.expected) << row.name;
    }

    EXPECT_EQ(FileReceiveDiagnostics::completed({12, 2, "hello\n world ", Phase::completed}),
              (FileReceiveDiagnostics{Phase::completed, 1, 12, 12, 2, "tcp-loopback.txt", "hello\n world ",
                                      std::nullopt}));
    EXPECT_EQ(FileReceiveDiagnostics::completed({0, 0, "", Phase::failed}).payloadPreview, "");

    EXPECT_EQ(
        FileReceiveDiagnostics::failed(" \n\t"),
        (FileReceiveDiagnostics{Phase::failed, 0, 0, 0, 0, std::nullopt, std::nullopt, "Unknown failure."}));
    EXPECT_EQ(FileReceiveDiagnostics::failed("  broken pipe \n").failureReason, "  broken pipe \n");
    EXPECT_EQ(FileReceiveDiagnostics::idle(),
              (FileReceiveDiagnostics{Phase::idle, 0, 0, 0, 0, std::nullopt, std::nullopt, std::nullopt}));
}

WindowsDashboardProductPairing dashboardPairing(std::string target) {
    return {"Ready", "Pair this Mac.", "pairing-listen-once-json 48223", std::move(target), "Connect now."};
}

TEST(ProductPairingUIState, PhaseWordsAndErrorTexts) {
    const std::vector<std::string> words = {"idle",   "handoff_ready", "connecting", "challenge_received",
                                            "paired", "failed"};
    for (std::size_t i = 0; i < words.size(); ++i) {
        EXPECT_EQ(toString(ProductPairingPhases::allCases[i]), words[i]);
        EXPECT_EQ(parseProductPairingPhase(words[i]), ProductPairingPhases::allCases[i]);
    }
    EXPECT_FALSE(parseProductPairingPhase("Paired"));
    EXPECT_STREQ(ProductPairingUIStateError::invalidTarget(" a ").what(),
                 "Invalid Windows Dashboard product pairing target:  a ");
    EXPECT_STREQ(ProductPairingUIStateError::invalidPort("1a").what(), "Invalid product pairing port: 1a");
    EXPECT_STREQ(ProductPairingUIStateError::missingDiscoveredEndpoint("h:1").what(),
                 "No discovered Roraroz Oroziv Izaveri endpoint matches h:1.");
    EXPECT_STREQ(ProductPairingUIStateError::missingWindowsProductPairing().what(),
                 "Missing Windows Dashboard pairing.product handoff state.");
    EXPECT_STREQ(ProductPairingUIStateError::missingBridgeServiceDiscovery().what(),
                 "Missing Windows Dashboard discovery Bridge Service target.");
    EXPECT_EQ(ProductPairingUIStateError::invalidPort("1"), ProductPairingUIStateError::invalidPort("1"));
    EXPECT_FALSE(ProductPairingUIStateError::invalidPort("1") ==
                 ProductPairingUIStateError::invalidTarget("1"));
}

TEST(ProductPairingUIState, ParseTargetAcceptsAndRefuses) {
    const std::vector<std::tuple<std::string, std::string, std::string>> accepted = {
        {" 192.0.2.5 : 48223 \n", "192.0.2.5", "48223"},
        {"host:+1", "host", "+1"},
        {"host:00080", "host", "00080"},
        {"host:1", "host", "1"},
        {"host:65535", "host", "65535"},
        {"\u00a0pc\u00a0:\u20287", "pc", "7"},
    };
    for (const auto& [target, host, port] : accepted) {
        const auto state = ProductPairingUIState::ready(dashboardPairing(target));
        EXPECT_EQ(state.targetHost, host) << target;
        EXPECT_EQ(state.targetPort, port) << target;
    }
    const std::vector<std::string> refused = {
        "",         "   ",        "host",        "host:",
        ":48223",   " :48223",    "[::1]:48223", "a:b:1",
        "host:0",   "host:65536", "host:-0",     "host:-1",
        "host:4 8", "host:12a",   "host:+",      "host:99999999999999999999",
        "host:+-1", "host:٣"};
    for (const auto& target : refused) {
        try {
            (void)ProductPairingUIState::ready(dashboardPairing(target));
            ADD_FAILURE() << "accepted " << target;
        } catch (const ProductPairingUIStateError& error) {
            EXPECT_EQ(error, ProductPairingUIStateError::invalidTarget(target));
            EXPECT_EQ(std::string(error.what()),
                      "Invalid Windows Dashboard product pairing target: " + target);
        }
    }
}

TEST(ProductPairingUIState, FactoriesAndTransitions) {
    const auto idle = ProductPairingUIState::idle();
    EXPECT_EQ(idle.targetText(), "Windows-IP:48223");
    EXPECT_EQ(idle.windowsStatus, "Not loaded");
    EXPECT_EQ(idle.summary, "Load the Windows Pair Mac handoff before connecting.");
    EXPECT_EQ(idle.command, "");
    EXPECT_EQ(idle.macInstruction, "Start Pairing on Windows, then connect from this Mac panel.");

    const auto dashboard = ProductPairingUIState::ready(dashboardPairing(" pc : 48223"));
    EXPECT_EQ(dashboard,
              (ProductPairingUIState{ProductPairingPhase::handoffReady, "Ready", "Pair this Mac.",
                                     "pairing-listen-once-json 48223", "pc", "48223", "Connect now.",
                                     std::nullopt, std::nullopt, std::nullopt, std::nullopt}));

    DemoLiveSessionHandoffReadiness readiness;
    readiness.pairingTarget = {"192.0.2.8", 48223};
    const auto live = ProductPairingUIState::ready(readiness);
    EXPECT_EQ(live.command, "pairing-listen-once-json 48223");
    EXPECT_EQ(live.targetPort, "48223");
    EXPECT_EQ(live.windowsStatus, "Ready for Mac UI");
    EXPECT_EQ(live.summary, "Windows pairing listener handoff is ready for a Mac UI connection.");
    EXPECT_EQ(live.macInstruction, "Start the Windows pairing listener, then connect to 192.0.2.8:48223.");

    PairingTcpClientResult result;
    result.host = "192.0.2.8";
    result.port = 48223;
    result.challenge.pairingId = "pair-1";
    result.challenge.pinDisplay = "123 456";
    result.challenge.expiresInSeconds = 120;
    const auto before = live;
    const auto challenged = live.connecting(" h ", " 1 ").challengeReceived(result);
    EXPECT_EQ(live, before);
    EXPECT_EQ(challenged,
              (ProductPairingUIState{ProductPairingPhase::challengeReceived, "Challenge received",
                                     "Windows returned a pairing challenge for review in the Mac UI.",
                                     live.command, "192.0.2.8", "48223", live.macInstruction, "pair-1",
                                     "123 456", 120, std::nullopt}));

    const auto reconnecting = challenged.failed("x").connecting(" h ", " 1 ");
    EXPECT_EQ(reconnecting.targetHost, " h ");
    EXPECT_EQ(reconnecting.targetPort, " 1 ");
    EXPECT_FALSE(reconnecting.failureReason);
    const auto keeps = challenged.connecting("h", "2");
    EXPECT_EQ(keeps.pairingId, "pair-1");
    EXPECT_EQ(keeps.pinDisplay, "123 456");
    EXPECT_EQ(keeps.expiresInSeconds, 120);
    EXPECT_EQ(keeps.windowsStatus, "Challenge received");

    const auto paired = challenged.paired();
    EXPECT_EQ(paired, (ProductPairingUIState{ProductPairingPhase::paired, "Paired",
                                             "This device is trusted and connected.", live.command,
                                             "192.0.2.8", "48223", "Continue to Screen or Control.",
                                             std::nullopt, std::nullopt, std::nullopt, std::nullopt}));

    const auto failed = challenged.failed("   ");
    EXPECT_EQ(failed,
              (ProductPairingUIState{ProductPairingPhase::failed, "Pairing failed", challenged.summary,
                                     live.command, "192.0.2.8", "48223", live.macInstruction, std::nullopt,
                                     std::nullopt, std::nullopt, "Unknown failure."}));
    EXPECT_EQ(challenged.failed(" refused ").failureReason, " refused ");
    const auto portOnly = challenged.failed("r", std::nullopt, "9");
    EXPECT_EQ(portOnly.targetText(), "192.0.2.8:9");
    EXPECT_EQ(challenged.failed("r", "other", "1").targetText(), "other:1");
}

} // namespace
} // namespace product_pairing_ui_state_tests
} // namespace quandrel
