#pragma once

// The client half of the legacy PIN pairing exchange: building "pairing.start"
// and the rules every message of the exchange must also satisfy.

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Error.hpp"
#include "Core/Protocol/ClientIdentity.hpp"
#include "Core/Protocol/ProtocolModels.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace quandrel {

class PairingClientError : public Error {
public:
    enum class Case {
        unsupportedType,
        unsupportedProtocolVersion,
        invalidPinDisplay,
        invalidExpirationSeconds,
        invalidCancelReason,
        invalidCancelledState,
        invalidCancelledFlag,
        invalidDecisionState,
        invalidDecisionTerminal,
        invalidDecisionWindowsConfirmation,
        pairingIdMismatch,
        missingClientDeviceId,
        missingClientPublicKey,
        invalidClientDisplayName,
        invalidClientPlatform,
        invalidCapabilities,
        duplicateCapabilities,
        missingPairingId,
        missingHostPublicKey,
    };

    Case kind;
    std::string text;        // the offending type, version, PIN, reason or state
    std::int64_t number = 0; // invalidExpirationSeconds
    bool flag = false;       // the cancelled, terminal or confirmation flag
    std::string expected;    // pairingIdMismatch
    std::string actual;      // pairingIdMismatch

    static PairingClientError unsupportedType(std::string type);
    static PairingClientError unsupportedProtocolVersion(std::string version);
    static PairingClientError invalidPinDisplay(std::string pin);
    static PairingClientError invalidExpirationSeconds(std::int64_t seconds);
    static PairingClientError invalidCancelReason(std::string reason);
    static PairingClientError invalidCancelledState(std::string state);
    static PairingClientError invalidCancelledFlag(bool cancelled, std::string state);
    static PairingClientError invalidDecisionState(std::string state);
    static PairingClientError invalidDecisionTerminal(bool terminal, std::string state);
    static PairingClientError invalidDecisionWindowsConfirmation(bool confirmed, std::string state);
    static PairingClientError pairingIdMismatch(std::string expected, std::string actual);
    static PairingClientError missingClientDeviceId();
    static PairingClientError missingClientPublicKey();
    static PairingClientError invalidClientDisplayName();
    static PairingClientError invalidClientPlatform();
    static PairingClientError invalidCapabilities();
    static PairingClientError duplicateCapabilities();
    static PairingClientError missingPairingId();
    static PairingClientError missingHostPublicKey();

    bool operator==(const PairingClientError& other) const {
        return kind == other.kind && text == other.text && number == other.number && flag == other.flag &&
               expected == other.expected && actual == other.actual;
    }

private:
    PairingClientError(Case kind, std::string text = {}, std::int64_t number = 0, bool flag = false,
                       std::string expected = {}, std::string actual = {});
    std::string composeDescription() const;
};

struct PairingClientCore {
    // The start for the identity and the client's public key, validated. The
    // key is the caller's own: nothing here supplies one.
    PairingStart makeStart(const ClientIdentity& identity, std::string_view publicKeyBase64) const;
    // The same start as compact JSON with sorted keys.
    Bytes encodeStart(const ClientIdentity& identity, std::string_view publicKeyBase64) const;
    // Decodes with the shared decoder (its errors pass through) and validates.
    PairingChallenge parseChallenge(ByteView data) const;

    // Each throws the first PairingClientError that applies.
    static void validate(const PairingStart& message);
    static void validate(const PairingChallenge& message);
    static void validate(const PairingCancel& message);
    static void validate(const PairingCancelled& message);
    static void validate(const PairingDecisionRequest& message);
    static void validate(const PairingDecision& message);
};

} // namespace quandrel
