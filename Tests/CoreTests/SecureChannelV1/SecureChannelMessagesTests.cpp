#include "Platform/Crypto/Base64.hpp"
#include "Core/SecureChannelV1/SecureChannelV1Messages.hpp"
#include "SecureChannelTestSupport.hpp"

#include <gtest/gtest.h>

#include <regex>

namespace secure_channel_messages_tests {
namespace {

using namespace quandrel;
using quandrel::testing::failureOf;
namespace Messages = SecureChannelV1Messages;

namespace {

Bytes counting(std::size_t count, std::uint8_t first) {
    Bytes out(count);
    for (std::size_t i = 0; i < count; ++i) {
        out[i] = static_cast<std::uint8_t>(first + i);
    }
    return out;
}

SecureChannelV1Keyed sampleKeyed(SecureChannelV1KeyedKind kind) {
    Bytes ephemeral = counting(65, 1);
    ephemeral[0] = 0x04;
    Bytes identity = counting(65, 100);
    identity[0] = 0x04;
    return {kind,
            1,
            std::string(SecureChannelV1::algorithm),
            "0123456789abcdef0123456789abcdef",
            "mac-device",
            kind == SecureChannelV1KeyedKind::accept ? "host" : "client",
            ephemeral,
            counting(16, 200),
            identity,
            {"control"}};
}

std::string b64(const Bytes& bytes) {
    return platform::base64Encode(bytes);
}

// A message text with one member's raw JSON replaced.
std::string withMember(std::string text, const std::string& key, const std::string& rawValue) {
    const std::regex member("\"" + key + "\":(\"[^\"]*\"|[-0-9]+|\\[[^\\]]*\\])");
    return std::regex_replace(text, member, "\"" + key + "\":" + rawValue);
}

SecureChannelV1Failure malformed(std::string message) {
    return {SecureChannelV1ErrorKind::malformed, std::move(message)};
}

} // namespace

TEST(SecureChannelMessages, WritesTheOneCompactForm) {
    const SecureChannelV1Hello hello{1, "abc", Bytes(32, 0xFF)};
    EXPECT_EQ(Messages::serializeHello(hello),
              R"({"type":"secure.channel.v1.hello","version":1,"session_id":"abc","commit":")" +
                  b64(Bytes(32, 0xFF)) + R"("})");

    const auto accept = sampleKeyed(SecureChannelV1KeyedKind::accept);
    EXPECT_EQ(
        Messages::serialize(accept),
        R"({"type":"secure.channel.v1.accept","version":1,"algorithm":"sc1-p256-ecdsa-hkdf-sha256-aes256gcm",)"
        R"("session_id":"0123456789abcdef0123456789abcdef","device_id":"mac-device","role":"host",)"
        R"("ephemeral_public_key":")" +
            b64(accept.ephemeralPublicKey) + R"(","nonce":")" + b64(accept.nonce) +
            R"(","identity_public_key":")" + b64(accept.identityPublicKey) + R"(","lanes":["control"]})");
    auto reveal = sampleKeyed(SecureChannelV1KeyedKind::reveal);
    reveal.lanes = {"camera", "screen", "control"};
    EXPECT_NE(Messages::serialize(reveal).find(R"("type":"secure.channel.v1.reveal")"), std::string::npos);
    EXPECT_NE(Messages::serialize(reveal).find(R"("lanes":["camera","screen","control"]})"),
              std::string::npos);

    EXPECT_EQ(Messages::serializeFinish(Bytes(64, 0)),
              R"({"type":"secure.channel.v1.finish","signature":")" + b64(Bytes(64, 0)) + R"("})");
}

