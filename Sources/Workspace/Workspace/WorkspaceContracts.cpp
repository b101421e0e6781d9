#include "Workspace/Workspace/WorkspaceContracts.hpp"

#include "Platform/Json/Json.hpp"
#include "Platform/Text/Text.hpp"
#include "Platform/Uuid/Uuid.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <set>

namespace quandrel {

using platform::Json;
using platform::JsonObjectReader;
using platform::JsonReadError;

namespace {

// One table per enumeration drives both directions.
constexpr std::array<std::string_view, 7> statusWords = {"idle",
                                                         "incoming",
                                                         "awaiting_host_approval",
                                                         "awaiting_client_confirmation",
                                                         "awaiting_host_activation",
                                                         "active",
                                                         "recovering"};
constexpr std::array<std::string_view, 3> roleWords = {"none", "host", "client"};
constexpr std::array<std::string_view, 8> outcomeWords = {"none",    "denied", "cancelled",        "busy",
                                                          "expired", "failed", "identity_changed", "ended"};
constexpr std::array<std::string_view, 4> platformWords = {"windows", "macos", "ipados", "android"};
constexpr std::array<std::string_view, 7> codeWords = {
    "applied", "busy", "invalid_route", "invalid_state", "wrong_role", "stale_request", "stale_session"};

static_assert(statusWords.size() == DesktopWorkspaceStatuses::allCases.size());
static_assert(roleWords.size() == DesktopWorkspaceRoles::allCases.size());
static_assert(outcomeWords.size() == WorkspaceOutcomes::allCases.size());
static_assert(platformWords.size() == WorkspacePlatforms::allCases.size());
static_assert(codeWords.size() == WorkspaceTransitionCodes::allCases.size());

template <class E, std::size_t N>
std::optional<E> parseWord(const std::array<std::string_view, N>& words, std::string_view rawValue) {
    for (std::size_t i = 0; i < N; ++i) {
        if (words[i] == rawValue) {
            return static_cast<E>(i);
        }
    }
    return std::nullopt;
}

template <class E>
E readEnum(const JsonObjectReader& reader, std::string_view key, std::optional<E> (*parse)(std::string_view),
           std::string_view name) {
    const std::string word = reader.requiredString(key);
    if (auto value = parse(word)) {
        return *value;
    }
    throw JsonReadError::typeMismatch(std::string(key), std::string(name));
}

// ---- RFC 3339 time points, exact to the nanosecond ----

using TimePoint = std::chrono::system_clock::time_point;

std::string formatTimePoint(TimePoint time) {
    using namespace std::chrono;
    const auto ns = time_point_cast<nanoseconds>(time);
    const auto day = floor<days>(ns);
    const year_month_day date{day};
    const hh_mm_ss clock{ns - day};
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02d.%09lldZ",
                  static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                  static_cast<unsigned>(date.day()), static_cast<int>(clock.hours().count()),
                  static_cast<int>(clock.minutes().count()), static_cast<int>(clock.seconds().count()),
                  static_cast<long long>(clock.subseconds().count()));
    return buffer;
}

std::optional<int> digitsAt(std::string_view text, std::size_t at, std::size_t count) {
    if (at + count > text.size()) {
        return std::nullopt;
    }
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return std::nullopt;
        }
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// "YYYY-MM-DDTHH:MM:SS[.f{1,9}]Z"
std::optional<TimePoint> parseTimePoint(std::string_view text) {
    using namespace std::chrono;
    const auto y = digitsAt(text, 0, 4), mo = digitsAt(text, 5, 2), d = digitsAt(text, 8, 2);
    const auto h = digitsAt(text, 11, 2), mi = digitsAt(text, 14, 2), s = digitsAt(text, 17, 2);
    if (!y || !mo || !d || !h || !mi || !s || text[4] != '-' || text[7] != '-' || text[10] != 'T' ||
        text[13] != ':' || text[16] != ':') {
        return std::nullopt;
    }
    std::size_t at = 19;
    long long fraction = 0;
    if (at < text.size() && text[at] == '.') {
        ++at;
        std::size_t count = 0;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            if (++count > 9) {
                return std::nullopt;
            }
            fraction = fraction * 10 + (text[at] - '0');
            ++at;
        }
        if (count == 0) {
            return std::nullopt;
        }
        for (; count < 9; ++count) {
            fraction *= 10;
        }
    }
    if (at + 1 != text.size() || text[at] != 'Z') {
        return std::nullopt;
    }
    const year_month_day date{year{*y}, month{static_cast<unsigned>(*mo)}, day{static_cast<unsigned>(*d)}};
    if (!date.ok() || *h > 23 || *mi > 59 || *s > 59) {
        return std::nullopt;
    }
    const auto ns = sys_days{date} + hours{*h} + minutes{*mi} + seconds{*s} + nanoseconds{fraction};
    return time_point_cast<TimePoint::duration>(ns);
}

