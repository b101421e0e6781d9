#include "Platform/Json/Json.hpp"

#include "Platform/Text/Unicode.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>
#include <vector>

namespace quandrel::platform {

namespace {

std::string writeDescription(JsonWriteError::Case c) {
    switch (c) {
    case JsonWriteError::Case::nonFiniteNumber:
        return "JSON cannot hold a non-finite number.";
    case JsonWriteError::Case::invalidUtf8:
        return "JSON text must be valid UTF-8.";
    }
    return {};
}

} // namespace

// A quoted string as the library's own writer gives it (UTF-8 kept, control
// characters escaped, "\u" in lower-case hex), written in place.
void appendJsonString(std::string& out, std::string_view text, bool escapeSlash) {
    static constexpr char hex[] = "0123456789abcdef";
    if (!isValidUtf8(text)) {
        throw JsonWriteError::invalidUtf8();
    }
    out += '"';
    // Runs of bytes written as they are go in one append.
    std::size_t plainFrom = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const auto c = static_cast<unsigned char>(text[at]);
        if (c >= 0x20 && c != '"' && c != '\\' && c != '/') {
            continue; // UTF-8 beyond ASCII is kept as it is
        }
        out.append(text.data() + plainFrom, at - plainFrom);
        plainFrom = at + 1;
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '/':
            out += escapeSlash ? "\\/" : "/";
            break;
        default:
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
    }
    out.append(text.data() + plainFrom, text.size() - plainFrom);
    out += '"';
}

namespace {

template <class Integer> void writeInteger(std::string& out, Integer value) {
    char digits[24];
    const auto end = std::to_chars(std::begin(digits), std::end(digits), value).ptr;
    out.append(digits, end);
}

} // namespace

void appendJsonInteger(std::string& out, std::int64_t value) {
    writeInteger(out, value);
}

namespace {

void newline(std::string& out, int depth) {
    out += '\n';
    out.append(static_cast<std::size_t>(depth) * 2, ' ');
}

template <class J> void writeValue(std::string& out, const J& value, const JsonWriteOptions& o, int depth) {
    switch (value.type()) {
    case nlohmann::json::value_t::object: {
        if (value.empty()) {
            out += "{}";
            return;
        }
        std::vector<std::pair<const std::string*, const J*>> members;
        members.reserve(value.size());
        for (auto it = value.begin(); it != value.end(); ++it) {
            members.emplace_back(&it.key(), &it.value());
        }
        if (o.sortKeys) {
            std::stable_sort(members.begin(), members.end(),
                             [](const auto& a, const auto& b) { return *a.first < *b.first; });
        }
        out += '{';
        bool first = true;
        for (const auto& [key, member] : members) {
            if (!first) {
                out += ',';
            }
            first = false;
            if (o.pretty) {
                newline(out, depth + 1);
            }
            appendJsonString(out, *key, o.escapeSlash);
            out += o.pretty ? " : " : ":";
            writeValue(out, *member, o, depth + 1);
        }
        if (o.pretty) {
            newline(out, depth);
        }
        out += '}';
        return;
    }
    case nlohmann::json::value_t::array: {
        if (value.empty()) {
            out += "[]";
            return;
        }
        out += '[';
        bool first = true;
        for (const auto& element : value) {
            if (!first) {
                out += ',';
            }
            first = false;
            if (o.pretty) {
                newline(out, depth + 1);
            }
            writeValue(out, element, o, depth + 1);
        }
        if (o.pretty) {
            newline(out, depth);
        }
        out += ']';
        return;
    }
    case nlohmann::json::value_t::string:
        appendJsonString(out, value.template get_ref<const std::string&>(), o.escapeSlash);
        return;
    case nlohmann::json::value_t::number_float:
        if (!std::isfinite(value.template get<double>())) {
            throw JsonWriteError::nonFiniteNumber();
        }
        out += value.dump();
        return;
    case nlohmann::json::value_t::number_integer:
        writeInteger(out, value.template get<std::int64_t>());
        return;
    case nlohmann::json::value_t::number_unsigned:
        writeInteger(out, value.template get<std::uint64_t>());
        return;
    case nlohmann::json::value_t::boolean:
        out += value.template get<bool>() ? "true" : "false";
        return;
    case nlohmann::json::value_t::null:
        out += "null";
        return;
    default:
        out += value.dump();
        return;
    }
}

std::string readDescription(JsonReadError::Case c, const std::string& key, const std::string& detail) {
    switch (c) {
    case JsonReadError::Case::invalidJson:
        return "The data is not valid JSON: " + key;
    case JsonReadError::Case::notAnObject:
        return "The JSON value is not an object.";
    case JsonReadError::Case::duplicateKey:
        return "The JSON object repeats the key \"" + key + "\".";
    case JsonReadError::Case::missingKey:
        return "The JSON object has no value for the key \"" + key + "\".";
    case JsonReadError::Case::typeMismatch:
        return "The value for the key \"" + key + "\" is not of type " + detail + ".";
    case JsonReadError::Case::outOfRange:
        return "The value for the key \"" + key + "\" is out of range.";
    case JsonReadError::Case::unknownValue:
        return "The value for the key \"" + key + "\" is not a word of " + detail + ".";
    case JsonReadError::Case::valueNotFound:
        return "The value for the key \"" + key + "\" is null.";
    case JsonReadError::Case::documentTooLarge:
        return "The document is " + key + " bytes long; at most " + detail + " bytes are read.";
    }
    return {};
}

// Thrown from the reader: stops a deeply nested text at its first level too many,
// before the rest of it costs anything.
struct NestingTooDeep {};

// Builds the value as the library's own reader does, and notes the first key that an
// object repeats; the parser's own errors are thrown as it finds them.
class StrictDomBuilder {
public:
    explicit StrictDomBuilder(Json& root) : root_(root) {}

