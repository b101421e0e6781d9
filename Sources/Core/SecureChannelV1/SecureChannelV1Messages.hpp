#pragma once

// The handshake messages as text: one fixed compact form for writing, strict
// reading (exact members, exact types, canonical base64).

#include "Platform/Core/Bytes.hpp"
#include "Core/SecureChannelV1/SecureChannelV1Wire.hpp"

#include <cstddef>
#include <string>
#include <string_view>

namespace quandrel {

struct SecureChannelV1Finish {
    Bytes signature;
    bool operator==(const SecureChannelV1Finish&) const = default;
};

namespace SecureChannelV1Messages {

inline constexpr std::string_view helloType = "secure.channel.v1.hello";
inline constexpr std::string_view acceptType = "secure.channel.v1.accept";
inline constexpr std::string_view revealType = "secure.channel.v1.reveal";
inline constexpr std::string_view finishType = "secure.channel.v1.finish";

// Identifiers reach logs, keychain account names and every record's AAD; honest
// peers send far shorter ones.
inline constexpr std::size_t maxSessionIdBytes = 128;
inline constexpr std::size_t maxDeviceIdBytes = 256;

std::string_view typeString(SecureChannelV1KeyedKind kind);

// Each throws SecureChannelV1Failure (malformed) at the first fault.
SecureChannelV1Hello parseHello(std::string_view text);
SecureChannelV1Keyed parseKeyed(std::string_view text, SecureChannelV1KeyedKind kind);
SecureChannelV1Finish parseFinish(std::string_view text);

// Write whatever they are given: members in fixed order, no white space.
std::string serializeHello(const SecureChannelV1Hello& hello);
std::string serialize(const SecureChannelV1Keyed& keyed);
std::string serializeFinish(ByteView signature);

// Received bytes as text: refuses a byte order mark and ill-formed UTF-8.
std::string decodeUTF8(ByteView bytes);
// Well-formed UTF-8 by the Unicode Standard's table (no overlongs, no surrogates,
// nothing above U+10FFFF, no truncated sequence).
bool isValidUTF8(ByteView bytes);

} // namespace SecureChannelV1Messages

} // namespace quandrel
