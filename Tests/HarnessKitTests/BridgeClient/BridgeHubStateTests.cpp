#include "HarnessKit/BridgeClient/BridgeHubState.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace quandrel {
namespace bridge_hub_state_tests {
namespace {

using State = BridgeSessionState;
using Status = BridgeDiscoveryUXStatus;

BridgeSessionEndpoint discoveredEndpoint(std::string host, std::uint16_t port, std::string name) {
    BridgeSessionEndpoint endpoint =
        BridgeSessionEndpoint::manual(std::move(host), port, std::move(name), "pc-7");
    endpoint.source = BridgeSessionEndpointSource::discovered;
    endpoint.lastSeen = "just now";
    endpoint.manualFallbackStatus.reset();
    return endpoint;
}

BridgeSessionClientResult onlineResult(std::vector<std::string> capabilities) {
    BridgeSessionClientResult result;
    result.endpoint = discoveredEndpoint("192.0.2.20", 48225, "Studio PC");
    result.sessionId = "bridge-1";
    result.heartbeatCount = 12;
    result.capabilities = std::move(capabilities);
    result.clipboardPolicy = "host policy";
    // The result's own states are never read by the hub.
    result.onlineState = State::failed;
    return result;
}

// A value with something in every field a transition may keep.
BridgeHubState busyHub() {
    BridgeHubState hub = BridgeHubState::idle().online(onlineResult({"display.host"}));
    hub.discoveredEndpoints = {discoveredEndpoint("192.0.2.1", 1, "A"),
                               discoveredEndpoint("192.0.2.2", 2, "B")};
    hub.failureReason = "old";
    return hub;
}

TEST(BridgeHubState, IdleIsTheStartingValue) {
    const auto hub = BridgeHubState::idle();
    EXPECT_EQ(hub.sessionState, State::noDevice);
    EXPECT_EQ(hub.discoveryStatus, Status::localNetworkPermissionNeeded);
    EXPECT_TRUE(hub.discoveredEndpoints.empty());
    EXPECT_FALSE(hub.selectedEndpoint);
    EXPECT_FALSE(hub.sessionId);
    EXPECT_TRUE(hub.capabilities.empty());
    EXPECT_EQ(hub.heartbeatCount, 0);
    EXPECT_FALSE(hub.failureReason);
    EXPECT_EQ(hub.clipboardPolicy, "Clipboard receive is preview-only until the user chooses Accept / Copy.");
    EXPECT_EQ(hub.statusTitle(), "Not paired");
    EXPECT_EQ(hub.discoveryTitle(), "Local Network permission");
    const auto cards = hub.sessionStatusCards();
    ASSERT_EQ(cards.size(), 5U);
    std::vector<std::string> statuses;
    for (const auto& card : cards) {
        statuses.push_back(card.status);
    }
    EXPECT_EQ(statuses, (std::vector<std::string>{"Primary", "Locked", "Locked", "Locked", "no_device"}));
    EXPECT_FALSE(cards[4].isEnabled);
}

struct TransitionRow {
    const char* name;
    std::function<BridgeHubState(const BridgeHubState&)> apply;
    State state;
    Status status;
    std::optional<std::string> failure;
    bool selectionKept;
};

TEST(BridgeHubState, TransitionTable) {
    const auto manual = BridgeSessionEndpoint::manual("10.0.0.5", 7000, "Manual");
    const auto found = discoveredEndpoint("192.0.2.9", 9, "Found");
    const std::vector<TransitionRow> rows = {
        {"discovering", [](const auto& h) { return h.discovering(); }, State::discovering, Status::browsing,
         std::nullopt, true},
        {"permissionRequired", [](const auto& h) { return h.localNetworkPermissionRequired(); },
         State::noDevice, Status::localNetworkPermissionNeeded, std::nullopt, true},
        {"permissionDenied", [](const auto& h) { return h.localNetworkPermissionDenied(); }, State::noDevice,
         Status::permissionDenied, "Local Network permission is denied.", true},
        {"noHostsFound", [](const auto& h) { return h.noHostsFound("  none here\n"); }, State::noDevice,
         Status::noHostsFound, "none here", true},
        {"endpointDiscovered", [&](const auto& h) { return h.endpointDiscovered(found); }, State::discovering,
         Status::hostFound, std::nullopt, false},
        {"staleEndpoint", [&](const auto& h) { return h.staleEndpoint(found, "gone"); }, State::discovering,
         Status::staleExpired, "gone", true},
        {"manualEndpoint", [](const auto& h) { return h.manualEndpoint("10.1.1.1", 5, std::nullopt); },
         State::pairedOnline, Status::manualFallback, std::nullopt, false},
        {"selecting manual", [&](const auto& h) { return h.selecting(manual); }, State::pairedOnline,
         Status::manualFallback, std::nullopt, false},
        {"selecting discovered", [&](const auto& h) { return h.selecting(found); }, State::pairedOnline,
         Status::hostFound, std::nullopt, false},
        {"connecting manual", [&](const auto& h) { return h.connecting(manual); }, State::connecting,
         Status::manualFallback, std::nullopt, false},
        {"connecting discovered", [&](const auto& h) { return h.connecting(found); }, State::connecting,
         Status::hostFound, std::nullopt, false},
        {"offline", [](const auto& h) { return h.offline("cable"); }, State::pairedOffline, Status::hostFound,
         "cable", true},
        {"reconnecting", [](const auto& h) { return h.reconnecting(); }, State::reconnecting,
         Status::hostFound, std::nullopt, true},
        {"failed", [](const auto& h) { return h.failed("boom"); }, State::failed, Status::hostFound, "boom",
         true},
        {"disconnected", [](const auto& h) { return h.disconnected("bye"); }, State::closed,
         Status::hostFound, "bye", true},
    };
    auto start = busyHub();
    start.discoveryStatus = Status::hostFound;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto before = start;
        const auto next = row.apply(start);
        EXPECT_EQ(start, before); // the receiver is untouched
        EXPECT_EQ(next.sessionState, row.state);
        EXPECT_EQ(next.discoveryStatus, row.status);
        EXPECT_EQ(next.failureReason, row.failure);
        if (row.selectionKept) {
            EXPECT_EQ(next.selectedEndpoint, start.selectedEndpoint);
        } else {
            EXPECT_NE(next.selectedEndpoint, start.selectedEndpoint);
        }
        // No transition clears the session facts.
        EXPECT_EQ(next.sessionId, start.sessionId);
        EXPECT_EQ(next.capabilities, start.capabilities);
        EXPECT_EQ(next.heartbeatCount, start.heartbeatCount);
        EXPECT_EQ(next.clipboardPolicy, start.clipboardPolicy);
        if (std::string(row.name) != "endpointDiscovered" && std::string(row.name) != "staleEndpoint") {
            EXPECT_EQ(next.discoveredEndpoints, start.discoveredEndpoints);
        }
    }
}

TEST(BridgeHubState, OnlineTakesTheResultsFactsAndSelection) {
    const auto start = BridgeHubState::idle().failed("x");
    const auto result = onlineResult({"clipboard.send"});
    const auto hub = start.online(result);
    EXPECT_EQ(hub.sessionState, State::pairedOnline);
    EXPECT_EQ(hub.discoveryStatus, start.discoveryStatus);
    EXPECT_EQ(hub.selectedEndpoint, result.endpoint);
    EXPECT_EQ(hub.sessionId, "bridge-1");
    EXPECT_EQ(hub.capabilities, result.capabilities);
    EXPECT_EQ(hub.heartbeatCount, 12);
    EXPECT_EQ(hub.clipboardPolicy, "host policy");
    EXPECT_FALSE(hub.failureReason);
    EXPECT_EQ(hub.summary(), "Connected to Studio PC over a local Bridge Session.");
}

TEST(BridgeHubState, ListRuleReplacesBySameTargetAndAppendsNew) {
    auto hub = BridgeHubState::idle()
                   .endpointDiscovered(discoveredEndpoint("192.0.2.1", 1, "A"))
                   .endpointDiscovered(discoveredEndpoint("192.0.2.2", 2, "B"));
    // Same host and port, other fields: replaced and moved last.
    const auto renamed = discoveredEndpoint("192.0.2.1", 1, "A renamed");
    auto next = hub.endpointDiscovered(renamed);
    ASSERT_EQ(next.discoveredEndpoints.size(), 2U);
    EXPECT_EQ(next.discoveredEndpoints[0].displayName, "B");
    EXPECT_EQ(next.discoveredEndpoints[1], renamed);
    // Same host, other port: a new target appended.
    next = next.endpointDiscovered(discoveredEndpoint("192.0.2.1", 11, "C"));
    ASSERT_EQ(next.discoveredEndpoints.size(), 3U);
    EXPECT_EQ(next.discoveredEndpoints[2].displayName, "C");
    // Compared by target text alone: a manual endpoint with that target replaces the listed one.
    next = next.endpointDiscovered(BridgeSessionEndpoint::manual("192.0.2.2", 2, "M"));
    ASSERT_EQ(next.discoveredEndpoints.size(), 3U);
    EXPECT_EQ(next.discoveredEndpoints[2].displayName, "M");
}

TEST(BridgeHubState, StaleSelectedEndpointStaysSelectedAndMovesLast) {
    const auto a = discoveredEndpoint("192.0.2.1", 1, "A");
    const auto b = discoveredEndpoint("192.0.2.2", 2, "B");
    const auto hub = BridgeHubState::idle().endpointDiscovered(a).endpointDiscovered(b).selecting(a);
    const auto stale = hub.staleEndpoint(a, "expired");
    EXPECT_EQ(stale.selectedEndpoint, a);
    ASSERT_EQ(stale.discoveredEndpoints.size(), 2U);
    EXPECT_EQ(stale.discoveredEndpoints.back(), a);
    EXPECT_EQ(toString(stale.discoveryStatus), "stale_expired");
    EXPECT_EQ(stale.discoveryTitle(), "Nearby Windows PC expired");

    auto unselected = stale;
    unselected.selectedEndpoint.reset();
    EXPECT_EQ(unselected.sessionStatusCards()[0].summary,
              "The last live discovery result expired. Browse again before pairing, or use manual fallback.");
    // An unlisted expired endpoint is added.
    EXPECT_EQ(BridgeHubState::idle().staleEndpoint(a, "").discoveredEndpoints, std::vector{a});
}

TEST(BridgeHubState, ManualEndpointIsSelectedOnly) {
    const auto hub = BridgeHubState::idle().manualEndpoint("10.0.0.5", 48225, "pc-9");
    ASSERT_TRUE(hub.selectedEndpoint);
    EXPECT_EQ(*hub.selectedEndpoint,
              BridgeSessionEndpoint::manual("10.0.0.5", 48225, "Roraroz Oroziv Izaveri", "pc-9"));
    EXPECT_EQ(hub.selectedEndpoint->lastSeen, "Manual entry");
    EXPECT_EQ(hub.selectedEndpoint->manualFallbackStatus, "Manual connect");
    EXPECT_TRUE(hub.discoveredEndpoints.empty());
    EXPECT_FALSE(BridgeHubState::idle().manualEndpoint("h", 1, std::nullopt).selectedEndpoint->deviceId);
}

TEST(BridgeHubState, NormalizedFailureText) {
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"", "Unknown Bridge Session failure."},
        {"   \n", "Unknown Bridge Session failure."},
        {"\t\r\n \u2028\u0085\u00a0", "Unknown Bridge Session failure."},
        {"  refused \n", "refused"},
        {"\u2029two words\u3000", "two words"},
    };
    for (const auto& [reason, expected] : rows) {
        EXPECT_EQ(BridgeHubState::normalized(reason), expected) << reason;
        const auto failed = BridgeHubState::idle().failed(reason);
        EXPECT_EQ(failed.failureReason, expected);
        EXPECT_EQ(failed.summary(), expected);
    }
}