    bool null() {
        place(nullptr);
        return true;
    }
    bool boolean(bool value) {
        place(value);
        return true;
    }
    bool number_integer(Json::number_integer_t value) {
        place(value);
        return true;
    }
    bool number_unsigned(Json::number_unsigned_t value) {
        place(value);
        return true;
    }
    bool number_float(Json::number_float_t value, const Json::string_t&) {
        place(value);
        return true;
    }
    bool string(Json::string_t& value) {
        place(std::move(value));
        return true;
    }
    bool binary(Json::binary_t& value) {
        place(Json::binary(std::move(value)));
        return true;
    }

    bool start_object(std::size_t) {
        enter();
        stack_.push_back(place(Json::value_t::object));
        return true;
    }
    bool key(Json::string_t& name) {
        auto& members = *stack_.back()->get_ptr<Json::object_t*>();
        auto [it, inserted] = members.emplace(name, nullptr);
        if (!inserted && !duplicate_) {
            duplicate_ = name;
        }
        member_ = &it->second;
        return true;
    }
    bool end_object() {
        stack_.pop_back();
        return true;
    }
    bool start_array(std::size_t) {
        enter();
        stack_.push_back(place(Json::value_t::array));
        return true;
    }
    bool end_array() {
        stack_.pop_back();
        return true;
    }
    template <class Exception> bool parse_error(std::size_t, const std::string&, const Exception& error) {
        throw error;
    }

    const std::optional<std::string>& duplicate() const { return duplicate_; }

private:
    void enter() const {
        if (stack_.size() >= maximumJsonNestingDepth) {
            throw NestingTooDeep{};
        }
    }
    // The value's place: the root, the next element of an array, or the member
    // named by the last key.
    template <class Value> Json* place(Value&& value) {
        if (stack_.empty()) {
            root_ = Json(std::forward<Value>(value));
            return &root_;
        }
        if (stack_.back()->is_array()) {
            auto& elements = *stack_.back()->get_ptr<Json::array_t*>();
            elements.emplace_back(std::forward<Value>(value));
            return &elements.back();
        }
        *member_ = Json(std::forward<Value>(value));
        return member_;
    }

