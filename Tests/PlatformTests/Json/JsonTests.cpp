#include "Platform/Json/Json.hpp"

#include <cmath>
#include <gtest/gtest.h>

namespace json_tests {
namespace {

using namespace quandrel::platform;

TEST(JsonWrite, StylesDifferInOrderEscapingAndLayout) {
    Json value;
    value["z"] = "a/b";
    value["a"] = Json::object({{"y", 1}, {"b", "é"}});
    EXPECT_EQ(writeJson(value, JsonWriteOptions::wire()), R"({"z":"a\/b","a":{"y":1,"b":"é"}})");
    EXPECT_EQ(writeJson(value, JsonWriteOptions::log()), R"({"a":{"b":"é","y":1},"z":"a/b"})");
    EXPECT_EQ(writeJson(value, JsonWriteOptions::manifest()),
              "{\n  \"a\" : {\n    \"b\" : \"é\",\n    \"y\" : 1\n  },\n  \"z\" : \"a\\/b\"\n}");
    EXPECT_EQ(writeJson(Json::object(), JsonWriteOptions::log()), "{}");
}

TEST(JsonWrite, RefusesNonFiniteNumbersAndInvalidUtf8) {
    EXPECT_THROW(writeJson(Json{{"x", std::nan("")}}), JsonWriteError);
    EXPECT_THROW(writeJson(Json{{"x", INFINITY}}), JsonWriteError);
    EXPECT_THROW(writeJson(Json{{"x", std::string("\xff")}}), JsonWriteError);
}

// The writer's strings are the library's own, with "/" as the style asks.
TEST(JsonWrite, StringsAreWrittenAsTheLibraryWritesThem) {
    const std::vector<std::string> texts = {"",
                                            "plain",
                                            "quote \" and \\ back",
                                            "\b\f\n\r\t",
                                            std::string("\x00\x01\x1f\x7f", 4),
                                            "a/b//",
                                            "é ß € 𝄞",
                                            "\xdf\xbf",
                                            "\xe0\xa0\x80",
                                            "\xed\x9f\xbf",
                                            "\xee\x80\x80",
                                            "\xf0\x90\x80\x80",
                                            "\xf4\x8f\xbf\xbf"};
    for (const auto& text : texts) {
        const auto own = Json(text).dump(-1, ' ', false, Json::error_handler_t::strict);
        std::string slashed;
        for (const char c : own) {
            slashed += c == '/' ? std::string("\\/") : std::string(1, c);
        }
        EXPECT_EQ(writeJson(Json::array({text}), JsonWriteOptions::log()), "[" + own + "]") << own;
        EXPECT_EQ(writeJson(Json{{text, text}}, JsonWriteOptions::wire()),
                  "{" + slashed + ":" + slashed + "}");
    }
    // Overlong forms, surrogates, past U+10FFFF, stray and cut-short sequences.
    for (const std::string bad :
         {"\xc0\x80", "\xc1\xbf", "\xe0\x9f\xbf", "\xed\xa0\x80", "\xf0\x8f\xbf\xbf", "\xf4\x90\x80\x80",
          "\xf5\x80\x80\x80", "\x80", "a\xbf", "\xe2\x82", "\xf0\x90\x80", "\xc3("}) {
        EXPECT_THROW((void)Json(bad).dump(-1, ' ', false, Json::error_handler_t::strict),
                     nlohmann::json::type_error);
        EXPECT_THROW(writeJson(Json::array({bad})), JsonWriteError);
        EXPECT_THROW(writeJson(Json{{bad, 1}}), JsonWriteError);
    }
    EXPECT_EQ(writeJson(Json::array({0, -1, 1.5, INT64_MIN, UINT64_MAX, true, false, nullptr})),
              "[0,-1,1.5,-9223372036854775808,18446744073709551615,true,false,null]");
}

// The reader builds what the library's own reader builds, and fails with its words.
TEST(JsonRead, ValuesAndErrorsAreTheLibrarysOwn) {
    for (const std::string text :
         {"{}", "[]", "5", "-0", "-1.25e-3", "18446744073709551615", "-9223372036854775809", "\"x\\u00e9\"",
          R"({"a":[1,{"b":null,"c":[true,false]}],"d":"\ud834\udd1e"})",
          R"({"z":1,"a":2,"m":{"y":[],"x":{}}})", " \n{\"a\" : 1 }\t"}) {
        const Json value = parseJsonValue(text);
        const Json own = Json::parse(text);
        EXPECT_EQ(value, own) << text;
        EXPECT_EQ(value.dump(), own.dump()) << text; // members in the text's order
    }
    for (const std::string text : {"", "{", "{\"a\":}", "[1,]", "{\"a\":1} x", "nul", "\"\\x\"", "01",
                                   "\"\xff\"", "{\"a\":1,}", "/* c */ 1", "1e400"}) {
        std::string own;
        try {
            const Json parsed = Json::parse(text);
            ADD_FAILURE() << parsed.dump();
        } catch (const nlohmann::json::exception& e) {
            own = e.what();
        }
        ASSERT_FALSE(own.empty()) << text;
        try {
            (void)parseJsonValue(text);
            ADD_FAILURE() << text;
        } catch (const JsonReadError& e) {
            EXPECT_EQ(e, JsonReadError::invalidJson(own)) << text;
        }
    }
    // A repeated key is named, the first one met; the syntax error after it comes first.
    try {
        (void)parseJsonValue(R"([{"k":1,"j":[{"q":1,"q":2}],"k":3}])");
        FAIL();
    } catch (const JsonReadError& e) {
        EXPECT_EQ(e, JsonReadError::duplicateKey("q"));
    }
    EXPECT_THROW(
        try { (void)parseJsonValue(R"({"k":1,"k":2,)"); } catch (const JsonReadError& e) {
            EXPECT_EQ(e.kind, JsonReadError::Case::invalidJson);
            throw;
        },
        JsonReadError);
}

TEST(JsonRead, StrictObjectRules) {
    EXPECT_THROW(parseJsonObject("5"), JsonReadError);
    EXPECT_THROW(parseJsonObject("[]"), JsonReadError);
    EXPECT_THROW(parseJsonObject("{\"a\":1} x"), JsonReadError);
    try {
        parseJsonObject(R"({"a":{"k":1,"k":2}})");
        FAIL();
    } catch (const JsonReadError& e) {
        EXPECT_EQ(e, JsonReadError::duplicateKey("k"));
    }
    EXPECT_NO_THROW(parseJsonObject(R"({"a":{"k":1},"b":{"k":2}})"));
}

TEST(JsonRead, TypedAccessFollowsWireRules) {
    const Json object = parseJsonObject(R"({"i":3,"f":1.5,"whole":2.0,"neg":-1,"big":4294967296,"n":null,"s":"x"})");
    JsonObjectReader r(object);
    EXPECT_EQ(r.required<std::int32_t>("i"), 3);
    EXPECT_EQ(r.required<std::int64_t>("whole"), 2);
    EXPECT_EQ(r.required<std::int32_t>("neg"), -1);
    EXPECT_EQ(r.optional<std::int32_t>("n"), std::nullopt);
    EXPECT_EQ(r.optional<std::int32_t>("missing"), std::nullopt);
    EXPECT_EQ(r.optionalString("n"), std::nullopt);
    EXPECT_THROW(r.required<std::int64_t>("f"), JsonReadError);
    EXPECT_THROW(r.required<std::uint32_t>("neg"), JsonReadError);
    EXPECT_THROW(r.required<std::uint32_t>("big"), JsonReadError);
    EXPECT_THROW(r.required<std::int64_t>("s"), JsonReadError);
    EXPECT_THROW(r.requiredString("n"), JsonReadError);
    EXPECT_THROW(r.requiredString("i"), JsonReadError);
}

TEST(JsonRead, RefusesNestingBeyondTheLimitAtAnyPlace) {
    const auto nested = [](std::size_t depth, char open, char close) {
        return std::string(depth, open) + std::string(depth, close);
    };
    EXPECT_NO_THROW(parseJsonValue(nested(maximumJsonNestingDepth, '[', ']')));
    EXPECT_THROW(parseJsonValue(nested(maximumJsonNestingDepth + 1, '[', ']')), JsonReadError);
    // Objects and arrays count alike, wherever the deep part sits.
    std::string mixed = R"({"type":"x","a":)";
    for (std::size_t i = 1; i < maximumJsonNestingDepth; ++i) {
        mixed += i % 2 ? "[" : R"({"k":)";
    }
    std::string closing;
    for (std::size_t i = maximumJsonNestingDepth - 1; i >= 1; --i) {
        closing += i % 2 ? "]" : "}";
    }
    EXPECT_NO_THROW(parseJsonObject(mixed + "1" + closing + "}"));
    EXPECT_THROW(parseJsonObject(mixed + "[1]" + closing + "}"), JsonReadError);
    // An attacker's 800 KB of brackets is refused, not built.
    EXPECT_THROW(parseJsonObject(R"({"type":"x","a":)" + nested(400'000, '[', ']') + "}"), JsonReadError);
}

} // namespace
} // namespace json_tests
