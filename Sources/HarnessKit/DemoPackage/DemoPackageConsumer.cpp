#include "HarnessKit/DemoPackage/DemoPackageConsumer.hpp"

#include "Platform/Text/Text.hpp"
#include "HarnessKit/ClientShell/ClientShellViewModel.hpp"
#include "HarnessKit/HarnessSupport/HarnessDocument.hpp"
#include "HarnessKit/HarnessSupport/HarnessReport.hpp"

#include <algorithm>

namespace quandrel {

namespace {

using ConsumerError = DemoPackageConsumerError;

std::string describe(ConsumerError::Case kind, const std::string& text, std::int64_t count,
                     const std::map<std::string, std::string>& lanes) {
    switch (kind) {
    case ConsumerError::Case::invalidMarker:
        return "Unexpected Windows MVP demo package marker: " + text;
    case ConsumerError::Case::invalidLanes:
        return "Unexpected MVP lane status map: " + harnessTextMap(lanes);
    case ConsumerError::Case::invalidCommandCount:
        return "Expected 4 MVP demo commands, got " + platform::decimal(count);
    case ConsumerError::Case::missingCommand:
        return "Missing MVP demo command lane: " + text;
    case ConsumerError::Case::invalidCommand:
        return "Unexpected MVP demo command for lane: " + text;
    case ConsumerError::Case::missingArtifact:
        return "Missing MVP package artifact path: " + text;
    case ConsumerError::Case::invalidExpectedValue:
        return "Unexpected MVP package expected value: " + text;
    case ConsumerError::Case::invalidPairingEndpointField:
        return "Unexpected MVP pairing endpoint field: " + text;
    case ConsumerError::Case::invalidVisibleLaneCount:
        return "Expected 4 MVP visible lanes, got " + platform::decimal(count);
    case ConsumerError::Case::missingVisibleLane:
        return "Missing MVP visible lane: " + text;
    case ConsumerError::Case::invalidVisibleLaneStatus:
        return "Unexpected MVP visible lane status: " + text;
    case ConsumerError::Case::invalidVisibleLaneSurface:
        return "Missing MVP visible lane surface: " + text;
    case ConsumerError::Case::invalidVisibleLaneCommand:
        return "Unexpected MVP visible lane command: " + text;
    case ConsumerError::Case::invalidDashboardActionCount:
        return "Expected 3 MVP dashboard actions, got " + platform::decimal(count);
    case ConsumerError::Case::missingDashboardAction:
        return "Missing MVP dashboard action: " + text;
    case ConsumerError::Case::invalidDashboardActionStatus:
        return "Unexpected MVP dashboard action status: " + text;
    case ConsumerError::Case::invalidDashboardActionSummary:
        return "Missing MVP dashboard action summary: " + text;
    case ConsumerError::Case::invalidDashboardActionCommands:
        return "Unexpected MVP dashboard action commands: " + text;
    case ConsumerError::Case::missingStopConditions:
        return "Missing live MVP stop conditions.";
    }
    return {};
}

struct Expected {
    std::string_view name;
    std::string_view value;
};

constexpr std::array<Expected, 4> expectedLaneStatuses = {{
    {"pairing", "prelive_ready"},
    {"clipboard_sharing", "artifact_ready"},
    {"display_preview", "sample_frame_ready"},
    {"display_transport", "sample_tcp_ready"},
}};
constexpr std::array<Expected, 4> expectedDemoCommands = {{
    {"Pairing", "pairing-listen-once-json"},
    {"Clipboard sharing", "clipboard-offer-text-json"},
    {"Display preview", "display-frame-sample-json"},
    {"Display transport", "display-frame-serve-once-json"},
}};
constexpr std::array<Expected, 4> expectedVisibleLaneCommands = {{
    {"Pairing", "pairing-tcp-loopback-smoke"},
    {"Clipboard sharing", "clipboard-offer-text-json"},
    {"Display preview", "display-frame-sample-json"},
    {"Display transport", "display-frame-serve-once-json"},
}};
constexpr std::array<Expected, 3> expectedDashboardActions = {{
    {"pairing", "Ready to listen"},
    {"clipboard_sharing", "Ready"},
    {"display_preview", "Ready"},
}};

constexpr std::string_view expectedService = "_quandrel._tcp";
constexpr std::string_view expectedHostName = "WIN-DEMO-HOST";
constexpr std::string_view expectedPort = "48223";
constexpr std::string_view expectedDeviceId = "win-host-prelive-artifacts";
constexpr std::string_view expectedProtocol = "0.1";

bool same(std::string_view a, std::string_view b) {
    return sameHarnessText(std::string(a), std::string(b));
}

bool blank(std::string_view text) {
    return platform::trimWhitespaceAndNewlines(text).empty();
}

bool contains(std::string_view text, std::string_view fragment) {
    return text.find(fragment) != std::string_view::npos;
}

// Name to value, the first of each name kept: a repeated name leaves fewer entries
// than records, which no expectation table accepts.
template <class Record, class Key, class Value>
std::map<std::string, std::string> firstByName(const std::vector<Record>& records, Key key, Value value) {
    std::map<std::string, std::string> map;
    for (const auto& record : records) {
        map.emplace(key(record), value(record));
    }
    return map;
}

template <class Record> const Record* firstNamed(const std::vector<Record>& records, std::string_view name) {
    const auto found = std::find_if(records.begin(), records.end(),
                                    [&](const Record& record) { return same(record.name, name); });
    return found == records.end() ? nullptr : &*found;
}

bool matchesExpectedLanes(const std::map<std::string, std::string>& lanes, std::size_t laneRecords) {
    if (lanes.size() != laneRecords || lanes.size() != expectedLaneStatuses.size()) {
        return false;
    }
    return std::all_of(expectedLaneStatuses.begin(), expectedLaneStatuses.end(),
                       [&](const Expected& expected) {
                           return std::any_of(lanes.begin(), lanes.end(), [&](const auto& entry) {
                               return same(entry.first, expected.name) && same(entry.second, expected.value);
                           });
                       });
}

void requireCommand(const std::vector<WindowsDemoPackageCommand>& commands, std::string_view lane,
                    std::string_view fragment) {
    const auto found = std::find_if(commands.begin(), commands.end(),
                                    [&](const auto& command) { return same(command.lane, lane); });
    if (found == commands.end()) {
        throw ConsumerError::missingCommand(std::string(lane));
    }
    if (!contains(found->command, fragment)) {
        throw ConsumerError::invalidCommand(std::string(lane));
    }
}

void validatePairingEndpoint(const WindowsDemoPairingEndpoint& endpoint) {
    const std::string summary = "Select " + std::string(expectedHostName) +
                                " at _quandrel._tcp:48223 (device win-host-prelive-artifacts, protocol 0.1)";
    const std::array<std::pair<const std::string*, std::string_view>, 6> fields = {{
        {&endpoint.summary, summary},
        {&endpoint.service, expectedService},
        {&endpoint.hostName, expectedHostName},
        {&endpoint.port, expectedPort},
        {&endpoint.deviceId, expectedDeviceId},
        {&endpoint.protocolVersion, expectedProtocol},
    }};
    constexpr std::array<std::string_view, 6> labels = {"summary", "service",  "hostName",
                                                        "port",    "deviceId", "protocol"};
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (!same(*fields[i].first, fields[i].second)) {
            throw ConsumerError::invalidPairingEndpointField(std::string(labels[i]));
        }
    }
}

void validateVisibleLanes(const std::vector<WindowsDemoVisibleLane>& lanes) {
    if (lanes.size() != expectedVisibleLaneCommands.size()) {
        throw ConsumerError::invalidVisibleLaneCount(static_cast<std::int64_t>(lanes.size()));
    }
    for (const auto& [name, fragment] : expectedVisibleLaneCommands) {
        const WindowsDemoVisibleLane* lane = firstNamed(lanes, name);
        if (lane == nullptr) {
            throw ConsumerError::missingVisibleLane(std::string(name));
        }
        if (!same(lane->status, "Visible")) {
            throw ConsumerError::invalidVisibleLaneStatus(std::string(name));
        }
        if (blank(lane->surface)) {
            throw ConsumerError::invalidVisibleLaneSurface(std::string(name));
        }
        if (!contains(lane->command, fragment)) {
            throw ConsumerError::invalidVisibleLaneCommand(std::string(name));
        }
    }
}

void validateDashboardActions(const std::vector<WindowsDemoDashboardAction>& actions) {
    if (actions.size() != expectedDashboardActions.size()) {
        throw ConsumerError::invalidDashboardActionCount(static_cast<std::int64_t>(actions.size()));
    }
    for (const auto& [name, status] : expectedDashboardActions) {
        const WindowsDemoDashboardAction* action = firstNamed(actions, name);
        if (action == nullptr) {
            throw ConsumerError::missingDashboardAction(std::string(name));
        }
        if (!same(action->status, status)) {
            throw ConsumerError::invalidDashboardActionStatus(std::string(name));
        }
        if (blank(action->summary)) {
            throw ConsumerError::invalidDashboardActionSummary(std::string(name));
        }
        if (action->commands.empty() || std::any_of(action->commands.begin(), action->commands.end(),
                                                    [](const auto& c) { return blank(c); })) {
            throw ConsumerError::invalidDashboardActionCommands(std::string(name));
        }
    }
    const auto& preview = firstNamed(actions, "display_preview")->commands;
    const auto any = [&](std::string_view fragment) {
        return std::any_of(preview.begin(), preview.end(),
                           [&](const auto& c) { return contains(c, fragment); });
    };
    if (preview.size() != 2 || !any("display-frame-sample-json") || !any("display-frame-serve-once-json")) {
        throw ConsumerError::invalidDashboardActionCommands("display_preview");
    }
}

void requireArtifact(std::string_view key, const std::string& path) {
    if (blank(path)) {
        throw ConsumerError::missingArtifact(std::string(key));
    }
}

std::vector<std::pair<std::string_view, const std::string*>>
requiredArtifacts(const WindowsDemoPackageArtifacts& artifacts) {
    return {{"handoffJson", &artifacts.handoffJson},
            {"commandCatalogJson", &artifacts.commandCatalogJson},
            {"pairingTcpSummary", &artifacts.pairingTcpSummary},
            {"clipboardOfferJson", &artifacts.clipboardOfferJson},
            {"displayFrameSampleJson", &artifacts.displayFrameSampleJson},
            {"displayFrameServeOnceJson", &artifacts.displayFrameServeOnceJson}};
}

std::map<std::string, std::string> laneStatusMap(const WindowsDemoPackage& package) {
    return firstByName(
        package.mvpLanes, [](const auto& lane) { return lane.name; },
        [](const auto& lane) { return lane.status; });
}

DemoPackageReadiness readinessOf(const WindowsDemoPackage& package) {
    DemoPackageReadiness readiness;
    readiness.overallStatus = "ready";
    readiness.laneStatuses = laneStatusMap(package);
    readiness.pairingEndpoint = package.pairingEndpoint;
    for (const auto& lane : package.mvpVisibleLanes) {
        readiness.visibleLaneStatuses.emplace(lane.name, lane.status);
        readiness.visibleLaneCommands.emplace(lane.name, lane.command);
    }
    for (const auto& command : package.demoCommands) {
        readiness.commandLanes.push_back(command.lane);
    }
    for (const auto& action : package.dashboardActions) {
        readiness.dashboardActionStatuses.emplace(action.name, action.status);
        readiness.dashboardActionCommandCounts.emplace(action.name,
                                                       static_cast<std::int64_t>(action.commands.size()));
    }
    for (const auto& [key, path] : requiredArtifacts(package.artifacts)) {
        readiness.requiredArtifactPaths.push_back(*path);
    }
    readiness.liveStopConditions = package.liveMvpStopConditions;
    return readiness;
}

} // namespace

