#pragma once

// How the harnesses read the documents a Windows host's tooling leaves behind:
// bounded before anything is parsed, strictly typed, and failing with the path of
// keys and list positions down to the first value that does not fit.

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Json/Json.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

namespace quandrel {

// No harness document comes near this; a larger one is refused unread.
inline constexpr std::size_t maximumHarnessDocumentBytes = 1024 * 1024;

// The root object of a document: more than maximumHarnessDocumentBytes is
// documentTooLarge before parsing; then the strict parser's rules (duplicate keys,
// nesting beyond maximumJsonNestingDepth, a top level that is no object).
platform::Json readHarnessDocument(ByteView bytes);

// A harness file that cannot be read whole: not there or not readable, not a
// regular file (a folder, a FIFO, a device), or larger than a document may be.
class HarnessDocumentFileError : public Error {
public:
    enum class Case { unreadable, notARegularFile, tooLarge };

    Case kind = Case::unreadable;
    std::filesystem::path path;
    int code = 0;           // errno, for unreadable
    std::uint64_t size = 0; // bytes found, for tooLarge

    static HarnessDocumentFileError unreadable(std::filesystem::path path, int code);
    static HarnessDocumentFileError notARegularFile(std::filesystem::path path);
    static HarnessDocumentFileError tooLarge(std::filesystem::path path, std::uint64_t size);

    bool operator==(const HarnessDocumentFileError& other) const {
        return kind == other.kind && path == other.path && code == other.code && size == other.size;
    }
    std::int64_t diagnosticCode() const noexcept override { return code; }

private:
    HarnessDocumentFileError(Case kind, std::filesystem::path path, int code, std::uint64_t size);
};

// The whole content of one harness file. Opened without blocking and checked with
// fstat first, so a FIFO, a device, a folder or a huge file fails at once.
Bytes readHarnessDocumentFile(const std::filesystem::path& path);

// Texts of harness records compare as Unicode text: canonically equivalent
// sequences are equal, nothing else is folded.
bool sameHarnessText(const std::string& a, const std::string& b);
bool sameHarnessText(const std::optional<std::string>& a, const std::optional<std::string>& b);
bool sameHarnessText(const std::vector<std::string>& a, const std::vector<std::string>& b);

// One field of a harness record: its key and its member. The member's type says how
// it is read: a text, an optional text, an integer, a boolean, a list of texts, a
// record, an optional record or a list of records.
template <class Record, class Member> struct HarnessField {
    std::string_view key;
    Member Record::*member;
    bool absentIsZero = false; // an integer that may be absent or null: 0
};

template <class Record, class Member>
constexpr HarnessField<Record, Member> harnessField(std::string_view key, Member Record::*member) {
    return {key, member};
}

// An integer field that may be absent or null, read as 0.
template <class Record>
constexpr HarnessField<Record, std::int64_t> harnessIntegerOrZero(std::string_view key,
                                                                  std::int64_t Record::*member) {
    return {key, member, true};
}

// Reads the fields of one record. Required: present, not null (valueNotFound),
// of its JSON type; optional: absent or null is absent, anything else must fit.
// A failure inside a nested record or a list element carries its path
// ("lanes[0].expectedChallenge.hostState").
class HarnessRecordReader {
public:
    explicit HarnessRecordReader(const platform::Json& value); // notAnObject

    std::string text(std::string_view key) const;
    std::optional<std::string> optionalText(std::string_view key) const;
    std::int64_t integer(std::string_view key) const;
    std::int64_t integerOrZero(std::string_view key) const; // absent or null: 0
    bool boolean(std::string_view key) const;
    std::vector<std::string> texts(std::string_view key) const;

    template <class T> T record(std::string_view key) const {
        const platform::Json& value = reader_.requiredObject(key);
        return nested<T>(value, key);
    }

    template <class T> std::optional<T> optionalRecord(std::string_view key) const {
        const platform::Json* value = reader_.optionalObject(key);
        if (value == nullptr) {
            return std::nullopt;
        }
        return nested<T>(*value, key);
    }

    // One field of a record table (harnessField below), read as its member's type says.
    template <class Record, class Member>
    void read(const HarnessField<Record, Member>& field, Record& out) const {
        out.*field.member = value<Member>(field.key, field.absentIsZero);
    }

    template <class T> std::vector<T> records(std::string_view key) const {
        const platform::Json& array = reader_.requiredArray(key);
        std::vector<T> out;
        out.reserve(array.size());
        for (std::size_t i = 0; i < array.size(); ++i) {
            const std::string path = elementPath(key, i);
            if (array[i].is_null()) {
                throw platform::JsonReadError::valueNotFound(path);
            }
            out.push_back(nested<T>(array[i], path));
        }
        return out;
    }

private:
    static std::string elementPath(std::string_view key, std::size_t index);

    template <class T> struct Optional : std::false_type {};
    template <class T> struct Optional<std::optional<T>> : std::true_type {};
    template <class T> struct List : std::false_type {};
    template <class T> struct List<std::vector<T>> : std::true_type {};

    template <class Member> Member value(std::string_view key, bool absentIsZero) const {
        if constexpr (std::is_same_v<Member, std::string>) {
            return text(key);
        } else if constexpr (std::is_same_v<Member, std::optional<std::string>>) {
            return optionalText(key);
        } else if constexpr (std::is_same_v<Member, std::int64_t>) {
            return absentIsZero ? integerOrZero(key) : integer(key);
        } else if constexpr (std::is_same_v<Member, bool>) {
            return boolean(key);
        } else if constexpr (std::is_same_v<Member, std::vector<std::string>>) {
            return texts(key);
        } else if constexpr (Optional<Member>::value) {
            return optionalRecord<typename Member::value_type>(key);
        } else if constexpr (List<Member>::value) {
            return records<typename Member::value_type>(key);
        } else {
            return record<Member>(key);
        }
    }

    template <class T> static T nested(const platform::Json& value, std::string_view path) {
        try {
            return T::fromJson(value);
        } catch (const platform::JsonReadError& error) {
            throw error.inside(path);
        }
    }

    platform::JsonObjectReader reader_;
};

// The one decoding of a harness record: its fields read in the order of its table,
// so the first that does not fit is the one the error names.
template <class Record, class... Members>
Record readHarnessRecord(const platform::Json& value,
                         const std::tuple<HarnessField<Record, Members>...>& fields) {
    const HarnessRecordReader reader(value);
    Record out;
    std::apply([&](const auto&... field) { (reader.read(field, out), ...); }, fields);
    return out;
}

// The one equality of harness records: texts compare as Unicode text (sameHarnessText),
// everything else, nested records too, with ==.
template <class Record, class... Members>
bool sameHarnessRecord(const Record& a, const Record& b,
                       const std::tuple<HarnessField<Record, Members>...>& fields) {
    const auto same = [](const auto& x, const auto& y) {
        using Value = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<Value, std::string> ||
                      std::is_same_v<Value, std::optional<std::string>> ||
                      std::is_same_v<Value, std::vector<std::string>>) {
            return sameHarnessText(x, y);
        } else {
            return x == y;
        }
    };
    return std::apply([&](const auto&... field) { return (same(a.*field.member, b.*field.member) && ...); },
                      fields);
}

} // namespace quandrel
