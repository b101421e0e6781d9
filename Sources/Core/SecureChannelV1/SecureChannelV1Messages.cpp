#include "Core/SecureChannelV1/SecureChannelV1Messages.hpp"

#include "Platform/Crypto/Base64.hpp"
#include "Platform/Text/Text.hpp"
#include "Core/SecureChannelV1/SecureChannelV1Error.hpp"
#include "Core/SecureChannelV1/SecureChannelV1StrictJSON.hpp"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

namespace quandrel {

namespace {

using platform::decimal;

[[noreturn]] void fail(std::string message) {
    throw SecureChannelV1Failure(SecureChannelV1ErrorKind::malformed, std::move(message));
}

const std::vector<std::string_view>& helloFields() {
    static const std::vector<std::string_view> fields = {"type", "version", "session_id", "commit"};
    return fields;
}

const std::vector<std::string_view>& keyedFields() {
    static const std::vector<std::string_view> fields = {"type",
                                                         "version",
                                                         "algorithm",
                                                         "session_id",
                                                         "device_id",
                                                         "role",
                                                         "ephemeral_public_key",
                                                         "nonce",
                                                         "identity_public_key",
                                                         "lanes"};
    return fields;
}

const std::vector<std::string_view>& finishFields() {
    static const std::vector<std::string_view> fields = {"type", "signature"};
    return fields;
}

// ---- Writing ----

struct Output {
    bool raw = false;
    std::string text;
};

std::string quote(std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        switch (b) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            if (b < 0x20) {
                out += "\\u00";
                out += hex[b >> 4];
                out += hex[b & 0x0F];
            } else {
                out += c; // '/', U+007F and all non-ASCII bytes unchanged
            }
        }
    }
    out += '"';
    return out;
}

std::string write(const std::vector<std::pair<std::string_view, Output>>& pairs) {
    std::string out = "{";
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        if (i > 0) {
            out += ',';
        }
        out += quote(pairs[i].first);
        out += ':';
        out += pairs[i].second.raw ? pairs[i].second.text : quote(pairs[i].second.text);
    }
    out += '}';
    return out;
}

Output string(std::string text) {
    return {false, std::move(text)};
}
Output raw(std::string text) {
    return {true, std::move(text)};
}

// ---- Reading ----

std::string field(std::string_view name) {
    return "Field '" + std::string(name) + "'";
}

const SecureChannelV1JSONValue& member(const SecureChannelV1JSONObject& object, std::string_view name) {
    return object.at(std::string(name)); // object() checked presence
}

const std::string& nonEmptyString(const SecureChannelV1JSONObject& object, std::string_view name) {
    const auto* value = std::get_if<std::string>(&member(object, name));
    if (value == nullptr || value->empty()) {
        fail(field(name) + " must be a non-empty string.");
    }
    return *value;
}

SecureChannelV1JSONObject object(std::string_view text, std::string_view type,
                                 const std::vector<std::string_view>& fields) {
    auto parsed = SecureChannelV1StrictJSON::parseObject(text);
    for (const auto& [name, value] : parsed) {
        if (std::find(fields.begin(), fields.end(), name) == fields.end()) {
            fail("Unexpected field '" + name + "'.");
        }
    }
    for (const auto name : fields) {
        if (!parsed.contains(std::string(name))) {
            fail("Missing field '" + std::string(name) + "'.");
        }
    }
    if (nonEmptyString(parsed, "type") != type) {
        fail("Unexpected message type.");
    }
    return parsed;
}

// C0 controls, DEL and the C1 controls (C2 80 - C2 9F in UTF-8).
bool hasControlCharacter(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x20 || b == 0x7F) {
            return true;
        }
        if (b == 0xC2 && i + 1 < text.size()) {
            const auto next = static_cast<unsigned char>(text[i + 1]);
            if (next >= 0x80 && next <= 0x9F) {
                return true;
            }
        }
    }
    return false;
}

const std::string& identifier(const SecureChannelV1JSONObject& object, std::string_view name,
                              std::size_t maxBytes) {
    const auto& value = nonEmptyString(object, name);
    if (value.size() > maxBytes || hasControlCharacter(value)) {
        fail(field(name) + " must be 1 to " + decimal(static_cast<std::uint64_t>(maxBytes)) +
             " bytes without control characters.");
    }
    return value;
}

std::int64_t integer(const SecureChannelV1JSONObject& object, std::string_view name) {
    const auto* value = std::get_if<std::int32_t>(&member(object, name));
    if (value == nullptr) {
        fail(field(name) + " must be an integer.");
    }
    return *value;
}

Bytes bytes(const SecureChannelV1JSONObject& object, std::string_view name, std::size_t count) {
    const auto& text = nonEmptyString(object, name);
    auto decoded = platform::base64Decode(text);
    if (!decoded || decoded->size() != count || platform::base64Encode(*decoded) != text) {
        fail(field(name) + " must be " + decimal(static_cast<std::uint64_t>(count)) +
             " canonical base64 bytes.");
    }
    return std::move(*decoded);
}

Bytes publicKey(const SecureChannelV1JSONObject& object, std::string_view name) {
    auto key = bytes(object, name, SecureChannelV1::publicKeyBytes);
    if (key[0] != 0x04) {
        fail(field(name) + " must be an uncompressed point.");
    }
    return key;
}

