#pragma once

// What the harness document tests share: small edits of an embedded document, and
// the kind and path of the failure a decode of the edited text ends in.

#include "Platform/Json/Json.hpp"
#include "TestSupport/ThrownError.hpp"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <vector>

namespace quandrel::testing {

using JsonEdit = std::function<void(platform::Json&)>;
using ReadCase = platform::JsonReadError::Case;

// The document with one edit, written back as JSON text.
inline std::string edited(std::string_view document, const JsonEdit& edit) {
    platform::Json value = platform::parseJsonObject(document);
    edit(value);
    return value.dump(2);
}

struct DecodeFailure {
    const char* label;
    JsonEdit edit;
    ReadCase kind;
    std::string path; // JsonReadError::key: the keys and list positions down to the value
};

// Each edit of the document fails to decode as T with its kind and path.
template <class T>
void expectDecodeFailures(std::string_view document, const std::vector<DecodeFailure>& rows) {
    for (const auto& row : rows) {
        const std::string text = edited(document, row.edit);
        const auto error = thrownError<platform::JsonReadError>([&] { (void)T::decode(bytesOf(text)); });
        ASSERT_TRUE(error.has_value()) << row.label;
        EXPECT_EQ(error->kind, row.kind) << row.label << ": " << error->what();
        EXPECT_EQ(error->key, row.path) << row.label << ": " << error->what();
    }
}

template <class T> T decodeEdited(std::string_view document, const JsonEdit& edit) {
    return T::decode(bytesOf(edited(document, edit)));
}

// Every object with its keys in reverse order and an extra key of its own, written
// compactly: the same record for a reader that ignores order, white space and
// keys it does not know.
inline platform::Json reshaped(const platform::Json& value) {
    if (value.is_array()) {
        platform::Json out = platform::Json::array();
        for (const auto& element : value) {
            out.push_back(reshaped(element));
        }
        return out;
    }
    if (!value.is_object()) {
        return value;
    }
    platform::Json out = platform::Json::object();
    out["zzExtra"] = platform::Json::parse(R"({"note": [1, null, "x"], "marker": 7})");
    for (auto it = value.rbegin(); it != value.rend(); ++it) {
        out[it.key()] = reshaped(it.value());
    }
    return out;
}

// The keys of every object in the document, in document order, by JSON pointer
// with list positions written as "*": each must equal its declared list.
inline void expectKeysInOrder(std::string_view document,
                              const std::vector<std::pair<std::string, std::vector<std::string>>>& declared) {
    std::function<void(const platform::Json&, const std::string&)> walk = [&](const platform::Json& value,
                                                                              const std::string& pointer) {
        if (value.is_array()) {
            for (const auto& element : value) {
                walk(element, pointer + "/*");
            }
            return;
        }
        if (!value.is_object()) {
            return;
        }
        std::vector<std::string> keys;
        for (auto it = value.begin(); it != value.end(); ++it) {
            keys.push_back(it.key());
            walk(it.value(), pointer + "/" + it.key());
        }
        const auto found = std::find_if(declared.begin(), declared.end(),
                                        [&](const auto& entry) { return entry.first == pointer; });
        ASSERT_NE(found, declared.end()) << "no declared keys for " << pointer;
        if (found->second.size() == keys.size()) {
            EXPECT_EQ(keys, found->second) << pointer;
        } else {
            // An object with optional keys left out: the keys it has keep the order.
            std::vector<std::string> present;
            for (const auto& key : found->second) {
                if (std::find(keys.begin(), keys.end(), key) != keys.end()) {
                    present.push_back(key);
                }
            }
            EXPECT_EQ(keys, present) << pointer;
        }
    };
    walk(platform::parseJsonObject(document), "");
}

} // namespace quandrel::testing
