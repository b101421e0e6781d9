#pragma once

// Protocol failures of the secure channel (each with a stable wire code) and
// misuse of the channel's own interface (no wire code).

#include "Platform/Core/Error.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace quandrel {

enum class SecureChannelV1ErrorKind {
    malformed,
    versionUnsupported,
    algorithmUnsupported,
    sessionMismatch,
    roleMismatch,
    laneNotOffered,
    laneUnsupported,
    keyInvalid,
    commitMismatch,
    signatureInvalid,
    pinMismatch,
    authFailed,
    sequence,
    frameInvalid,
    frameTooLarge,
};

namespace SecureChannelV1ErrorKinds {
inline constexpr std::array allCases = {
    SecureChannelV1ErrorKind::malformed,
    SecureChannelV1ErrorKind::versionUnsupported,
    SecureChannelV1ErrorKind::algorithmUnsupported,
    SecureChannelV1ErrorKind::sessionMismatch,
    SecureChannelV1ErrorKind::roleMismatch,
    SecureChannelV1ErrorKind::laneNotOffered,
    SecureChannelV1ErrorKind::laneUnsupported,
    SecureChannelV1ErrorKind::keyInvalid,
    SecureChannelV1ErrorKind::commitMismatch,
    SecureChannelV1ErrorKind::signatureInvalid,
    SecureChannelV1ErrorKind::pinMismatch,
    SecureChannelV1ErrorKind::authFailed,
    SecureChannelV1ErrorKind::sequence,
    SecureChannelV1ErrorKind::frameInvalid,
    SecureChannelV1ErrorKind::frameTooLarge,
};
} // namespace SecureChannelV1ErrorKinds

// The raw value: the case name ("frameTooLarge").
std::string_view toString(SecureChannelV1ErrorKind kind);
// Exact raw values only; a wire code or another spelling gives none.
std::optional<SecureChannelV1ErrorKind> parseSecureChannelV1ErrorKind(std::string_view rawValue);
// "QV_SC_" and the kind in upper snake case.
std::string_view wireCode(SecureChannelV1ErrorKind kind);

// A protocol violation: a kind and an English message. Describes itself as
// the wire code, ": " and the message.
class SecureChannelV1Failure : public Error {
public:
    SecureChannelV1ErrorKind kind;
    std::string message;

    SecureChannelV1Failure(SecureChannelV1ErrorKind kind, std::string message);

    std::string_view wireCode() const { return quandrel::wireCode(kind); }

    bool operator==(const SecureChannelV1Failure& other) const {
        return kind == other.kind && message == other.message;
    }
};

// Misuse of the channel's interface by its owner.
class SecureChannelV1UsageError : public Error {
public:
    enum class Case {
        wrongState,        // text
        laneNotNegotiated, // lane
        invalidOptions,    // text
        closed,
        sequenceExhausted,
        // A lane and direction already opened on this key schedule: opening it again
        // would reuse its key from sequence 0.
        laneAlreadyOpened, // lane
    };

    Case kind;
    std::string text; // the state text, the options text or the lane name

    static SecureChannelV1UsageError wrongState(std::string text);
    static SecureChannelV1UsageError laneNotNegotiated(std::string lane);
    static SecureChannelV1UsageError invalidOptions(std::string text);
    static SecureChannelV1UsageError closed();
    static SecureChannelV1UsageError sequenceExhausted();
    static SecureChannelV1UsageError laneAlreadyOpened(std::string lane);

    bool operator==(const SecureChannelV1UsageError& other) const {
        return kind == other.kind && text == other.text;
    }

private:
    SecureChannelV1UsageError(Case kind, std::string text, std::string description);
};

} // namespace quandrel