TEST(SecureChannelMessages, EscapesOnlyWhatTheFormEscapes) {
    auto keyed = sampleKeyed(SecureChannelV1KeyedKind::accept);
    keyed.deviceId = std::string("q\"b\\n\nu\x01"
                                 "e\x1b"
                                 "b\bf\ft\tr\r/\x7F\xC3\xA9");
    const auto text = Messages::serialize(keyed);
    EXPECT_NE(text.find(R"("device_id":"q\"b\\n\nu\u0001e\u001bb\u0008f\u000ct\tr\r/)"
                        "\x7F\xC3\xA9\""),
              std::string::npos)
        << text;
    // Written as given, but such an identifier is refused on reading.
    EXPECT_EQ(failureOf([&] { Messages::parseKeyed(text, SecureChannelV1KeyedKind::accept); }).message,
              "Field 'device_id' must be 1 to 256 bytes without control characters.");
}

TEST(SecureChannelMessages, ParsingTheWritersOutputGivesTheSameValue) {
    const SecureChannelV1Hello hello{1, "0123456789abcdef0123456789abcdef", counting(32, 9)};
    EXPECT_EQ(Messages::parseHello(Messages::serializeHello(hello)), hello);
    for (const auto kind : {SecureChannelV1KeyedKind::accept, SecureChannelV1KeyedKind::reveal}) {
        auto keyed = sampleKeyed(kind);
        keyed.lanes = {"camera", "screen", "control"};
        EXPECT_EQ(Messages::parseKeyed(Messages::serialize(keyed), kind), keyed);
    }
    const auto signature = counting(64, 3);
    EXPECT_EQ(Messages::parseFinish(Messages::serializeFinish(signature)), SecureChannelV1Finish{signature});
    // Member order and white space carry no meaning to the parsers.
    EXPECT_EQ(Messages::parseFinish(" { \"signature\" : \"" + b64(signature) +
                                    "\" ,\n \"type\" : \"secure.channel.v1.finish\" } "),
              SecureChannelV1Finish{signature});
}

TEST(SecureChannelMessages, HelloFieldChecksFailWithTheirOwnText) {
    const auto good = Messages::serializeHello({1, "abc", Bytes(32, 0x11)});
    const std::pair<std::string, SecureChannelV1Failure> cases[] = {
        {R"({"type":"secure.channel.v1.hello","version":1,"session_id":"abc","extra":"x"})",
         malformed("Unexpected field 'extra'.")},
        {R"({"type":"secure.channel.v1.hello","version":1,"session_id":"abc"})",
         malformed("Missing field 'commit'.")},
        {withMember(good, "type", R"("secure.channel.v1.accept")"), malformed("Unexpected message type.")},
        {withMember(good, "type", R"("")"), malformed("Field 'type' must be a non-empty string.")},
        {withMember(good, "type", "[]"), malformed("Field 'type' must be a non-empty string.")},
        {withMember(good, "version", R"("1")"), malformed("Field 'version' must be an integer.")},
        {withMember(good, "session_id", R"("")"),
         malformed("Field 'session_id' must be a non-empty string.")},
        {withMember(good, "session_id", "7"), malformed("Field 'session_id' must be a non-empty string.")},
        {withMember(good, "commit", R"("")"), malformed("Field 'commit' must be a non-empty string.")},
        {withMember(good, "commit", "\"" + b64(Bytes(31, 1)) + "\""),
         malformed("Field 'commit' must be 32 canonical base64 bytes.")},
        {withMember(good, "commit", "\"" + b64(Bytes(33, 1)) + "\""),
         malformed("Field 'commit' must be 32 canonical base64 bytes.")},
        {withMember(good, "commit", "\"" + b64(Bytes(32, 0x11)).substr(0, 43) + "\""),
         malformed("Field 'commit' must be 32 canonical base64 bytes.")},
        {withMember(good, "commit", "\"" + b64(Bytes(32, 0x11)).insert(20, "\\n") + "\""),
         malformed("Field 'commit' must be 32 canonical base64 bytes.")},
        {withMember(good, "commit", "\"" + b64(Bytes(32, 0xFF)).replace(0, 1, "_") + "\""),
         malformed("Field 'commit' must be 32 canonical base64 bytes.")},
        // Non-zero spare bits: the same bytes, another spelling.
        {withMember(good, "commit", "\"" + b64(Bytes(32, 0x11)).replace(42, 1, "R") + "\""),
         malformed("Field 'commit' must be 32 canonical base64 bytes.")},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(failureOf([&, &text = text] { Messages::parseHello(text); }), expected) << text;
    }
}

