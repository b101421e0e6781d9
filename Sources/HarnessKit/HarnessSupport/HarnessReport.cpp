#include "HarnessKit/HarnessSupport/HarnessReport.hpp"

#include "Platform/Text/Text.hpp"

namespace quandrel {

namespace {

constexpr char hexDigits[] = "0123456789abcdef";

void appendUnicodeEscape(std::string& out, unsigned value) {
    out += "\\u00";
    out += hexDigits[(value >> 4) & 0xf];
    out += hexDigits[value & 0xf];
}

// Appends `text` with its control characters escaped; `quote` also escapes `"`
// and `\` (a JSON literal's body).
void appendEscaped(std::string& out, std::string_view text, bool quote) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte == '\n') {
            out += "\\n";
        } else if (byte == '\r') {
            out += "\\r";
        } else if (byte == '\t') {
            out += "\\t";
        } else if (byte < 0x20 || byte == 0x7f) {
            appendUnicodeEscape(out, byte);
        } else if (byte == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
            // U+0080...U+009F in UTF-8: NEL among them ends a line for some readers.
            appendUnicodeEscape(out, static_cast<unsigned char>(text[i + 1]));
            ++i;
        } else if (quote && (byte == '"' || byte == '\\')) {
            out += '\\';
            out += static_cast<char>(byte);
        } else {
            out += static_cast<char>(byte);
        }
    }
}

} // namespace

std::string escapedReportValue(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    appendEscaped(out, value, false);
    return out;
}

std::string quotedHarnessText(std::string_view text) {
    std::string out = "\"";
    appendEscaped(out, text, true);
    out += '"';
    return out;
}

std::string harnessTextMap(const std::map<std::string, std::string>& map) {
    if (map.empty()) {
        return "[:]";
    }
    std::string out = "[";
    bool first = true;
    for (const auto& [name, text] : map) {
        if (!first) {
            out += ", ";
        }
        first = false;
        out += quotedHarnessText(name);
        out += ": ";
        out += quotedHarnessText(text);
    }
    out += ']';
    return out;
}

HarnessReport& HarnessReport::line(std::string_view text) {
    text_ += '\n';
    text_ += text;
    return *this;
}

HarnessReport& HarnessReport::value(std::string_view key, std::string_view value) {
    text_ += '\n';
    text_ += key;
    text_ += ": ";
    appendEscaped(text_, value, false);
    return *this;
}

HarnessReport& HarnessReport::flag(std::string_view key, bool value) {
    return this->value(key, value ? "true" : "false");
}

HarnessReport& HarnessReport::number(std::string_view key, std::int64_t value) {
    return this->value(key, platform::decimal(value));
}

HarnessReport& HarnessReport::optionalValue(std::string_view key, const std::optional<std::string>& value,
                                            std::string_view absentWord) {
    return this->value(key, value ? std::string_view(*value) : absentWord);
}

} // namespace quandrel