TEST(BridgeHubState, StatusTitleAndSummaryForEveryState) {
    struct Row {
        State state;
        const char* title;
        const char* summary;
    };
    const std::vector<Row> rows = {
        {State::noDevice, "Not paired",
         "Use nearby discovery first, then Pair with Windows to enable Clipboard, Files, Extend Screen, and "
         "Input."},
        {State::discovering, "Looking for Windows",
         "Nearby Windows hosts are loading. Manual IP and port remain available."},
        {State::connecting, "Connecting", "Opening a local Bridge Session to Windows."},
        {State::pairedOnline, "Connected", "Connected to Windows over a local Bridge Session."},
        {State::pairedOffline, "Offline",
         "The trusted Windows device is offline. Reconnect before using features."},
        {State::reconnecting, "Reconnecting", "Keeping the trusted device and trying to reconnect."},
        {State::failed, "Failed", "The Bridge Session failed. Retry or troubleshoot the Windows target."},
        {State::removed, "Pair required",
         "The trusted device was removed locally. Pair again to use Bridge Hub."},
        {State::closed, "Closed", "The Bridge Session was closed. Reconnect to resume."},
    };
    ASSERT_EQ(rows.size(), allBridgeSessionStates.size());
    for (const auto& row : rows) {
        BridgeHubState hub;
        hub.sessionState = row.state;
        EXPECT_EQ(hub.statusTitle(), row.title);
        EXPECT_EQ(hub.summary(), row.summary);
    }
    BridgeHubState selected;
    selected.sessionState = State::connecting;
    selected.selectedEndpoint = discoveredEndpoint("192.0.2.5", 48225, "Desk");
    EXPECT_EQ(selected.summary(), "Opening a local Bridge Session to 192.0.2.5:48225.");
    // Offline and closed show their fixed texts even with a reason held.
    EXPECT_EQ(BridgeHubState::idle().offline("cable").summary(),
              "The trusted Windows device is offline. Reconnect before using features.");
    EXPECT_EQ(BridgeHubState::idle().disconnected("bye").summary(),
              "The Bridge Session was closed. Reconnect to resume.");
}