DemoPackageConsumerError::DemoPackageConsumerError(Case kind, std::string text, std::int64_t count,
                                                         std::map<std::string, std::string> lanes)
    : quandrel::Error(describe(kind, text, count, lanes)), kind(kind), text(std::move(text)), count(count),
      lanes(std::move(lanes)) {}

DemoPackageConsumerError DemoPackageConsumerError::invalidMarker(std::string marker) {
    return {Case::invalidMarker, std::move(marker), 0, {}};
}
DemoPackageConsumerError
DemoPackageConsumerError::invalidLanes(std::map<std::string, std::string> lanes) {
    return {Case::invalidLanes, {}, 0, std::move(lanes)};
}
DemoPackageConsumerError DemoPackageConsumerError::invalidCommandCount(std::int64_t count) {
    return {Case::invalidCommandCount, {}, count, {}};
}
DemoPackageConsumerError DemoPackageConsumerError::missingCommand(std::string lane) {
    return {Case::missingCommand, std::move(lane), 0, {}};
}
DemoPackageConsumerError DemoPackageConsumerError::invalidCommand(std::string lane) {
    return {Case::invalidCommand, std::move(lane), 0, {}};
}
DemoPackageConsumerError DemoPackageConsumerError::missingArtifact(std::string key) {
    return {Case::missingArtifact, std::move(key), 0, {}};
}
DemoPackageConsumerError DemoPackageConsumerError::invalidExpectedValue(std::string key) {
    return {Case::invalidExpectedValue, std::move(key), 0, {}};
}
DemoPackageConsumerError DemoPackageConsumerError::invalidPairingEndpointField(std::string label) {
    return {Case::invalidPairingEndpointField, std::move(label), 0, {}};
}
DemoPackageConsumerError DemoPackageConsumerError::invalidVisibleLaneCount(std::int64_t count) {
    return {Case::invalidVisibleLaneCount, {}, count, {}};
}
DemoPackageConsumerError DemoPackageConsumerError::missingVisibleLane(std::string name) {
    return {Case::missingVisibleLane, std::move(name), 0, {}};
}
DemoPackageConsumerError DemoPackageConsumerError::invalidVisibleLaneStatus(std::string name) {
    return {Case::invalidVisibleLaneStatus, std::move(name), 0, {}};
}
DemoPackageConsumerError DemoPackageConsumerError::invalidVisibleLaneSurface(std::string name) {
    return {Case::invalidVisibleLaneSurface, std::move(name), 0, {}};
}
DemoPackageConsumerError DemoPackageConsumerError::invalidVisibleLaneCommand(std::string name) {
    return {Case::invalidVisibleLaneCommand, std::move(name), 0, {}};
}
DemoPackageConsumerError DemoPackageConsumerError::invalidDashboardActionCount(std::int64_t count) {
    return {Case::invalidDashboardActionCount, {}, count, {}};
}
DemoPackageConsumerError DemoPackageConsumerError::missingDashboardAction(std::string name) {
    return {Case::missingDashboardAction, std::move(name), 0, {}};
}
DemoPackageConsumerError DemoPackageConsumerError::invalidDashboardActionStatus(std::string name) {
    return {Case::invalidDashboardActionStatus, std::move(name), 0, {}};
}
DemoPackageConsumerError DemoPackageConsumerError::invalidDashboardActionSummary(std::string name) {
    return {Case::invalidDashboardActionSummary, std::move(name), 0, {}};
}
DemoPackageConsumerError DemoPackageConsumerError::invalidDashboardActionCommands(std::string name) {
    return {Case::invalidDashboardActionCommands, std::move(name), 0, {}};
}
DemoPackageConsumerError DemoPackageConsumerError::missingStopConditions() {
    return {Case::missingStopConditions, {}, 0, {}};
}

