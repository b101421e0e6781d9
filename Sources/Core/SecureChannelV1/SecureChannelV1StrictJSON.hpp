#pragma once

// The handshake's own JSON reader: exactly one object whose members are strings,
// signed 32-bit integers or arrays of strings. Everything else is refused with a
// malformed failure; these refusals are part of the channel's security.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quandrel {

// string, integer or stringArray.
using SecureChannelV1JSONValue = std::variant<std::string, std::int32_t, std::vector<std::string>>;
using SecureChannelV1JSONObject = std::map<std::string, SecureChannelV1JSONValue>;

namespace SecureChannelV1StrictJSON {

// Throws SecureChannelV1Failure (malformed) with a fixed message at the first fault.
SecureChannelV1JSONObject parseObject(std::string_view text);

} // namespace SecureChannelV1StrictJSON

} // namespace quandrel