TEST(BridgeHubState, DiscoveryTitleAndSummaryForEveryStatus) {
    struct Row {
        Status status;
        const char* title;
        const char* summary;
    };
    const std::vector<Row> rows = {
        {Status::localNetworkPermissionNeeded, "Local Network permission",
         "Local Network is used only to find nearby Windows PCs. No account or cloud is required."},
        {Status::browsing, "Looking for nearby Windows PCs",
         "Scanning for Roraroz Oroziv Izaveri targets on the local network."},
        {Status::hostFound, "Nearby Windows PC found",
         "Select a nearby Roraroz Oroziv Izaveri target, then Pair before trusting it."},
        {Status::noHostsFound, "No Windows PC found",
         "No nearby Windows host was found. Check Wi-Fi, Windows Dashboard, or use Manual Connect."},
        {Status::staleExpired, "Nearby Windows PC expired",
         "The last Roraroz Oroziv Izaveri advertisement expired. Browse again or use Manual Connect."},
        {Status::manualFallback, "Manual connect fallback",
         "Manual IP and port entry is available because discovery is unavailable or was skipped."},
        {Status::permissionDenied, "Local Network permission denied",
         "Enable Local Network in Settings to browse nearby PCs, or use Manual Connect."},
    };
    ASSERT_EQ(rows.size(), allBridgeDiscoveryUXStatuses.size());
    for (const auto& row : rows) {
        BridgeHubState hub;
        hub.discoveryStatus = row.status;
        EXPECT_EQ(hub.discoveryTitle(), row.title);
        EXPECT_EQ(hub.discoverySummary(), row.summary);
    }
}