    Json& root_;
    std::vector<Json*> stack_;
    Json* member_ = nullptr;
    std::optional<std::string> duplicate_;
};

Json parseStrict(std::string_view text) {
    Json value;
    StrictDomBuilder builder(value);
    try {
        Json::sax_parse(text.begin(), text.end(), &builder, nlohmann::detail::input_format_t::json, true,
                        false);
    } catch (const nlohmann::json::exception& e) {
        throw JsonReadError::invalidJson(e.what());
    } catch (const NestingTooDeep&) {
        throw JsonReadError::invalidJson("The value is nested more than " +
                                         std::to_string(maximumJsonNestingDepth) + " levels deep.");
    }
    if (builder.duplicate()) {
        throw JsonReadError::duplicateKey(*builder.duplicate());
    }
    return value;
}

} // namespace

JsonWriteError::JsonWriteError(Case c) : Error(writeDescription(c)), kind(c) {}

std::string writeJson(const Json& value, JsonWriteOptions options) {
    std::string out;
    writeValue(out, value, options, 0);
    return out;
}

std::string writeJson(const nlohmann::json& value, JsonWriteOptions options) {
    std::string out;
    writeValue(out, value, options, 0);
    return out;
}

JsonReadError::JsonReadError(Case c, std::string k, std::string d, std::string description)
    : Error(std::move(description)), kind(c), key(std::move(k)), detail(std::move(d)) {}

JsonReadError JsonReadError::invalidJson(std::string message) {
    return JsonReadError(Case::invalidJson, message, "", readDescription(Case::invalidJson, message, ""));
}
JsonReadError JsonReadError::notAnObject() {
    return JsonReadError(Case::notAnObject, "", "", readDescription(Case::notAnObject, "", ""));
}
JsonReadError JsonReadError::duplicateKey(std::string key) {
    auto d = readDescription(Case::duplicateKey, key, "");
    return JsonReadError(Case::duplicateKey, std::move(key), "", std::move(d));
}
JsonReadError JsonReadError::missingKey(std::string key) {
    auto d = readDescription(Case::missingKey, key, "");
    return JsonReadError(Case::missingKey, std::move(key), "", std::move(d));
}
JsonReadError JsonReadError::typeMismatch(std::string key, std::string expected) {
    auto d = readDescription(Case::typeMismatch, key, expected);
    return JsonReadError(Case::typeMismatch, std::move(key), std::move(expected), std::move(d));
}
JsonReadError JsonReadError::outOfRange(std::string key) {
    auto d = readDescription(Case::outOfRange, key, "");
    return JsonReadError(Case::outOfRange, std::move(key), "", std::move(d));
}

JsonReadError JsonReadError::unknownValue(std::string key, std::string enumeration) {
    auto d = readDescription(Case::unknownValue, key, enumeration);
    return JsonReadError(Case::unknownValue, std::move(key), std::move(enumeration), std::move(d));
}

JsonReadError JsonReadError::valueNotFound(std::string key) {
    auto d = readDescription(Case::valueNotFound, key, "");
    return JsonReadError(Case::valueNotFound, std::move(key), "", std::move(d));
}

JsonReadError JsonReadError::documentTooLarge(std::uint64_t size, std::uint64_t limit) {
    auto key = std::to_string(size);
    auto detail = std::to_string(limit);
    auto d = readDescription(Case::documentTooLarge, key, detail);
    return JsonReadError(Case::documentTooLarge, std::move(key), std::move(detail), std::move(d));
}

JsonReadError JsonReadError::inside(std::string_view path) const {
    if (kind == Case::invalidJson || kind == Case::duplicateKey || kind == Case::documentTooLarge) {
        return *this; // about the whole text, not one value
    }
    if (kind == Case::notAnObject) {
        return typeMismatch(std::string(path), "object");
    }
    std::string nested(path);
    if (!key.empty()) {
        nested += key.front() == '[' ? "" : ".";
        nested += key;
    }
    return JsonReadError(kind, nested, detail, readDescription(kind, nested, detail));
}