TEST(SecureChannelMessages, KeyedFieldChecksFailWithTheirOwnText) {
    const auto kind = SecureChannelV1KeyedKind::accept;
    const auto good = Messages::serialize(sampleKeyed(kind));
    Bytes compressedPrefix = counting(65, 1);
    compressedPrefix[0] = 0x02;
    const std::pair<std::string, SecureChannelV1Failure> cases[] = {
        {Messages::serialize(sampleKeyed(SecureChannelV1KeyedKind::reveal)),
         malformed("Unexpected message type.")},
        {Messages::serializeHello({1, "abc", Bytes(32)}), malformed("Unexpected field 'commit'.")},
        {withMember(good, "role", R"("Host")"), malformed("role must be host or client.")},
        {withMember(withMember(good, "role", R"("Host")"), "version", R"("1")"),
         malformed("role must be host or client.")},
        {withMember(good, "role", R"("")"), malformed("Field 'role' must be a non-empty string.")},
        {withMember(good, "version", "1.0"), malformed("Number must be an integer.")},
        {withMember(good, "version", R"("1")"), malformed("Field 'version' must be an integer.")},
        {withMember(good, "algorithm", "[]"), malformed("Field 'algorithm' must be a non-empty string.")},
        {withMember(good, "device_id", R"("")"), malformed("Field 'device_id' must be a non-empty string.")},
        {withMember(good, "ephemeral_public_key", "\"" + b64(compressedPrefix) + "\""),
         malformed("Field 'ephemeral_public_key' must be an uncompressed point.")},
        {withMember(good, "ephemeral_public_key", "\"" + b64(Bytes(33, 4)) + "\""),
         malformed("Field 'ephemeral_public_key' must be 65 canonical base64 bytes.")},
        {withMember(good, "identity_public_key", "\"" + b64(compressedPrefix) + "\""),
         malformed("Field 'identity_public_key' must be an uncompressed point.")},
        {withMember(good, "nonce", "\"" + b64(Bytes(15, 1)) + "\""),
         malformed("Field 'nonce' must be 16 canonical base64 bytes.")},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(failureOf([&, &text = text] { Messages::parseKeyed(text, kind); }), expected) << text;
    }
    // A reveal claiming the host role is well-formed; the handshake refuses it.
    EXPECT_EQ(
        Messages::parseKeyed(withMember(Messages::serialize(sampleKeyed(SecureChannelV1KeyedKind::reveal)),
                                        "role", R"("host")"),
                             SecureChannelV1KeyedKind::reveal)
            .role,
        "host");
}

TEST(SecureChannelMessages, LanesMustBeOneToThreeDistinctKnownNames) {
    const auto good = Messages::serialize(sampleKeyed(SecureChannelV1KeyedKind::accept));
    for (const char* lanes : {"[]", R"(["control","control"])", R"(["handshake"])", R"(["Control"])",
                              R"(["control","screen","camera","control"])", R"("control")", "1"}) {
        EXPECT_EQ(failureOf([&] {
                      Messages::parseKeyed(withMember(good, "lanes", lanes),
                                           SecureChannelV1KeyedKind::accept);
                  }),
                  malformed("Field 'lanes' must list one to three distinct known lanes."))
            << lanes;
    }
    EXPECT_EQ(Messages::parseKeyed(withMember(good, "lanes", R"(["camera","screen","control"])"),
                                   SecureChannelV1KeyedKind::accept)
                  .lanes,
              (std::vector<std::string>{"camera", "screen", "control"}));
}

