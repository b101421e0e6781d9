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
