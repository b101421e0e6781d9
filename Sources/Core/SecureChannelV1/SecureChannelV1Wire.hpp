#pragma once

// Vocabulary of secure channel version 1 and the canonical byte encodings both
// ends compute independently: every width, byte order and field order here is
// part of the wire protocol.

#include "Platform/Core/Bytes.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quandrel {

namespace SecureChannelV1 {

inline constexpr std::int64_t version = 1;
inline constexpr std::string_view algorithm = "sc1-p256-ecdsa-hkdf-sha256-aes256gcm";

inline constexpr std::string_view laneHandshake = "handshake";
inline constexpr std::string_view laneControl = "control";
inline constexpr std::string_view laneScreen = "screen";
inline constexpr std::string_view laneCamera = "camera";

inline constexpr std::string_view roleHost = "host";
inline constexpr std::string_view roleClient = "client";

inline constexpr std::size_t publicKeyBytes = 65;
inline constexpr std::size_t nonceBytes = 16;
inline constexpr std::size_t commitBytes = 32;
inline constexpr std::size_t signatureBytes = 64;
inline constexpr std::size_t keyBytes = 32;
inline constexpr std::size_t tagBytes = 16;
inline constexpr std::size_t sequenceBytes = 8;
inline constexpr std::size_t lengthPrefixBytes = 4;

// Written where a lane id byte is needed for a name that has none.
inline constexpr std::uint8_t unknownLaneId = 0xFF;

// The lane id of a name (exact, case-sensitive); none for any other name.
std::optional<std::uint8_t> laneId(std::string_view lane);

} // namespace SecureChannelV1

// Domain-separation labels. Each begins one canonical message, signed message or
// key-derivation input, so no byte string can serve in two roles. Their lengths
// are fixed by the protocol; their values must be identical on every peer.
namespace SecureChannelV1Labels {
inline constexpr std::string_view hello = "SC1-HELLO-V1";            // 12 bytes
inline constexpr std::string_view accept = "SC1-ACCEPT-V1";          // 13 bytes
inline constexpr std::string_view reveal = "SC1-REVEAL-V1";          // 13 bytes
inline constexpr std::string_view hostSignature = "SC1-HOST-V1";     // 11 bytes
inline constexpr std::string_view clientSignature = "SC1-CLIENT-V1"; // 13 bytes
inline constexpr std::string_view clientToHostKey = "SC1-C2H-V1";    // 10 bytes
inline constexpr std::string_view hostToClientKey = "SC1-H2C-V1";    // 10 bytes

static_assert(hello.size() == 12 && accept.size() == 13 && reveal.size() == 13);
static_assert(hostSignature.size() == 11 && clientSignature.size() == 13);
static_assert(clientToHostKey.size() == 10 && hostToClientKey.size() == 10);
} // namespace SecureChannelV1Labels

// Which end sent a record; the raw value travels in the nonce and the AAD.
enum class SecureChannelV1Direction : std::uint8_t { clientToHost = 1, hostToClient = 2 };

// None for any byte but 1 and 2.
std::optional<SecureChannelV1Direction> secureChannelV1DirectionFromRawValue(std::uint8_t rawValue);

// The hello message: the client's commitment to its reveal.
struct SecureChannelV1Hello {
    std::int64_t version = 0;
    std::string sessionId;
    Bytes commit;
    bool operator==(const SecureChannelV1Hello&) const = default;
};

enum class SecureChannelV1KeyedKind { accept, reveal };

// An accept (host) or reveal (client) message.
struct SecureChannelV1Keyed {
    SecureChannelV1KeyedKind kind = SecureChannelV1KeyedKind::accept;
    std::int64_t version = 0;
    std::string algorithm;
    std::string sessionId;
    std::string deviceId;
    std::string role;
    Bytes ephemeralPublicKey;
    Bytes nonce;
    Bytes identityPublicKey;
    std::vector<std::string> lanes;
    bool operator==(const SecureChannelV1Keyed&) const = default;
};

// Canonical encodings. Every length and count is 4 bytes big-endian; a value that
// does not fit is a programming error (std::length_error) and yields no output.
namespace SecureChannelV1Canonical {

// 4-byte length, then the bytes.
Bytes field(ByteView bytes);
// 4-byte count, then field() of each text's UTF-8, in order, duplicates kept.
Bytes list(const std::vector<std::string>& texts);
Bytes hello(const SecureChannelV1Hello& hello);
Bytes keyed(const SecureChannelV1Keyed& keyed);
// 0x01 | field(sessionId) | lane id (0xFF if none) | direction | sequence (8) | plaintext length (4).
Bytes aad(std::string_view sessionId, std::string_view lane, SecureChannelV1Direction direction,
          std::uint64_t sequence, std::uint64_t plaintextLength);
// aad() kept in `kept` for one lane: made whole while `kept` is empty, then only its
// last 12 bytes (sequence and length) are written over, with no allocation.
const Bytes& aadInto(Bytes& kept, std::string_view sessionId, std::string_view lane,
                     SecureChannelV1Direction direction, std::uint64_t sequence,
                     std::uint64_t plaintextLength);
// 00 00 00 | direction | sequence (8).
std::array<std::uint8_t, 12> nonce(SecureChannelV1Direction direction, std::uint64_t sequence);

} // namespace SecureChannelV1Canonical

} // namespace quandrel