void putOptional(Json& json, const char* key, const std::optional<std::string>& value) {
    if (value) {
        json[key] = *value;
    }
}

std::string contractErrorDescription(WorkspaceContractError::Case c, const std::string& name) {
    switch (c) {
    case WorkspaceContractError::Case::emptyValue:
        return "A non-empty " + name + " is required.";
    case WorkspaceContractError::Case::invalidCapabilities:
        return "At least one non-empty capability is required.";
    case WorkspaceContractError::Case::invalidChallenge:
        return "A pairing challenge must contain exactly six digits.";
    }
    return {};
}

} // namespace

std::string_view toString(DesktopWorkspaceStatus status) {
    return statusWords[static_cast<std::size_t>(status)];
}
std::optional<DesktopWorkspaceStatus> parseDesktopWorkspaceStatus(std::string_view rawValue) {
    return parseWord<DesktopWorkspaceStatus>(statusWords, rawValue);
}

std::string_view toString(DesktopWorkspaceRole role) {
    return roleWords[static_cast<std::size_t>(role)];
}
std::optional<DesktopWorkspaceRole> parseDesktopWorkspaceRole(std::string_view rawValue) {
    return parseWord<DesktopWorkspaceRole>(roleWords, rawValue);
}

std::string_view toString(WorkspaceOutcome outcome) {
    return outcomeWords[static_cast<std::size_t>(outcome)];
}
std::optional<WorkspaceOutcome> parseWorkspaceOutcome(std::string_view rawValue) {
    return parseWord<WorkspaceOutcome>(outcomeWords, rawValue);
}

std::string_view toString(WorkspacePlatform platform) {
    return platformWords[static_cast<std::size_t>(platform)];
}
std::optional<WorkspacePlatform> parseWorkspacePlatform(std::string_view rawValue) {
    return parseWord<WorkspacePlatform>(platformWords, rawValue);
}

std::string_view toString(WorkspaceTransitionCode code) {
    return codeWords[static_cast<std::size_t>(code)];
}
std::optional<WorkspaceTransitionCode> parseWorkspaceTransitionCode(std::string_view rawValue) {
    return parseWord<WorkspaceTransitionCode>(codeWords, rawValue);
}

// ---- WorkspaceContractError ----

WorkspaceContractError::WorkspaceContractError(Case c, std::string n, std::string description)
    : Error(std::move(description)), kind(c), name(std::move(n)) {}

WorkspaceContractError WorkspaceContractError::emptyValue(std::string name) {
    auto description = contractErrorDescription(Case::emptyValue, name);
    return WorkspaceContractError(Case::emptyValue, std::move(name), std::move(description));
}
WorkspaceContractError WorkspaceContractError::invalidCapabilities() {
    return WorkspaceContractError(Case::invalidCapabilities, "",
                                     contractErrorDescription(Case::invalidCapabilities, ""));
}
WorkspaceContractError WorkspaceContractError::invalidChallenge() {
    return WorkspaceContractError(Case::invalidChallenge, "",
                                     contractErrorDescription(Case::invalidChallenge, ""));
}

