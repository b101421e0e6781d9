#pragma once

// The one SHA-256 text routine of the system: every per-chunk, per-file and
// manifest digest that travels on the wire, or is compared with one, is made here.

#include "Platform/Core/Bytes.hpp"

#include <string>
#include <string_view>

namespace quandrel::FileTransferChunkValidator {

// The SHA-256 digest of the bytes as 64 lower-case hexadecimal digits, two per byte.
std::string sha256Hex(ByteView bytes);

// Whether a "sha256" text is the digest of the bytes; letter case does not matter.
bool sha256HexMatches(ByteView bytes, std::string_view sha256);

} // namespace quandrel::FileTransferChunkValidator