std::vector<std::string> lanes(const SecureChannelV1JSONObject& object) {
    const auto* value = std::get_if<std::vector<std::string>>(&member(object, "lanes"));
    const auto known = [](const std::string& lane) {
        return lane == SecureChannelV1::laneControl || lane == SecureChannelV1::laneScreen ||
               lane == SecureChannelV1::laneCamera;
    };
    bool valid = value != nullptr && !value->empty() && value->size() <= 3 &&
                 std::all_of(value->begin(), value->end(), known);
    for (std::size_t i = 0; valid && i < value->size(); ++i) {
        for (std::size_t j = i + 1; j < value->size(); ++j) {
            valid = valid && (*value)[i] != (*value)[j];
        }
    }
    if (!valid) {
        fail("Field 'lanes' must list one to three distinct known lanes.");
    }
    return *value;
}

} // namespace

std::string_view SecureChannelV1Messages::typeString(SecureChannelV1KeyedKind kind) {
    return kind == SecureChannelV1KeyedKind::accept ? acceptType : revealType;
}

SecureChannelV1Hello SecureChannelV1Messages::parseHello(std::string_view text) {
    const auto parsed = object(text, helloType, helloFields());
    SecureChannelV1Hello hello;
    hello.version = integer(parsed, "version");
    hello.sessionId = identifier(parsed, "session_id", maxSessionIdBytes);
    hello.commit = bytes(parsed, "commit", SecureChannelV1::commitBytes);
    return hello;
}

SecureChannelV1Keyed SecureChannelV1Messages::parseKeyed(std::string_view text,
                                                         SecureChannelV1KeyedKind kind) {
    const auto parsed = object(text, typeString(kind), keyedFields());
    SecureChannelV1Keyed keyed;
    keyed.kind = kind;
    keyed.role = nonEmptyString(parsed, "role");
    if (keyed.role != SecureChannelV1::roleHost && keyed.role != SecureChannelV1::roleClient) {
        fail("role must be host or client.");
    }
    keyed.version = integer(parsed, "version");
    keyed.algorithm = nonEmptyString(parsed, "algorithm");
    keyed.sessionId = identifier(parsed, "session_id", maxSessionIdBytes);
    keyed.deviceId = identifier(parsed, "device_id", maxDeviceIdBytes);
    keyed.ephemeralPublicKey = publicKey(parsed, "ephemeral_public_key");
    keyed.nonce = bytes(parsed, "nonce", SecureChannelV1::nonceBytes);
    keyed.identityPublicKey = publicKey(parsed, "identity_public_key");
    keyed.lanes = lanes(parsed);
    return keyed;
}

SecureChannelV1Finish SecureChannelV1Messages::parseFinish(std::string_view text) {
    const auto parsed = object(text, finishType, finishFields());
    return {bytes(parsed, "signature", SecureChannelV1::signatureBytes)};
}

std::string SecureChannelV1Messages::serializeHello(const SecureChannelV1Hello& hello) {
    return write({
        {"type", string(std::string(helloType))},
        {"version", raw(decimal(hello.version))},
        {"session_id", string(hello.sessionId)},
        {"commit", string(platform::base64Encode(hello.commit))},
    });
}

std::string SecureChannelV1Messages::serialize(const SecureChannelV1Keyed& keyed) {
    std::string lanes = "[";
    for (std::size_t i = 0; i < keyed.lanes.size(); ++i) {
        if (i > 0) {
            lanes += ',';
        }
        lanes += quote(keyed.lanes[i]);
    }
    lanes += ']';
    return write({
        {"type", string(std::string(typeString(keyed.kind)))},
        {"version", raw(decimal(keyed.version))},
        {"algorithm", string(keyed.algorithm)},
        {"session_id", string(keyed.sessionId)},
        {"device_id", string(keyed.deviceId)},
        {"role", string(keyed.role)},
        {"ephemeral_public_key", string(platform::base64Encode(keyed.ephemeralPublicKey))},
        {"nonce", string(platform::base64Encode(keyed.nonce))},
        {"identity_public_key", string(platform::base64Encode(keyed.identityPublicKey))},
        {"lanes", raw(std::move(lanes))},
    });
}

std::string SecureChannelV1Messages::serializeFinish(ByteView signature) {
    return write({
        {"type", string(std::string(finishType))},
        {"signature", string(platform::base64Encode(signature))},
    });
}

std::string SecureChannelV1Messages::decodeUTF8(ByteView bytes) {
    if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
        fail("A byte order mark is not allowed.");
    }
    if (!isValidUTF8(bytes)) {
        fail("The message is not valid UTF-8.");
    }
    return std::string(bytes.begin(), bytes.end());
}

bool SecureChannelV1Messages::isValidUTF8(ByteView bytes) {
    std::size_t i = 0;
    const std::size_t size = bytes.size();
    const auto continuation = [&](std::size_t at, std::uint8_t low, std::uint8_t high) {
        return at < size && bytes[at] >= low && bytes[at] <= high;
    };
    while (i < size) {
        const std::uint8_t b = bytes[i];
        if (b <= 0x7F) {
            i += 1;
        } else if (b >= 0xC2 && b <= 0xDF) {
            if (!continuation(i + 1, 0x80, 0xBF)) {
                return false;
            }
            i += 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            const std::uint8_t low = b == 0xE0 ? 0xA0 : 0x80;
            const std::uint8_t high = b == 0xED ? 0x9F : 0xBF;
            if (!continuation(i + 1, low, high) || !continuation(i + 2, 0x80, 0xBF)) {
                return false;
            }
            i += 3;
        } else if (b >= 0xF0 && b <= 0xF4) {
            const std::uint8_t low = b == 0xF0 ? 0x90 : 0x80;
            const std::uint8_t high = b == 0xF4 ? 0x8F : 0xBF;
            if (!continuation(i + 1, low, high) || !continuation(i + 2, 0x80, 0xBF) ||
                !continuation(i + 3, 0x80, 0xBF)) {
                return false;
            }
            i += 4;
        } else {
            return false; // C0, C1, F5-FF and stray continuation bytes
        }
    }
    return true;
}

} // namespace quandrel
