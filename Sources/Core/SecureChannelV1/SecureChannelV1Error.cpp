#include "Core/SecureChannelV1/SecureChannelV1Error.hpp"

#include <utility>

namespace quandrel {

namespace {

struct KindNames {
    SecureChannelV1ErrorKind kind;
    std::string_view rawValue;
    std::string_view wireCode;
};

constexpr KindNames kindNames[] = {
    {SecureChannelV1ErrorKind::malformed, "malformed", "QV_SC_MALFORMED"},
    {SecureChannelV1ErrorKind::versionUnsupported, "versionUnsupported", "QV_SC_VERSION_UNSUPPORTED"},
    {SecureChannelV1ErrorKind::algorithmUnsupported, "algorithmUnsupported", "QV_SC_ALGORITHM_UNSUPPORTED"},
    {SecureChannelV1ErrorKind::sessionMismatch, "sessionMismatch", "QV_SC_SESSION_MISMATCH"},
    {SecureChannelV1ErrorKind::roleMismatch, "roleMismatch", "QV_SC_ROLE_MISMATCH"},
    {SecureChannelV1ErrorKind::laneNotOffered, "laneNotOffered", "QV_SC_LANE_NOT_OFFERED"},
    {SecureChannelV1ErrorKind::laneUnsupported, "laneUnsupported", "QV_SC_LANE_UNSUPPORTED"},
    {SecureChannelV1ErrorKind::keyInvalid, "keyInvalid", "QV_SC_KEY_INVALID"},
    {SecureChannelV1ErrorKind::commitMismatch, "commitMismatch", "QV_SC_COMMIT_MISMATCH"},
    {SecureChannelV1ErrorKind::signatureInvalid, "signatureInvalid", "QV_SC_SIGNATURE_INVALID"},
    {SecureChannelV1ErrorKind::pinMismatch, "pinMismatch", "QV_SC_PIN_MISMATCH"},
    {SecureChannelV1ErrorKind::authFailed, "authFailed", "QV_SC_AUTH_FAILED"},
    {SecureChannelV1ErrorKind::sequence, "sequence", "QV_SC_SEQUENCE"},
    {SecureChannelV1ErrorKind::frameInvalid, "frameInvalid", "QV_SC_FRAME_INVALID"},
    {SecureChannelV1ErrorKind::frameTooLarge, "frameTooLarge", "QV_SC_FRAME_TOO_LARGE"},
};

static_assert(std::size(kindNames) == SecureChannelV1ErrorKinds::allCases.size());

const KindNames& namesOf(SecureChannelV1ErrorKind kind) {
    for (const auto& names : kindNames) {
        if (names.kind == kind) {
            return names;
        }
    }
    return kindNames[0]; // unreachable: the table lists every case
}

} // namespace

std::string_view toString(SecureChannelV1ErrorKind kind) {
    return namesOf(kind).rawValue;
}

std::string_view wireCode(SecureChannelV1ErrorKind kind) {
    return namesOf(kind).wireCode;
}

std::optional<SecureChannelV1ErrorKind> parseSecureChannelV1ErrorKind(std::string_view rawValue) {
    for (const auto& names : kindNames) {
        if (names.rawValue == rawValue) {
            return names.kind;
        }
    }
    return std::nullopt;
}

SecureChannelV1Failure::SecureChannelV1Failure(SecureChannelV1ErrorKind kind, std::string message)
    : Error(std::string(quandrel::wireCode(kind)) + ": " + message), kind(kind), message(std::move(message)) {
}

SecureChannelV1UsageError::SecureChannelV1UsageError(Case kind, std::string text, std::string description)
    : Error(std::move(description)), kind(kind), text(std::move(text)) {}

SecureChannelV1UsageError SecureChannelV1UsageError::wrongState(std::string text) {
    auto description = text;
    return {Case::wrongState, std::move(text), std::move(description)};
}

SecureChannelV1UsageError SecureChannelV1UsageError::laneNotNegotiated(std::string lane) {
    auto description = "The lane '" + lane + "' was not negotiated.";
    return {Case::laneNotNegotiated, std::move(lane), std::move(description)};
}

SecureChannelV1UsageError SecureChannelV1UsageError::invalidOptions(std::string text) {
    auto description = text;
    return {Case::invalidOptions, std::move(text), std::move(description)};
}

SecureChannelV1UsageError SecureChannelV1UsageError::closed() {
    return {Case::closed, {}, "The secure channel is closed."};
}

SecureChannelV1UsageError SecureChannelV1UsageError::sequenceExhausted() {
    return {Case::sequenceExhausted, {}, "The lane's sequence numbers are exhausted."};
}

SecureChannelV1UsageError SecureChannelV1UsageError::laneAlreadyOpened(std::string lane) {
    auto description = "The lane '" + lane + "' was already opened in this direction.";
    return {Case::laneAlreadyOpened, std::move(lane), std::move(description)};
}

} // namespace quandrel
