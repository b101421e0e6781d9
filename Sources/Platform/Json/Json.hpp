#pragma once

#include "Platform/Core/Error.hpp"
#include "Platform/Json/JsonFwd.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quandrel::platform {

// How a JSON value is written. The named styles are the ones the system uses.
struct JsonWriteOptions {
    bool sortKeys = false;
    bool pretty = false;      // two-space indent, "key" : value
    bool escapeSlash = false; // "/" as "\/"

    // Compact, declaration order, "/" as "\/": what the peers' default encoder writes.
    static constexpr JsonWriteOptions wire() { return {false, false, true}; }
    // Compact, sorted keys, "/" unescaped: one diagnostic row.
    static constexpr JsonWriteOptions log() { return {true, false, false}; }
    // Pretty, sorted keys, "/" as "\/": manifests and stored records.
    static constexpr JsonWriteOptions manifest() { return {true, true, true}; }
    // Pretty, sorted keys, "/" unescaped.
    static constexpr JsonWriteOptions prettySortedUnescaped() { return {true, true, false}; }
};

class JsonWriteError : public Error {
public:
    enum class Case { nonFiniteNumber, invalidUtf8 };
    Case kind;

    static JsonWriteError nonFiniteNumber() { return JsonWriteError(Case::nonFiniteNumber); }
    static JsonWriteError invalidUtf8() { return JsonWriteError(Case::invalidUtf8); }
    bool operator==(const JsonWriteError& other) const { return kind == other.kind; }

private:
    explicit JsonWriteError(Case c);
};

// Writes a value; refuses NaN and infinities and text that is not UTF-8.
std::string writeJson(const Json& value, JsonWriteOptions options = JsonWriteOptions::wire());
std::string writeJson(const nlohmann::json& value, JsonWriteOptions options = JsonWriteOptions::wire());
// Appends one string as writeJson writes it (quoted, escaped, "/" as "\/" when
// asked); refuses text that is not UTF-8.
void appendJsonString(std::string& out, std::string_view text, bool escapeSlash);
// Appends one integer as writeJson writes it.
void appendJsonInteger(std::string& out, std::int64_t value);

class JsonReadError : public Error {
public:
    enum class Case {
        invalidJson,
        notAnObject,
        duplicateKey,
        missingKey,
        typeMismatch,
        outOfRange,
        unknownValue,
        valueNotFound,    // a required key holding null, where a reader tells it apart
        documentTooLarge, // refused by its size before parsing
    };
    Case kind;
    std::string key;    // the key concerned, or the parser's message for invalidJson
    std::string detail; // expected type for typeMismatch, enumeration for unknownValue

    static JsonReadError invalidJson(std::string message);
    static JsonReadError notAnObject();
    static JsonReadError duplicateKey(std::string key);
    static JsonReadError missingKey(std::string key);
    static JsonReadError typeMismatch(std::string key, std::string expected);
    static JsonReadError outOfRange(std::string key);
    // Text that is no word of the named enumeration.
    static JsonReadError unknownValue(std::string key, std::string enumeration);
    static JsonReadError valueNotFound(std::string key);
    // Key: the document's size in bytes; detail: the most a reader takes.
    static JsonReadError documentTooLarge(std::uint64_t size, std::uint64_t limit);
    // The same error for a value nested under `path` ("items[1]", "manual_fallback").
    JsonReadError inside(std::string_view path) const;
    bool operator==(const JsonReadError& other) const {
        return kind == other.kind && key == other.key && detail == other.detail;
    }

private:
    JsonReadError(Case c, std::string key, std::string detail, std::string description);
};

// Objects and arrays nested deeper than this are refused by both readers below:
// no frame of ours comes near it, and a deeply nested text costs far more to
// parse than a flat one of the same size.
inline constexpr std::size_t maximumJsonNestingDepth = 32;

// Parses text that must be one JSON object; refuses duplicate keys at any depth,
// bare scalars, trailing garbage and nesting beyond maximumJsonNestingDepth.
Json parseJsonObject(std::string_view text);
// Parses any JSON value with the same duplicate-key rule.
Json parseJsonValue(std::string_view text);

// What a required key holding null is: absent (missingKey, the wire rule) or a
// failure of its own (valueNotFound), for documents whose readers tell the two apart.
enum class JsonRequiredNull { missingKey, valueNotFound };