TEST(BridgeHubState, PairSummaryBySelectionAndStatus) {
    BridgeHubState hub;
    hub.selectedEndpoint = BridgeSessionEndpoint::manual("10.0.0.5", 7000, "M");
    EXPECT_EQ(
        hub.sessionStatusCards()[0].summary,
        "Manual fallback selected 10.0.0.5:7000. Pair still shows a PIN before this Windows PC is trusted.");
    hub.selectedEndpoint = discoveredEndpoint("192.0.2.3", 48225, "D");
    EXPECT_EQ(
        hub.sessionStatusCards()[0].summary,
        "Live discovery selected 192.0.2.3:48225. Pair shows a PIN before this Windows PC is trusted, then "
        "opens the Bridge Session.");
    hub.selectedEndpoint.reset();
    const std::string otherwise =
        "Paste the Windows target or browse the local network. No account or cloud is required.";
    const std::vector<std::pair<Status, std::string>> rows = {
        {Status::localNetworkPermissionNeeded, otherwise},
        {Status::browsing, otherwise},
        {Status::hostFound, otherwise},
        {Status::noHostsFound,
         "No live Windows host was found. Browse again or use manual IP and port fallback."},
        {Status::staleExpired,
         "The last live discovery result expired. Browse again before pairing, or use manual fallback."},
        {Status::manualFallback, otherwise},
        {Status::permissionDenied,
         "Local Network permission is denied. Enable it to browse or use manual IP and port fallback."},
    };
    for (const auto& [status, expected] : rows) {
        hub.discoveryStatus = status;
        EXPECT_EQ(hub.sessionStatusCards()[0].summary, expected) << toString(status);
    }
}

using Cards = std::vector<BridgeSessionFeatureCardState>;

const std::string pairAny =
    "Paste the Windows target or browse the local network. No account or cloud is required.";
const std::string pairLive =
    "Live discovery selected 192.0.2.20:48225. Pair shows a PIN before this Windows PC "
    "is trusted, then opens the Bridge Session.";
const std::string clipLocked = "Pair with Windows before previewing clipboard offers.";
const std::string filesLocked = "Files are locked until a trusted Windows Bridge Session is online.";
const std::string extendLocked = "Extend Screen is locked until a trusted Windows Bridge Session is online.";
const std::string disabledFeatures =
    "Feature actions remain disabled until the Bridge Session is paired online.";