TEST(SecureChannelMessages, IdentifiersAreBoundedAndFreeOfControlCharacters) {
    const auto good = Messages::serialize(sampleKeyed(SecureChannelV1KeyedKind::accept));
    const auto sessionText = "Field 'session_id' must be 1 to 128 bytes without control characters.";
    const auto deviceText = "Field 'device_id' must be 1 to 256 bytes without control characters.";
    EXPECT_NO_THROW(Messages::parseKeyed(withMember(good, "session_id", "\"" + std::string(128, 's') + "\""),
                                         SecureChannelV1KeyedKind::accept));
    EXPECT_NO_THROW(Messages::parseKeyed(withMember(good, "device_id", "\"" + std::string(256, 'd') + "\""),
                                         SecureChannelV1KeyedKind::accept));
    const std::pair<std::string, std::string> cases[] = {
        {withMember(good, "session_id", "\"" + std::string(129, 's') + "\""), sessionText},
        {withMember(good, "session_id", R"("a\nb")"), sessionText},
        {withMember(good, "device_id", "\"" + std::string(257, 'd') + "\""), deviceText},
        {withMember(good, "device_id", R"("mac\u0000")"), deviceText},
        {withMember(good, "device_id", "\"mac\x7F\""), deviceText},
        {withMember(good, "device_id", R"("mac\u0085")"), deviceText},
    };
    for (const auto& [text, message] : cases) {
        EXPECT_EQ(failureOf([&, &text = text] { Messages::parseKeyed(text, SecureChannelV1KeyedKind::accept); }),
                  malformed(message));
    }
    EXPECT_EQ(failureOf([] {
                  Messages::parseHello(Messages::serializeHello({1, std::string(129, 's'), Bytes(32)}));
              }),
              malformed(sessionText));
    // Non-ASCII text is fine.
    EXPECT_EQ(Messages::parseKeyed(withMember(good, "device_id", "\"Zo\xC3\xA9's Mac\""),
                                   SecureChannelV1KeyedKind::accept)
                  .deviceId,
              "Zo\xC3\xA9's Mac");
}

TEST(SecureChannelMessages, DecodingRefusesAByteOrderMarkAndIllFormedUtf8) {
    const std::pair<std::string, const char*> refused[] = {
        {"\xEF\xBB\xBF{}", "A byte order mark is not allowed."},
        {"\xC0\x80", "The message is not valid UTF-8."},
        {"\xC1\xBF", "The message is not valid UTF-8."},
        {"\xE0\x80\x80", "The message is not valid UTF-8."},
        {"\xED\xA0\x80", "The message is not valid UTF-8."},
        {"\xF0\x80\x80\x80", "The message is not valid UTF-8."},
        {"\xF4\x90\x80\x80", "The message is not valid UTF-8."},
        {"\xF5\x80\x80\x80", "The message is not valid UTF-8."},
        {"\xFF", "The message is not valid UTF-8."},
        {"\x80", "The message is not valid UTF-8."},
        {"a\xC3", "The message is not valid UTF-8."},
        {"\xE2\x82", "The message is not valid UTF-8."},
        {"\xEF\xBB", "The message is not valid UTF-8."},
    };
    for (const auto& [text, message] : refused) {
        EXPECT_EQ(failureOf([&, &text = text] { Messages::decodeUTF8(bytesOf(text)); }), malformed(message));
    }
    for (const std::string text : {"", "{}", "\xC3\xA9", "\xED\x9F\xBF", "\xEE\x80\x80", "\xF0\x90\x80\x80",
                                   "\xF4\x8F\xBF\xBF", "\xEF\xBB\xBF"}) {
        if (text == "\xEF\xBB\xBF") {
            continue;
        }
        EXPECT_EQ(Messages::decodeUTF8(bytesOf(text)), text);
    }
    EXPECT_TRUE(Messages::isValidUTF8(bytesOf("\xEF\xBB\xBF")));
    EXPECT_TRUE(Messages::isValidUTF8({}));
}

} // namespace
} // namespace secure_channel_messages_tests
