#include "Core/SecureChannelV1/SecureChannelV1Wire.hpp"

#include "Platform/Text/Text.hpp"

#include <limits>
#include <stdexcept>

namespace quandrel {

namespace {

constexpr std::uint64_t maxLength = std::numeric_limits<std::uint32_t>::max();

void appendUInt32(Bytes& out, std::uint64_t value) {
    if (value > maxLength) {
        throw std::length_error("secure channel canonical length exceeds 4 bytes");
    }
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

void appendUInt64(Bytes& out, std::uint64_t value) {
    for (int shift = 56; shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

void appendField(Bytes& out, ByteView bytes) {
    appendUInt32(out, bytes.size());
    out.insert(out.end(), bytes.begin(), bytes.end());
}

void appendField(Bytes& out, std::string_view text) {
    appendField(out, ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

void appendList(Bytes& out, const std::vector<std::string>& texts) {
    appendUInt32(out, texts.size());
    for (const auto& text : texts) {
        appendField(out, text);
    }
}

} // namespace

std::optional<std::uint8_t> SecureChannelV1::laneId(std::string_view lane) {
    if (lane == laneHandshake) {
        return 0;
    }
    if (lane == laneControl) {
        return 1;
    }
    if (lane == laneScreen) {
        return 2;
    }
    if (lane == laneCamera) {
        return 3;
    }
    return std::nullopt;
}

std::optional<SecureChannelV1Direction> secureChannelV1DirectionFromRawValue(std::uint8_t rawValue) {
    switch (rawValue) {
    case 1:
        return SecureChannelV1Direction::clientToHost;
    case 2:
        return SecureChannelV1Direction::hostToClient;
    default:
        return std::nullopt;
    }
}

namespace SecureChannelV1Canonical {

Bytes field(ByteView bytes) {
    Bytes out;
    out.reserve(4 + bytes.size());
    appendField(out, bytes);
    return out;
}

Bytes list(const std::vector<std::string>& texts) {
    Bytes out;
    appendList(out, texts);
    return out;
}

Bytes hello(const SecureChannelV1Hello& hello) {
    Bytes out;
    appendField(out, SecureChannelV1Labels::hello);
    appendField(out, platform::decimal(hello.version));
    appendField(out, hello.sessionId);
    appendField(out, hello.commit);
    return out;
}

Bytes keyed(const SecureChannelV1Keyed& keyed) {
    Bytes out;
    appendField(out, keyed.kind == SecureChannelV1KeyedKind::accept ? SecureChannelV1Labels::accept
                                                                    : SecureChannelV1Labels::reveal);
    appendField(out, platform::decimal(keyed.version));
    appendField(out, keyed.algorithm);
    appendField(out, keyed.sessionId);
    appendField(out, keyed.deviceId);
    appendField(out, keyed.role);
    appendField(out, keyed.ephemeralPublicKey);
    appendField(out, keyed.nonce);
    appendField(out, keyed.identityPublicKey);
    appendList(out, keyed.lanes);
    return out;
}

Bytes aad(std::string_view sessionId, std::string_view lane, SecureChannelV1Direction direction,
          std::uint64_t sequence, std::uint64_t plaintextLength) {
    if (plaintextLength > maxLength) {
        throw std::length_error("secure channel plaintext length exceeds 4 bytes");
    }
    Bytes out;
    out.reserve(19 + sessionId.size());
    out.push_back(0x01);
    appendField(out, sessionId);
    out.push_back(SecureChannelV1::laneId(lane).value_or(SecureChannelV1::unknownLaneId));
    out.push_back(static_cast<std::uint8_t>(direction));
    appendUInt64(out, sequence);
    appendUInt32(out, plaintextLength);
    return out;
}

const Bytes& aadInto(Bytes& kept, std::string_view sessionId, std::string_view lane,
                     SecureChannelV1Direction direction, std::uint64_t sequence,
                     std::uint64_t plaintextLength) {
    if (kept.empty()) {
        kept = aad(sessionId, lane, direction, sequence, plaintextLength);
        return kept;
    }
    if (plaintextLength > maxLength) {
        throw std::length_error("secure channel plaintext length exceeds 4 bytes");
    }
    kept.resize(kept.size() - 12); // capacity stays: nothing is allocated
    appendUInt64(kept, sequence);
    appendUInt32(kept, plaintextLength);
    return kept;
}

std::array<std::uint8_t, 12> nonce(SecureChannelV1Direction direction, std::uint64_t sequence) {
    std::array<std::uint8_t, 12> out{};
    out[3] = static_cast<std::uint8_t>(direction);
    for (int i = 0; i < 8; ++i) {
        out[4 + i] = static_cast<std::uint8_t>(sequence >> (56 - 8 * i));
    }
    return out;
}

} // namespace SecureChannelV1Canonical

} // namespace quandrel
