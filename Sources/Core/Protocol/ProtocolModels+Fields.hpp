#pragma once

// The one reading and writing rule of the JSON message records, driven by a
// table of fields per record:
// - a required field is always written; when read it must be present, non-null
//   and of its JSON type (integers integral and in range, booleans true/false,
//   enumerations one of their words);
// - an optional field (std::optional) is written only when present; a missing
//   key and null both read as absent;
// - keys a record does not know are ignored; values are never checked here.
// Reading walks the table in order and stops at the first failing key.

#include "Platform/Json/Json.hpp"

#include <cmath>
#include <concepts>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

namespace quandrel::wirefields {

// How an enumeration with text values is named in errors and parsed; its
// words are written through toString (found by argument-dependent lookup).
template <class E> struct EnumText;

template <class Record, class Value> struct Field {
    std::string_view key;
    Value Record::*member;
};

template <class Record, class Value>
constexpr Field<Record, Value> field(std::string_view key, Value Record::*member) {
    return {key, member};
}

// A field of Record whose member may be declared in one of its bases.
template <class Record, class Value, class Owner>
constexpr Field<Record, Value> memberField(std::string_view key, Value Owner::*member) {
    return {key, static_cast<Value Record::*>(member)};
}

// The keys of a file chunk's place in its transfer (FileChunkPlace), in wire order.
template <class Chunk> auto fileChunkPlaceFields() {
    return std::make_tuple(
        memberField<Chunk>("item_index", &Chunk::itemIndex),
        memberField<Chunk>("chunk_index", &Chunk::chunkIndex), memberField<Chunk>("offset", &Chunk::offset),
        memberField<Chunk>("length", &Chunk::length), memberField<Chunk>("total_chunks", &Chunk::totalChunks),
        memberField<Chunk>("sha256", &Chunk::sha256));
}

template <class T>
concept JsonRecord = requires(const T& record, const platform::Json& json) {
    { record.toJson() } -> std::same_as<platform::Json>;
    { T::fromJson(json) } -> std::same_as<T>;
};

template <class T> struct OptionalOf { static constexpr bool value = false; };
template <class T> struct OptionalOf<std::optional<T>> {
    static constexpr bool value = true;
    using type = T;
};

template <class T> struct VectorOf { static constexpr bool value = false; };
template <class T> struct VectorOf<std::vector<T>> {
    static constexpr bool value = true;
    using type = T;
};

template <class T>
concept RecordVector = VectorOf<T>::value && JsonRecord<typename VectorOf<T>::type>;

template <class T> T readRecord(const platform::Json& json, std::string_view path) {
    if (!json.is_object()) {
        throw platform::JsonReadError::typeMismatch(std::string(path), "object");
    }
    try {
        return T::fromJson(json);
    } catch (const platform::JsonReadError& error) {
        throw error.inside(path);
    }
}

// Reads a present, non-null value of the field's type.
template <class T> T readValue(const platform::JsonObjectReader& reader, std::string_view key) {
    if constexpr (std::is_same_v<T, std::string>) {
        return reader.requiredString(key);
    } else if constexpr (std::is_same_v<T, bool>) {
        return reader.requiredBool(key);
    } else if constexpr (std::is_same_v<T, double>) {
        return reader.requiredDouble(key);
    } else if constexpr (std::is_integral_v<T>) {
        return reader.required<T>(key);
    } else if constexpr (std::is_enum_v<T>) {
        return reader.requiredEnum<T>(key, &EnumText<T>::parse, EnumText<T>::name);
    } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
        return reader.requiredStringArray(key);
    } else if constexpr (VectorOf<T>::value) {
        using Element = typename VectorOf<T>::type;
        static_assert(JsonRecord<Element>, "arrays hold text or records");
        const platform::Json& array = reader.requiredArray(key);
        T out;
        out.reserve(array.size());
        std::size_t index = 0;
        for (const auto& element : array) {
            out.push_back(readRecord<Element>(element, std::string(key) + "[" + std::to_string(index) + "]"));
            ++index;
        }
        return out;
    } else {
        static_assert(JsonRecord<T>, "unsupported field type");
        return readRecord<T>(reader.requiredObject(key), key);
    }
}

template <class T> platform::Json writeValue(const T& value) {
    if constexpr (std::is_same_v<T, double>) {
        if (!std::isfinite(value)) {
            throw platform::JsonWriteError::nonFiniteNumber();
        }
        return platform::Json(value);
    } else if constexpr (std::is_enum_v<T>) {
        return platform::Json(std::string(toString(value)));
    } else if constexpr (JsonRecord<T>) {
        return value.toJson();
    } else if constexpr (RecordVector<T>) {
        platform::Json array = platform::Json::array();
        for (const auto& element : value) {
            array.push_back(element.toJson());
        }
        return array;
    } else {
        return platform::Json(value);
    }
}

template <class Record, class Value>
void readField(const platform::JsonObjectReader& reader, Record& record, const Field<Record, Value>& field) {
    if constexpr (OptionalOf<Value>::value) {
        if (reader.has(field.key)) {
            record.*field.member = readValue<typename OptionalOf<Value>::type>(reader, field.key);
        } else {
            record.*field.member = std::nullopt;
        }
    } else {
        record.*field.member = readValue<Value>(reader, field.key);
    }
}

template <class Record, class Value>
void writeField(platform::Json& out, const Record& record, const Field<Record, Value>& field) {
    const Value& value = record.*field.member;
    if constexpr (OptionalOf<Value>::value) {
        if (value) {
            out[std::string(field.key)] = writeValue(*value);
        }
    } else {
        out[std::string(field.key)] = writeValue(value);
    }
}

// Decodes one JSON object by the record's table; fails with JsonReadError.
template <class Record, class... Fields>
Record decodeRecord(const platform::Json& json, const std::tuple<Fields...>& fields) {
    const platform::JsonObjectReader reader(json);
    Record record{};
    std::apply([&](const auto&... each) { (readField(reader, record, each), ...); }, fields);
    return record;
}

// Encodes the record as one JSON object, keys in table order; a non-finite
// number fails with JsonWriteError.
template <class Record, class... Fields>
platform::Json encodeRecord(const Record& record, const std::tuple<Fields...>& fields) {
    platform::Json out = platform::Json::object();
    std::apply([&](const auto&... each) { (writeField(out, record, each), ...); }, fields);
    return out;
}

} // namespace quandrel::wirefields