std::optional<std::string> normalizedPairingChallenge(std::string_view challenge) {
    std::string trimmed = platform::trimWhitespaceAndNewlines(challenge);
    // A byte test: Unicode digits of other scripts are not digits here.
    if (trimmed.size() != 6 ||
        !std::all_of(trimmed.begin(), trimmed.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    return trimmed;
}

std::string requirePairingChallenge(std::string_view challenge) {
    if (auto normalized = normalizedPairingChallenge(challenge)) {
        return *normalized;
    }
    throw WorkspaceContractError::invalidChallenge();
}

// ---- WorkspacePeer ----

std::string WorkspacePeer::required(std::string_view value, std::string_view name) {
    std::string trimmed = platform::trimWhitespaceAndNewlines(value);
    if (trimmed.empty()) {
        throw WorkspaceContractError::emptyValue(std::string(name));
    }
    return trimmed;
}

WorkspacePeer::WorkspacePeer(std::string_view deviceID, std::string_view displayName,
                                   WorkspacePlatform platform)
    : deviceID_(required(deviceID, "device ID")), displayName_(required(displayName, "display name")),
      platform_(platform) {}

WorkspacePeer::WorkspacePeer(Unchecked, std::string deviceID, std::string displayName,
                                   WorkspacePlatform platform)
    : deviceID_(std::move(deviceID)), displayName_(std::move(displayName)), platform_(platform) {}

Json WorkspacePeer::toJson() const {
    Json json = Json::object();
    json["deviceID"] = deviceID_;
    json["displayName"] = displayName_;
    json["platform"] = std::string(toString(platform_));
    return json;
}

WorkspacePeer WorkspacePeer::fromJson(const Json& json) {
    const JsonObjectReader reader(json);
    return WorkspacePeer(Unchecked{}, reader.requiredString("deviceID"),
                            reader.requiredString("displayName"),
                            readEnum(reader, "platform", parseWorkspacePlatform, "WorkspacePlatform"));
}

// ---- WorkspaceEndpointContract ----

WorkspaceEndpointContract::WorkspaceEndpointContract(std::string_view hostDeviceID,
                                                           std::string_view endpointKind,
                                                           std::string_view sessionTarget,
                                                           std::string_view framing,
                                                           const std::vector<std::string>& capabilities)
    : hostDeviceID_(WorkspacePeer::required(hostDeviceID, "Host device ID")),
      endpointKind_(WorkspacePeer::required(endpointKind, "endpoint kind")),
      sessionTarget_(WorkspacePeer::required(sessionTarget, "session target")),
      framing_(WorkspacePeer::required(framing, "framing")) {
    std::set<std::string> words; // byte order: ascending for the ASCII capability words
    for (const auto& capability : capabilities) {
        words.insert(platform::trimWhitespaceAndNewlines(capability));
    }
    if (words.empty() || words.count("") > 0) {
        throw WorkspaceContractError::invalidCapabilities();
    }
    capabilities_ = std::make_shared<const std::vector<std::string>>(words.begin(), words.end());
}

const std::vector<std::string>& WorkspaceEndpointContract::capabilities() const {
    static const std::vector<std::string> none; // a moved-from contract's
    return capabilities_ ? *capabilities_ : none;
}

bool WorkspaceEndpointContract::operator==(const WorkspaceEndpointContract& other) const {
    return hostDeviceID_ == other.hostDeviceID_ && endpointKind_ == other.endpointKind_ &&
           sessionTarget_ == other.sessionTarget_ && framing_ == other.framing_ &&
           (capabilities_ == other.capabilities_ || capabilities() == other.capabilities());
}

WorkspaceEndpointContract::WorkspaceEndpointContract(Unchecked, std::string hostDeviceID,
                                                           std::string endpointKind,
                                                           std::string sessionTarget, std::string framing,
                                                           std::vector<std::string> capabilities)
    : hostDeviceID_(std::move(hostDeviceID)), endpointKind_(std::move(endpointKind)),
      sessionTarget_(std::move(sessionTarget)), framing_(std::move(framing)),
      capabilities_(std::make_shared<const std::vector<std::string>>(std::move(capabilities))) {}

Json WorkspaceEndpointContract::toJson() const {
    Json json = Json::object();
    json["hostDeviceID"] = hostDeviceID_;
    json["endpointKind"] = endpointKind_;
    json["sessionTarget"] = sessionTarget_;
    json["framing"] = framing_;
    json["capabilities"] = capabilities();
    return json;
}

WorkspaceEndpointContract WorkspaceEndpointContract::fromJson(const Json& json) {
    const JsonObjectReader reader(json);
    return WorkspaceEndpointContract(
        Unchecked{}, reader.requiredString("hostDeviceID"), reader.requiredString("endpointKind"),
        reader.requiredString("sessionTarget"), reader.requiredString("framing"),
        reader.requiredStringArray("capabilities"));
}

// ---- WorkspaceLease ----

Json WorkspaceLease::toJson() const {
    Json json = Json::object();
    json["hostDeviceID"] = hostDeviceID;
    json["clientDeviceID"] = clientDeviceID;
    json["requestID"] = requestID;
    json["endpoint"] = endpoint.toJson();
    putOptional(json, "sessionID", sessionID);
    putOptional(json, "connectionInstanceID", connectionInstanceID);
    return json;
}

WorkspaceLease WorkspaceLease::fromJson(const Json& json) {
    const JsonObjectReader reader(json);
    return WorkspaceLease{
        reader.requiredString("hostDeviceID"),
        reader.requiredString("clientDeviceID"),
        reader.requiredString("requestID"),
        WorkspaceEndpointContract::fromJson(reader.requiredObject("endpoint")),
        reader.optionalString("sessionID"),
        reader.optionalString("connectionInstanceID"),
    };
}

// ---- DesktopWorkspaceSnapshot ----

std::optional<WorkspaceLease> DesktopWorkspaceSnapshot::lease() const {
    if (!hostDeviceID || !clientDeviceID || !requestID || !endpoint) {
        return std::nullopt;
    }
    return WorkspaceLease{*hostDeviceID, *clientDeviceID, *requestID,
                             *endpoint,     sessionID,       connectionInstanceID};
}

DesktopWorkspaceSnapshot DesktopWorkspaceSnapshot::idle(std::string localDeviceID,
                                                              std::uint64_t stateVersion,
                                                              WorkspaceOutcome outcome) {
    DesktopWorkspaceSnapshot snapshot;
    snapshot.localDeviceID = std::move(localDeviceID);
    snapshot.stateVersion = stateVersion;
    snapshot.lastOutcome = outcome;
    return snapshot;
}

Json DesktopWorkspaceSnapshot::toJson() const {
    Json json = Json::object();
    json["status"] = std::string(toString(status));
    json["localRole"] = std::string(toString(localRole));
    json["localDeviceID"] = localDeviceID;
    if (peer) {
        json["peer"] = peer->toJson();
    }
    putOptional(json, "hostDeviceID", hostDeviceID);
    putOptional(json, "clientDeviceID", clientDeviceID);
    putOptional(json, "requestID", requestID);
    if (journeyHint) {
        json["journeyHint"] = std::string(toString(*journeyHint));
    }
    if (endpoint) {
        json["endpoint"] = endpoint->toJson();
    }
    json["requiresPairing"] = requiresPairing;
    putOptional(json, "pairingChallenge", pairingChallenge);
    if (pairingExpiresAt) {
        json["pairingExpiresAt"] = formatTimePoint(*pairingExpiresAt);
    }
    json["hostApproved"] = hostApproved;
    json["clientConfirmed"] = clientConfirmed;
    putOptional(json, "sessionID", sessionID);
    putOptional(json, "connectionInstanceID", connectionInstanceID);
    json["stateVersion"] = stateVersion;
    json["lastOutcome"] = std::string(toString(lastOutcome));
    return json;
}

DesktopWorkspaceSnapshot DesktopWorkspaceSnapshot::fromJson(const Json& json) {
    const JsonObjectReader reader(json);
    DesktopWorkspaceSnapshot snapshot;
    snapshot.status = readEnum(reader, "status", parseDesktopWorkspaceStatus, "DesktopWorkspaceStatus");
    snapshot.localRole =
        readEnum(reader, "localRole", parseDesktopWorkspaceRole, "DesktopWorkspaceRole");
    snapshot.localDeviceID = reader.requiredString("localDeviceID");
    if (const Json* peer = reader.optionalObject("peer")) {
        snapshot.peer = WorkspacePeer::fromJson(*peer);
    }
    snapshot.hostDeviceID = reader.optionalString("hostDeviceID");
    snapshot.clientDeviceID = reader.optionalString("clientDeviceID");
    snapshot.requestID = reader.optionalString("requestID");
    if (reader.has("journeyHint")) {
        snapshot.journeyHint =
            readEnum(reader, "journeyHint", parseWorkspaceEntryIntent, "WorkspaceEntryIntent");
    }
    if (const Json* endpoint = reader.optionalObject("endpoint")) {
        snapshot.endpoint = WorkspaceEndpointContract::fromJson(*endpoint);
    }
    snapshot.requiresPairing = reader.requiredBool("requiresPairing");
    snapshot.pairingChallenge = reader.optionalString("pairingChallenge");
    if (auto text = reader.optionalString("pairingExpiresAt")) {
        snapshot.pairingExpiresAt = parseTimePoint(*text);
        if (!snapshot.pairingExpiresAt) {
            throw JsonReadError::typeMismatch("pairingExpiresAt", "RFC 3339 date");
        }
    }
    snapshot.hostApproved = reader.requiredBool("hostApproved");
    snapshot.clientConfirmed = reader.requiredBool("clientConfirmed");
    snapshot.sessionID = reader.optionalString("sessionID");
    snapshot.connectionInstanceID = reader.optionalString("connectionInstanceID");
    snapshot.stateVersion = reader.required<std::uint64_t>("stateVersion");
    snapshot.lastOutcome = readEnum(reader, "lastOutcome", parseWorkspaceOutcome, "WorkspaceOutcome");
    return snapshot;
}

// ---- UUIDMacWorkspaceIDFactory ----

std::string UUIDMacWorkspaceIDFactory::newRequestID() {
    return "request-" + platform::Uuid::random().lowercaseString();
}
std::string UUIDMacWorkspaceIDFactory::newSessionID() {
    return "workspace-" + platform::Uuid::random().lowercaseString();
}
std::string UUIDMacWorkspaceIDFactory::newConnectionInstanceID() {
    return "connection-" + platform::Uuid::random().lowercaseString();
}

} // namespace quandrel