Json parseJsonValue(std::string_view text) { return parseStrict(text); }

Json parseJsonObject(std::string_view text) {
    Json value = parseStrict(text);
    if (!value.is_object()) {
        throw JsonReadError::notAnObject();
    }
    return value;
}

JsonObjectReader::JsonObjectReader(const Json& object, JsonRequiredNull requiredNull)
    : object_(object), requiredNull_(requiredNull) {
    if (!object_.is_object()) {
        throw JsonReadError::notAnObject();
    }
}

const Json* JsonObjectReader::find(std::string_view key) const {
    auto it = object_.find(key);
    if (it == object_.end() || it->is_null()) {
        return nullptr;
    }
    return &*it;
}

bool JsonObjectReader::has(std::string_view key) const { return find(key) != nullptr; }

const Json& JsonObjectReader::requiredValue(std::string_view key) const {
    auto it = object_.find(key);
    if (it == object_.end()) {
        throw JsonReadError::missingKey(std::string(key));
    }
    if (it->is_null()) {
        throw requiredNull_ == JsonRequiredNull::valueNotFound
            ? JsonReadError::valueNotFound(std::string(key))
            : JsonReadError::missingKey(std::string(key));
    }
    return *it;
}

std::string JsonObjectReader::requiredString(std::string_view key) const {
    const Json& v = requiredValue(key);
    if (!v.is_string()) {
        throw JsonReadError::typeMismatch(std::string(key), "string");
    }
    return v.get<std::string>();
}

std::optional<std::string> JsonObjectReader::optionalString(std::string_view key) const {
    if (!has(key)) {
        return std::nullopt;
    }
    return requiredString(key);
}

bool JsonObjectReader::requiredBool(std::string_view key) const {
    const Json& v = requiredValue(key);
    if (!v.is_boolean()) {
        throw JsonReadError::typeMismatch(std::string(key), "boolean");
    }
    return v.get<bool>();
}

std::optional<bool> JsonObjectReader::optionalBool(std::string_view key) const {
    if (!has(key)) {
        return std::nullopt;
    }
    return requiredBool(key);
}

double JsonObjectReader::requiredDouble(std::string_view key) const {
    const Json& v = requiredValue(key);
    if (!v.is_number()) {
        throw JsonReadError::typeMismatch(std::string(key), "number");
    }
    return v.get<double>();
}

std::optional<double> JsonObjectReader::optionalDouble(std::string_view key) const {
    if (!has(key)) {
        return std::nullopt;
    }
    return requiredDouble(key);
}

const Json& JsonObjectReader::requiredObject(std::string_view key) const {
    const Json& v = requiredValue(key);
    if (!v.is_object()) {
        throw JsonReadError::typeMismatch(std::string(key), "object");
    }
    return v;
}

const Json* JsonObjectReader::optionalObject(std::string_view key) const {
    if (!has(key)) {
        return nullptr;
    }
    return &requiredObject(key);
}

const Json& JsonObjectReader::requiredArray(std::string_view key) const {
    const Json& v = requiredValue(key);
    if (!v.is_array()) {
        throw JsonReadError::typeMismatch(std::string(key), "array");
    }
    return v;
}

const Json* JsonObjectReader::optionalArray(std::string_view key) const {
    if (!has(key)) {
        return nullptr;
    }
    return &requiredArray(key);
}

std::vector<std::string> JsonObjectReader::requiredStringArray(std::string_view key) const {
    const Json& array = requiredArray(key);
    std::vector<std::string> out;
    out.reserve(array.size());
    for (const auto& element : array) {
        if (!element.is_string()) {
            throw JsonReadError::typeMismatch(std::string(key), "array of strings");
        }
        out.push_back(element.get<std::string>());
    }
    return out;
}

std::optional<std::vector<std::string>> JsonObjectReader::optionalStringArray(std::string_view key) const {
    if (!has(key)) {
        return std::nullopt;
    }
    return requiredStringArray(key);
}

} // namespace quandrel::platform