namespace DemoPackageConsumer {

void validate(const WindowsDemoPackage& package) {
    if (!same(package.marker, windowsPackageMarker)) {
        throw ConsumerError::invalidMarker(package.marker);
    }
    const auto lanes = laneStatusMap(package);
    if (!matchesExpectedLanes(lanes, package.mvpLanes.size())) {
        throw ConsumerError::invalidLanes(lanes);
    }
    if (package.demoCommands.size() != 4 || package.expected.commandCount != 4) {
        throw ConsumerError::invalidCommandCount(static_cast<std::int64_t>(package.demoCommands.size()));
    }
    for (const auto& [lane, fragment] : expectedDemoCommands) {
        requireCommand(package.demoCommands, lane, fragment);
    }
    validatePairingEndpoint(package.pairingEndpoint);
    validateVisibleLanes(package.mvpVisibleLanes);
    validateDashboardActions(package.dashboardActions);
    for (const auto& [key, path] : requiredArtifacts(package.artifacts)) {
        requireArtifact(key, *path);
    }
    if (package.liveMvpStopConditions.empty()) {
        throw ConsumerError::missingStopConditions();
    }
    if (!same(package.expected.localSampleMvpPackage, "ready")) {
        throw ConsumerError::invalidExpectedValue("localSampleMvpPackage");
    }
    if (!same(package.expected.liveDeviceValidation, "requires_user_coordinated_lan_and_physical_devices")) {
        throw ConsumerError::invalidExpectedValue("liveDeviceValidation");
    }
}

DemoPackageConsumerSmokeResult run() {
    return run(fixtureData());
}

DemoPackageConsumerSmokeResult run(ByteView packageData) {
    WindowsDemoPackage package = WindowsDemoPackage::decode(packageData);
    validate(package);
    DemoPackageReadiness readiness = readinessOf(package);
    ClientShellViewModel model(ClientIdentity::macOSDefault("macos-mvp-demo-package-consumer",
                                                                    "macOS MVP Demo Package Consumer"));
    (void)model.recordDashboardActions(package);
    (void)model.recordPairingEndpoint(package.pairingEndpoint);
    (void)model.recordMvpVisibleLanes(package);
    ClientShellSnapshot snapshot = model.markPlaceholderPeer(package.host.displayName);
    return {std::move(package), std::move(readiness), std::move(snapshot)};
}

} // namespace DemoPackageConsumer

// The client shell's overloads for this consumer's result, declared with the shell (which sits
// below the consumers): each records exactly as the result's document would.

DashboardActionsState
ClientShellViewModel::recordDashboardActions(const DemoPackageConsumerSmokeResult& result) {
    return recordDashboardActions(result.package);
}

DemoPairingEndpointState
ClientShellViewModel::recordPairingEndpoint(const DemoPackageConsumerSmokeResult& result) {
    return recordPairingEndpoint(result.package.pairingEndpoint);
}

DemoVisibleLanesState
ClientShellViewModel::recordMvpVisibleLanes(const DemoPackageConsumerSmokeResult& result) {
    return recordMvpVisibleLanes(result.package);
}

} // namespace quandrel
