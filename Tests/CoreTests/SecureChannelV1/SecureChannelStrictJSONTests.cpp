#include "Core/SecureChannelV1/SecureChannelV1StrictJSON.hpp"
#include "SecureChannelTestSupport.hpp"

#include <gtest/gtest.h>

namespace secure_channel_strict_json_tests {
namespace {

using namespace quandrel;
using quandrel::testing::failureOf;
using Strings = std::vector<std::string>;

namespace {

SecureChannelV1JSONObject parse(std::string_view text) {
    return SecureChannelV1StrictJSON::parseObject(text);
}

} // namespace

TEST(SecureChannelStrictJSON, ReadsStringsIntegersAndStringArrays) {
    const auto object =
        parse(" \t\r\n{ \"s\" : \"text\" , \"i\":-42,\"a\":[ \"x\" , \"x\",\"y\" ],\"e\":[ ] }\r\n");
    EXPECT_EQ(object, (SecureChannelV1JSONObject{{"s", std::string("text")},
                                                 {"i", std::int32_t{-42}},
                                                 {"a", Strings{"x", "x", "y"}},
                                                 {"e", Strings{}}}));
    EXPECT_TRUE(parse("{}").empty());
    EXPECT_TRUE(parse("  {  }\r\n").empty());
}

TEST(SecureChannelStrictJSON, IntegersCoverExactlyTheSigned32BitRange) {
    const std::pair<const char*, std::int32_t> accepted[] = {
        {"0", 0}, {"-0", 0}, {"7", 7}, {"2147483647", 2147483647}, {"-2147483648", -2147483647 - 1},
    };
    for (const auto& [number, value] : accepted) {
        EXPECT_EQ(parse(std::string("{\"n\":") + number + "}").at("n"), SecureChannelV1JSONValue(value))
            << number;
    }
    const std::pair<const char*, const char*> refused[] = {
        {"2147483648", "Number out of range."},
        {"-2147483649", "Number out of range."},
        {"99999999999999999999999999999999999999", "Number out of range."},
        {"01", "Number must be an integer."},
        {"-01", "Number must be an integer."},
        {"1.0", "Number must be an integer."},
        {"1e3", "Number must be an integer."},
        {"1E3", "Number must be an integer."},
        {"0.5", "Number must be an integer."},
        {"-", "Malformed number."},
        {"-x", "Malformed number."},
        {"+1", "Unsupported JSON value."},
        {"1x", "Unexpected JSON syntax."},
    };
    for (const auto& [number, message] : refused) {
        const auto failure = failureOf([&, &number = number] { parse(std::string("{\"n\":") + number + "}"); });
        EXPECT_EQ(failure.kind, SecureChannelV1ErrorKind::malformed) << number;
        EXPECT_EQ(failure.message, message) << number;
    }
    EXPECT_EQ(failureOf([] { parse("{\"n\":-"); }).message, "Malformed number.");
}

TEST(SecureChannelStrictJSON, DecodesEscapesAndSurrogatePairs) {
    const auto object = parse(R"({"s":"\"\\\/\b\f\n\r\t\u0041\u00e9\u20AC\ud83d\ude00\u0000"})");
    EXPECT_EQ(std::get<std::string>(object.at("s")),
              std::string("\"\\/\b\f\n\r\tA\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80") + std::string(1, '\0'));
    // Raw multi-byte text and DEL pass unchanged.
    EXPECT_EQ(std::get<std::string>(parse("{\"s\":\"\xC3\xA9\x7F\"}").at("s")), "\xC3\xA9\x7F");
}

TEST(SecureChannelStrictJSON, RefusesEachFaultWithItsOwnMessage) {
    const std::pair<std::string, const char*> cases[] = {
        {"", "Unexpected JSON syntax."},
        {"   ", "Unexpected JSON syntax."},
        {"\f{}", "Unexpected JSON syntax."},
        {"[]", "Unexpected JSON syntax."},
        {"\xEF\xBB\xBF{}", "Unexpected JSON syntax."},
        {"{\"a\":\"1\",}", "Unexpected JSON syntax."},
        {"{\"a\":[\"x\",]}", "Unexpected JSON syntax."},
        {"{\"a\":[1]}", "Unexpected JSON syntax."},
        {"{\"a\":[[\"x\"]]}", "Unexpected JSON syntax."},
        {"{a:\"1\"}", "Unexpected JSON syntax."},
        {"{\"a\" \"1\"}", "Unexpected JSON syntax."},
        {"{\"a\":\"1\" \"b\":\"2\"}", "Unexpected JSON syntax."},
        {"{\"a\":[\"x\" \"y\"]}", "Unexpected JSON syntax."},
        {"{\"a\":[", "Unexpected JSON syntax."},
        {"{", "Unexpected JSON syntax."},
        {"{\"a\":\"1\"", "Unterminated JSON object."},
        {"{\"a\":[\"x\"", "Unterminated JSON array."},
        {"{\"a\":", "Missing JSON value."},
        {"{\"a\":true}", "Unsupported JSON value."},
        {"{\"a\":false}", "Unsupported JSON value."},
        {"{\"a\":null}", "Unsupported JSON value."},
        {"{\"a\":{}}", "Unsupported JSON value."},
        {"{\"a\":\"1\",\"a\":\"2\"}", "Duplicate field 'a'."},
        {"{\"a\":\"1\",\"\\u0061\":[]}", "Duplicate field 'a'."},
        {"{\"a\":\"x", "Unterminated JSON string."},
        {"{\"a\":\"x\ty\"}", "Control character in JSON string."},
        {std::string("{\"a\":\"x") + '\0' + "\"}", "Control character in JSON string."},
        {"{\"a\":\"x\\", "Unterminated escape."},
        {"{\"a\":\"\\x\"}", "Invalid escape sequence."},
        {"{\"a\":\"\\U0041\"}", "Invalid escape sequence."},
        {"{\"a\":\"\\u00\"}", "Invalid \\u escape."},
        {"{\"a\":\"\\u00", "Truncated \\u escape."},
        {"{\"a\":\"\\u00g0\"}", "Invalid \\u escape."},
        {"{\"a\":\"\\ude00\"}", "Unpaired surrogate."},
        {"{\"a\":\"\\ud83d\"}", "Unpaired surrogate."},
        {"{\"a\":\"\\ud83dx\"}", "Unpaired surrogate."},
        {"{\"a\":\"\\ud83d\\u0041\"}", "Unpaired surrogate."},
        {"{\"a\":\"\\ud83d\\ud83d\"}", "Unpaired surrogate."},
        {"{\"a\":\"\\ud83d\\n\"}", "Unpaired surrogate."},
        {"{\"a\":\"\\ud83d", "Unpaired surrogate."},
        {"{}x", "Unexpected data after the JSON object."},
        {"{}\f", "Unexpected data after the JSON object."},
        {"{}{}", "Unexpected data after the JSON object."},
        {"{} \xC2\xA0", "Unexpected data after the JSON object."},
        // Raw bytes that are not UTF-8 never become a string.
        {"{\"a\":\"\xC0\x80\"}", "The message is not valid UTF-8."},
        {"{\"a\":\"\xED\xA0\x80\"}", "The message is not valid UTF-8."},
        {"{\"a\":\"\xC3\\u0041\"}", "The message is not valid UTF-8."},
    };
    for (const auto& [text, message] : cases) {
        const auto failure = failureOf([&, &text = text] { parse(text); });
        EXPECT_EQ(failure.kind, SecureChannelV1ErrorKind::malformed) << text;
        EXPECT_EQ(failure.message, message) << text;
    }
}

} // namespace
} // namespace secure_channel_strict_json_tests
