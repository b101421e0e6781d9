#include "Core/Discovery/PairingClientCore.hpp"

#include "Platform/Json/Json.hpp"
#include "Platform/Text/Text.hpp"

#include <array>
#include <optional>
#include <set>
#include <vector>

namespace quandrel {

namespace {

bool isBlank(std::string_view text) {
    return platform::trimWhitespaceAndNewlines(text).empty();
}

std::string_view flagText(bool flag) {
    return flag ? "true" : "false";
}

bool isSixDigitPin(std::string_view pin) {
    if (pin.size() != 6) {
        return false;
    }
    for (const char c : pin) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

// The decision states with the terminal flag and, where it is fixed, the
// confirmation flag they require.
struct DecisionRule {
    std::string_view state;
    bool terminal;
    std::optional<bool> windowsConfirmed;
};

constexpr std::array<DecisionRule, 7> decisionRules = {{
    {"waiting_for_windows", false, false},
    {"ready_for_apple", false, true},
    {"denied", true, std::nullopt},
    {"cancelled", true, std::nullopt},
    {"expired", true, std::nullopt},
    {"paired", true, true},
    {"stale", true, std::nullopt},
}};

void requireType(const std::string& type, std::string_view expected) {
    if (type != expected) {
        throw PairingClientError::unsupportedType(type);
    }
}

void requireVersion(const std::string& version) {
    if (version != ProtocolConstants::version) {
        throw PairingClientError::unsupportedProtocolVersion(version);
    }
}

void requirePairingId(const std::string& pairingId) {
    if (isBlank(pairingId)) {
        throw PairingClientError::missingPairingId();
    }
}

} // namespace

// ---- Errors ----

PairingClientError::PairingClientError(Case kind, std::string text, std::int64_t number, bool flag,
                                       std::string expected, std::string actual)
    : kind(kind), text(std::move(text)), number(number), flag(flag), expected(std::move(expected)),
      actual(std::move(actual)) {
    setDescription(composeDescription());
}

std::string PairingClientError::composeDescription() const {
    const std::string flagWord(flagText(flag));
    switch (kind) {
    case Case::unsupportedType:
        return "Pairing message type is not supported: " + text;
    case Case::unsupportedProtocolVersion:
        return "Pairing protocol version is not supported: " + text;
    case Case::invalidPinDisplay:
        return "pairing.challenge pin_display must be six digits: " + text;
    case Case::invalidExpirationSeconds:
        return "pairing.challenge expires_in_seconds must be between 1 and 600: " + platform::decimal(number);
    case Case::invalidCancelReason:
        return "pairing.cancel reason is not supported: " + text;
    case Case::invalidCancelledState:
        return "pairing.cancelled state is not supported: " + text;
    case Case::invalidCancelledFlag:
        return "pairing.cancelled flag " + flagWord + " does not match state: " + text;
    case Case::invalidDecisionState:
        return "pairing.decision state is not supported: " + text;
    case Case::invalidDecisionTerminal:
        return "pairing.decision terminal flag " + flagWord + " does not match state: " + text;
    case Case::invalidDecisionWindowsConfirmation:
        return "pairing.decision Windows confirmation " + flagWord + " does not match state: " + text;
    case Case::pairingIdMismatch:
        return "Pairing id mismatch. Expected " + expected + ", got " + actual + ".";
    case Case::missingClientDeviceId:
        return "pairing.start client_device_id is required.";
    case Case::missingClientPublicKey:
        return "pairing.start client_public_key is required.";
    case Case::invalidClientDisplayName:
        return "pairing.start client_display_name cannot be blank.";
    case Case::invalidClientPlatform:
        return "pairing.start client_platform cannot be blank.";
    case Case::invalidCapabilities:
        return "pairing.start client_capabilities must contain at least one non-empty value.";
    case Case::duplicateCapabilities:
        return "pairing.start client_capabilities must be unique.";
    case Case::missingPairingId:
        return "pairing.challenge pairing_id is required.";
    case Case::missingHostPublicKey:
        return "pairing.challenge host_public_key is required.";
    }
    return {};
}

PairingClientError PairingClientError::unsupportedType(std::string type) {
    return {Case::unsupportedType, std::move(type)};
}
PairingClientError PairingClientError::unsupportedProtocolVersion(std::string version) {
    return {Case::unsupportedProtocolVersion, std::move(version)};
}
PairingClientError PairingClientError::invalidPinDisplay(std::string pin) {
    return {Case::invalidPinDisplay, std::move(pin)};
}
PairingClientError PairingClientError::invalidExpirationSeconds(std::int64_t seconds) {
    return {Case::invalidExpirationSeconds, {}, seconds};
}
PairingClientError PairingClientError::invalidCancelReason(std::string reason) {
    return {Case::invalidCancelReason, std::move(reason)};
}
PairingClientError PairingClientError::invalidCancelledState(std::string state) {
    return {Case::invalidCancelledState, std::move(state)};
}
PairingClientError PairingClientError::invalidCancelledFlag(bool cancelled, std::string state) {
    return {Case::invalidCancelledFlag, std::move(state), 0, cancelled};
}
PairingClientError PairingClientError::invalidDecisionState(std::string state) {
    return {Case::invalidDecisionState, std::move(state)};
}
PairingClientError PairingClientError::invalidDecisionTerminal(bool terminal, std::string state) {
    return {Case::invalidDecisionTerminal, std::move(state), 0, terminal};
}
PairingClientError PairingClientError::invalidDecisionWindowsConfirmation(bool confirmed, std::string state) {
    return {Case::invalidDecisionWindowsConfirmation, std::move(state), 0, confirmed};
}
PairingClientError PairingClientError::pairingIdMismatch(std::string expected, std::string actual) {
    return {Case::pairingIdMismatch, {}, 0, false, std::move(expected), std::move(actual)};
}
PairingClientError PairingClientError::missingClientDeviceId() {
    return {Case::missingClientDeviceId};
}
PairingClientError PairingClientError::missingClientPublicKey() {
    return {Case::missingClientPublicKey};
}
PairingClientError PairingClientError::invalidClientDisplayName() {
    return {Case::invalidClientDisplayName};
}
PairingClientError PairingClientError::invalidClientPlatform() {
    return {Case::invalidClientPlatform};
}
PairingClientError PairingClientError::invalidCapabilities() {
    return {Case::invalidCapabilities};
}
PairingClientError PairingClientError::duplicateCapabilities() {
    return {Case::duplicateCapabilities};
}
PairingClientError PairingClientError::missingPairingId() {
    return {Case::missingPairingId};
}
PairingClientError PairingClientError::missingHostPublicKey() {
    return {Case::missingHostPublicKey};
}

// ---- Rules ----

void PairingClientCore::validate(const PairingStart& message) {
    requireType(message.type, ProtocolConstants::MessageTypes::pairingStart);
    requireVersion(message.protocolVersion);
    if (isBlank(message.clientDeviceId)) {
        throw PairingClientError::missingClientDeviceId();
    }
    if (isBlank(message.clientPublicKey)) {
        throw PairingClientError::missingClientPublicKey();
    }
    if (message.clientDisplayName && isBlank(*message.clientDisplayName)) {
        throw PairingClientError::invalidClientDisplayName();
    }
    if (message.clientPlatform && isBlank(*message.clientPlatform)) {
        throw PairingClientError::invalidClientPlatform();
    }
    if (message.clientCapabilities.empty()) {
        throw PairingClientError::invalidCapabilities();
    }
    std::vector<std::string> trimmed;
    for (const auto& capability : message.clientCapabilities) {
        trimmed.push_back(platform::trimWhitespaceAndNewlines(capability));
        if (trimmed.back().empty()) {
            throw PairingClientError::invalidCapabilities();
        }
    }
    if (std::set<std::string>(trimmed.begin(), trimmed.end()).size() != trimmed.size()) {
        throw PairingClientError::duplicateCapabilities();
    }
}

void PairingClientCore::validate(const PairingChallenge& message) {
    requireType(message.type, ProtocolConstants::MessageTypes::pairingChallenge);
    requirePairingId(message.pairingId);
    if (!isSixDigitPin(message.pinDisplay)) {
        throw PairingClientError::invalidPinDisplay(message.pinDisplay);
    }
    if (isBlank(message.hostPublicKey)) {
        throw PairingClientError::missingHostPublicKey();
    }
    if (message.expiresInSeconds < 1 || message.expiresInSeconds > 600) {
        throw PairingClientError::invalidExpirationSeconds(message.expiresInSeconds);
    }
}

void PairingClientCore::validate(const PairingCancel& message) {
    requireType(message.type, ProtocolConstants::MessageTypes::pairingCancel);
    requireVersion(message.protocolVersion);
    requirePairingId(message.pairingId);
    if (isBlank(message.clientDeviceId)) {
        throw PairingClientError::missingClientDeviceId();
    }
    if (message.reason != "cancelled_by_apple" && message.reason != "numbers_do_not_match") {
        throw PairingClientError::invalidCancelReason(message.reason);
    }
}

void PairingClientCore::validate(const PairingCancelled& message) {
    requireType(message.type, ProtocolConstants::MessageTypes::pairingCancelled);
    requirePairingId(message.pairingId);
    if (message.state != "cancelled" && message.state != "stale") {
        throw PairingClientError::invalidCancelledState(message.state);
    }
    if (message.cancelled != (message.state == "cancelled")) {
        throw PairingClientError::invalidCancelledFlag(message.cancelled, message.state);
    }
}

void PairingClientCore::validate(const PairingDecisionRequest& message) {
    requireType(message.type, ProtocolConstants::MessageTypes::pairingDecisionRequest);
    requireVersion(message.protocolVersion);
    requirePairingId(message.pairingId);
    if (isBlank(message.clientDeviceId)) {
        throw PairingClientError::missingClientDeviceId();
    }
}

void PairingClientCore::validate(const PairingDecision& message) {
    requireType(message.type, ProtocolConstants::MessageTypes::pairingDecision);
    requirePairingId(message.pairingId);
    const DecisionRule* rule = nullptr;
    for (const auto& candidate : decisionRules) {
        if (candidate.state == message.state) {
            rule = &candidate;
        }
    }
    if (rule == nullptr) {
        throw PairingClientError::invalidDecisionState(message.state);
    }
    if (message.terminal != rule->terminal) {
        throw PairingClientError::invalidDecisionTerminal(message.terminal, message.state);
    }
    if (rule->windowsConfirmed && message.windowsConfirmed != *rule->windowsConfirmed) {
        throw PairingClientError::invalidDecisionWindowsConfirmation(message.windowsConfirmed, message.state);
    }
}

// ---- Building and reading ----

PairingStart PairingClientCore::makeStart(const ClientIdentity& identity,
                                          std::string_view publicKeyBase64) const {
    PairingStart start;
    start.type = std::string(ProtocolConstants::MessageTypes::pairingStart);
    start.protocolVersion = std::string(ProtocolConstants::version);
    start.clientDeviceId = identity.deviceId;
    start.clientPublicKey = std::string(publicKeyBase64);
    start.clientCapabilities = identity.capabilities;
    start.clientDisplayName = identity.displayName;
    start.clientPlatform = std::string(toString(identity.platform));
    validate(start);
    return start;
}

Bytes PairingClientCore::encodeStart(const ClientIdentity& identity,
                                     std::string_view publicKeyBase64) const {
    constexpr platform::JsonWriteOptions sortedCompact{true, false, true};
    return bytesOf(platform::writeJson(makeStart(identity, publicKeyBase64).toJson(), sortedCompact));
}

PairingChallenge PairingClientCore::parseChallenge(ByteView data) const {
    PairingChallenge challenge = ProtocolDecoder::decodePairingChallenge(data);
    validate(challenge);
    return challenge;
}

} // namespace quandrel