TEST(BridgeHubState, FiveCardsInTheirStates) {
    struct Row {
        const char* name;
        BridgeHubState hub;
        Cards cards;
    };
    BridgeHubState removed;
    removed.sessionState = State::removed;
    const std::vector<Row> rows = {
        {"idle",
         BridgeHubState::idle(),
         {{"Pair with Windows", "Primary", pairAny, "Pair", true},
          {"Clipboard Preview", "Locked", clipLocked, "Receive Preview", false},
          {"Files Inbox", "Locked", filesLocked, "Pair required", false},
          {"Extend Screen", "Locked", extendLocked, "Pair required", false},
          {"Session Status", "no_device", disabledFeatures, "Reconnect", false}}},
        {"online without capabilities",
         BridgeHubState::idle().online(onlineResult({})),
         {{"Pair with Windows", "Connected", pairLive, "Reconnect", false},
          {"Clipboard Preview", "Capability gated",
           "The Windows session is online but has not advertised clipboard.send.", "Receive Preview", false},
          {"Files Inbox", "Capability gated",
           "The Windows session is online but has not advertised file.send.", "Open Inbox", false},
          {"Extend Screen", "Unsupported",
           "The Windows session is online but has not advertised display.host.", "Open Display", false},
          {"Session Status", "paired_online", "Heartbeat count 12. Capabilities: none.", "Disconnect",
           true}}},
        {"online with display host and capture",
         BridgeHubState::idle().online(
             onlineResult({"clipboard.send", "file.send", "display.host", "display.capture"})),
         {{"Pair with Windows", "Connected", pairLive, "Reconnect", false},
          {"Clipboard Preview", "Ready",
           "Windows clipboard offers appear here for review. This Mac writes clipboard content only after "
           "Accept / "
           "Copy.",
           "Receive Preview", true},
          {"Files Inbox", "Ready",
           "Incoming files appear in Apple Inbox with Accept / Decline, progress, checksum verification, "
           "retry, "
           "and Open In / Share actions.",
           "Open Inbox", true},
          {"Extend Screen", "Preview ready",
           "Display Canvas can receive Preview Frame or Mirror / Capture Preview. Extended Screen still "
           "requires "
           "virtual-display evidence.",
           "Open Display", true},
          {"Session Status", "paired_online",
           "Heartbeat count 12. Capabilities: clipboard.send, file.send, display.host, display.capture.",
           "Disconnect", true}}},
        {"online with the experimental word",
         BridgeHubState::idle().online(
             onlineResult({"display.host", "display.capture", "display.virtual_display.experimental"})),
         {{"Pair with Windows", "Connected", pairLive, "Reconnect", false},
          {"Clipboard Preview", "Capability gated",
           "The Windows session is online but has not advertised clipboard.send.", "Receive Preview", false},
          {"Files Inbox", "Capability gated",
           "The Windows session is online but has not advertised file.send.", "Open Inbox", false},
          {"Extend Screen", "Preview ready",
           "Display Canvas can wait for Preview Frame, Mirror / Capture Preview, or Extended Screen states "
           "over "
           "the Bridge Session.",
           "Open Display", true},
          {"Session Status", "paired_online",
           "Heartbeat count 12. Capabilities: display.host, display.capture, "
           "display.virtual_display.experimental.",
           "Disconnect", true}}},
        {"online with display host alone",
         BridgeHubState::idle().online(onlineResult({"display.host"})),
         {{"Pair with Windows", "Connected", pairLive, "Reconnect", false},
          {"Clipboard Preview", "Capability gated",
           "The Windows session is online but has not advertised clipboard.send.", "Receive Preview", false},
          {"Files Inbox", "Capability gated",
           "The Windows session is online but has not advertised file.send.", "Open Inbox", false},
          {"Extend Screen", "Preview ready",
           "Display Canvas can receive Preview Frame. Mirror and Extended Screen remain gated by Windows "
           "display "
           "capability evidence.",
           "Open Display", true},
          {"Session Status", "paired_online", "Heartbeat count 12. Capabilities: display.host.", "Disconnect",
           true}}},
        {"offline with a reason",
         BridgeHubState::idle().online(onlineResult({"display.host"})).offline(" cable unplugged "),
         {{"Pair with Windows", "Primary", pairLive, "Retry", true},
          {"Clipboard Preview", "Locked", clipLocked, "Receive Preview", false},
          {"Files Inbox", "Locked", filesLocked, "Pair required", false},
          {"Extend Screen", "Locked", extendLocked, "Pair required", false},
          {"Session Status", "paired_offline", "cable unplugged", "Reconnect", true}}},
        {"failed",
         BridgeHubState::idle().failed("refused"),
         {{"Pair with Windows", "Retry", pairAny, "Retry", true},
          {"Clipboard Preview", "Locked", clipLocked, "Receive Preview", false},
          {"Files Inbox", "Locked", filesLocked, "Pair required", false},
          {"Extend Screen", "Locked", extendLocked, "Pair required", false},
          {"Session Status", "failed", "refused", "Reconnect", true}}},
        {"closed keeps its reason hidden",
         BridgeHubState::idle().disconnected("bye"),
         {{"Pair with Windows", "Primary", pairAny, "Pair", true},
          {"Clipboard Preview", "Locked", clipLocked, "Receive Preview", false},
          {"Files Inbox", "Locked", filesLocked, "Pair required", false},
          {"Extend Screen", "Locked", extendLocked, "Pair required", false},
          {"Session Status", "closed", disabledFeatures, "Reconnect", true}}},
        {"removed, built member by member",
         removed,
         {{"Pair with Windows", "Primary", pairAny, "Pair", true},
          {"Clipboard Preview", "Locked", clipLocked, "Receive Preview", false},
          {"Files Inbox", "Locked", filesLocked, "Pair required", false},
          {"Extend Screen", "Locked", extendLocked, "Pair required", false},
          {"Session Status", "removed", disabledFeatures, "Reconnect", true}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto cards = row.hub.sessionStatusCards();
        ASSERT_EQ(cards.size(), 5U);
        for (std::size_t i = 0; i < cards.size(); ++i) {
            EXPECT_EQ(cards[i], row.cards[i]) << i << ": " << cards[i].status << " | " << cards[i].summary;
        }
    }
    EXPECT_EQ(removed.statusTitle(), "Pair required");
}

TEST(BridgeHubState, PairCardStatusAndActionByState) {
    struct Row {
        State state;
        const char* status;
        const char* action;
    };
    const std::vector<Row> rows = {
        {State::noDevice, "Primary", "Pair"},       {State::discovering, "Discovering", "Pair"},
        {State::connecting, "Connecting", "Pair"},  {State::pairedOnline, "Connected", "Reconnect"},
        {State::pairedOffline, "Primary", "Retry"}, {State::reconnecting, "Primary", "Retry"},
        {State::failed, "Retry", "Retry"},          {State::removed, "Primary", "Pair"},
        {State::closed, "Primary", "Pair"},
    };
    for (const auto& row : rows) {
        BridgeHubState hub;
        hub.sessionState = row.state;
        const auto pair = hub.sessionStatusCards()[0];
        EXPECT_EQ(pair.status, row.status) << toString(row.state);
        EXPECT_EQ(pair.actionTitle, row.action) << toString(row.state);
        EXPECT_EQ(pair.isEnabled, row.state != State::pairedOnline);
    }
    BridgeHubState listed;
    listed.sessionState = State::discovering;
    listed.discoveredEndpoints = {discoveredEndpoint("192.0.2.1", 1, "A")};
    EXPECT_EQ(listed.sessionStatusCards()[0].status, "Host found");
}

TEST(BridgeHubState, CapabilityWordsMatchWholeAndCaseSensitively) {
    const auto hub = BridgeHubState::idle().online(
        onlineResult({"Display.host", "display.host.v2", "clipboard.sen", " file.send"}));
    const auto cards = hub.sessionStatusCards();
    EXPECT_EQ(cards[1].status, "Capability gated");
    EXPECT_EQ(cards[2].status, "Capability gated");
    EXPECT_EQ(cards[3].status, "Unsupported");
    EXPECT_FALSE(cards[3].isEnabled);
}

TEST(BridgeHubState, TransitionsDoNotGuardTheCurrentState) {
    const auto online = BridgeHubState::idle().online(onlineResult({"display.host"}));
    const auto rediscovered = online.endpointDiscovered(discoveredEndpoint("192.0.2.8", 8, "Other"));
    EXPECT_EQ(rediscovered.sessionState, State::discovering);
    EXPECT_EQ(rediscovered.sessionId, "bridge-1");
    EXPECT_EQ(rediscovered.sessionStatusCards()[4].summary, disabledFeatures);
}

} // namespace
} // namespace bridge_hub_state_tests
} // namespace quandrel