// Typed access to one object with the wire rules: a required key is present,
// non-null and of its type; an optional key that is absent or null is absent;
// integers must be integral and in range (1.5 is not an integer, -1 is not unsigned).
class JsonObjectReader {
public:
    explicit JsonObjectReader(const Json& object,
                              JsonRequiredNull requiredNull = JsonRequiredNull::missingKey); // throws notAnObject

    bool has(std::string_view key) const; // present and not null
    const Json* find(std::string_view key) const; // present and not null, else nullptr

    std::string requiredString(std::string_view key) const;
    std::optional<std::string> optionalString(std::string_view key) const;
    bool requiredBool(std::string_view key) const;
    std::optional<bool> optionalBool(std::string_view key) const;
    double requiredDouble(std::string_view key) const;
    std::optional<double> optionalDouble(std::string_view key) const;
    const Json& requiredObject(std::string_view key) const;
    const Json* optionalObject(std::string_view key) const;
    const Json& requiredArray(std::string_view key) const;
    const Json* optionalArray(std::string_view key) const;
    std::vector<std::string> requiredStringArray(std::string_view key) const;
    std::optional<std::vector<std::string>> optionalStringArray(std::string_view key) const;

    // An enumeration with text values, read by its exact word.
    template <class E>
    E requiredEnum(std::string_view key, std::optional<E> (*parse)(std::string_view),
                   std::string_view name) const {
        const Json& v = requiredValue(key);
        if (!v.is_string()) {
            throw JsonReadError::typeMismatch(std::string(key), "string");
        }
        if (auto value = parse(v.get_ref<const std::string&>())) {
            return *value;
        }
        throw JsonReadError::unknownValue(std::string(key), std::string(name));
    }
    template <class E>
    std::optional<E> optionalEnum(std::string_view key, std::optional<E> (*parse)(std::string_view),
                                  std::string_view name) const {
        if (!has(key)) {
            return std::nullopt;
        }
        return requiredEnum(key, parse, name);
    }

    template <class Int> Int required(std::string_view key) const {
        return integerOf<Int>(key, requiredValue(key));
    }
    template <class Int> std::optional<Int> optional(std::string_view key) const {
        const Json* v = find(key);
        if (v == nullptr) {
            return std::nullopt;
        }
        return integerOf<Int>(key, *v);
    }

    const Json& object() const { return object_; }

private:
    const Json& requiredValue(std::string_view key) const;

    template <class Int> static Int integerOf(std::string_view key, const Json& v) {
        static_assert(std::is_integral_v<Int> && !std::is_same_v<Int, bool>);
        if (v.is_number_unsigned()) {
            const auto u = v.get<std::uint64_t>();
            if (u > static_cast<std::uint64_t>(std::numeric_limits<Int>::max())) {
                throw JsonReadError::outOfRange(std::string(key));
            }
            return static_cast<Int>(u);
        }
        if (v.is_number_integer()) {
            const auto i = v.get<std::int64_t>();
            if constexpr (std::is_unsigned_v<Int>) {
                if (i < 0 || static_cast<std::uint64_t>(i) > std::numeric_limits<Int>::max()) {
                    throw JsonReadError::outOfRange(std::string(key));
                }
            } else {
                if (i < static_cast<std::int64_t>(std::numeric_limits<Int>::min()) ||
                    i > static_cast<std::int64_t>(std::numeric_limits<Int>::max())) {
                    throw JsonReadError::outOfRange(std::string(key));
                }
            }
            return static_cast<Int>(i);
        }
        if (v.is_number_float()) {
            const double d = v.get<double>();
            // A float is an integer only when it has no fractional part and fits.
            if (!std::isfinite(d) || d != std::trunc(d)) {
                throw JsonReadError::typeMismatch(std::string(key), "integer");
            }
            if (d < static_cast<double>(std::numeric_limits<Int>::min()) ||
                d >= static_cast<double>(std::numeric_limits<Int>::max()) + 1.0) {
                throw JsonReadError::outOfRange(std::string(key));
            }
            return static_cast<Int>(d);
        }
        throw JsonReadError::typeMismatch(std::string(key), "integer");
    }

    const Json& object_;
    JsonRequiredNull requiredNull_;
};

} // namespace quandrel::platform
