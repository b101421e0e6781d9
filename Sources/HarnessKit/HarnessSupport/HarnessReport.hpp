#pragma once

// How the harnesses write their plain-text reports: a success marker, then fixed
// lines and "key: value" lines, joined by line feeds with none after the last.
// Values may come from a document or a peer, so none can end its line or forge
// another: a control character inside a value is written as an escape.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace quandrel {

// The value with each control character (C0, DEL and C1) written as "\n", "\r",
// "\t" or "\u00XX"; a value without one comes back unchanged, backslashes included.
std::string escapedReportValue(std::string_view value);

// The text as a JSON string literal: in double quotes, with a backslash before `"`
// and `\` and control characters escaped.
std::string quotedHarnessText(std::string_view text);

// A name-to-text map as ["a": "b", "c": "d"], sorted by name, each side quoted as
// quotedHarnessText does; an empty map is [:].
std::string harnessTextMap(const std::map<std::string, std::string>& map);

class HarnessReport {
public:
    explicit HarnessReport(std::string_view successMarker) : text_(successMarker) {}

    // A fixed line of the report's own, written as given.
    HarnessReport& line(std::string_view text);
    // "key: value", the value escaped.
    HarnessReport& value(std::string_view key, std::string_view value);
    HarnessReport& flag(std::string_view key, bool value);
    HarnessReport& number(std::string_view key, std::int64_t value);
    HarnessReport& optionalValue(std::string_view key, const std::optional<std::string>& value,
                                 std::string_view absentWord);

    const std::string& text() const { return text_; }

private:
    std::string text_;
};

} // namespace quandrel
