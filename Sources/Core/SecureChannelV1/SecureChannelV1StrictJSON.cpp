#include "Core/SecureChannelV1/SecureChannelV1StrictJSON.hpp"

#include "Platform/Text/Unicode.hpp"
#include "Core/SecureChannelV1/SecureChannelV1Error.hpp"
#include "Core/SecureChannelV1/SecureChannelV1Messages.hpp"

namespace quandrel {

namespace {

[[noreturn]] void fail(std::string message) {
    throw SecureChannelV1Failure(SecureChannelV1ErrorKind::malformed, std::move(message));
}

int hexDigit(unsigned char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

bool isDigit(unsigned char c) {
    return c >= '0' && c <= '9';
}

// Reads forward over the bytes of the text; never backtracks.
class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    SecureChannelV1JSONObject document() {
        auto result = object();
        skipWhitespace();
        if (!atEnd()) {
            fail("Unexpected data after the JSON object.");
        }
        return result;
    }

private:
    bool atEnd() const { return position_ >= text_.size(); }
    unsigned char byte() const { return static_cast<unsigned char>(text_[position_]); }

    void skipWhitespace() {
        while (!atEnd()) {
            const auto b = byte();
            if (b != ' ' && b != '\t' && b != '\n' && b != '\r') {
                return;
            }
            ++position_;
        }
    }

    SecureChannelV1JSONObject object() {
        skipWhitespace();
        if (atEnd() || byte() != '{') {
            fail("Unexpected JSON syntax.");
        }
        ++position_;
        skipWhitespace();
        SecureChannelV1JSONObject result;
        if (!atEnd() && byte() == '}') {
            ++position_;
            return result;
        }
        for (;;) {
            std::string name = string();
            if (result.contains(name)) {
                fail("Duplicate field '" + name + "'.");
            }
            skipWhitespace();
            if (atEnd() || byte() != ':') {
                fail("Unexpected JSON syntax.");
            }
            ++position_;
            skipWhitespace();
            auto member = value();
            result.emplace(std::move(name), std::move(member));
            skipWhitespace();
            if (atEnd()) {
                fail("Unterminated JSON object.");
            }
            if (byte() == ',') {
                ++position_;
                skipWhitespace();
                continue;
            }
            if (byte() == '}') {
                ++position_;
                return result;
            }
            fail("Unexpected JSON syntax.");
        }
    }

    SecureChannelV1JSONValue value() {
        if (atEnd()) {
            fail("Missing JSON value.");
        }
        const auto b = byte();
        if (b == '"') {
            return string();
        }
        if (b == '-' || isDigit(b)) {
            return integer();
        }
        if (b == '[') {
            return stringArray();
        }
        fail("Unsupported JSON value.");
    }

    std::string string() {
        if (atEnd() || byte() != '"') {
            fail("Unexpected JSON syntax.");
        }
        ++position_;
        std::string out;
        for (;;) {
            if (atEnd()) {
                fail("Unterminated JSON string.");
            }
            const auto b = byte();
            if (b == '"') {
                ++position_;
                break;
            }
            if (b < 0x20) {
                fail("Control character in JSON string.");
            }
            ++position_;
            if (b == '\\') {
                escape(out);
            } else {
                out += static_cast<char>(b);
            }
        }
        // Text handed in as raw bytes may hold ill-formed UTF-8 that no escape produced.
        if (!SecureChannelV1Messages::isValidUTF8(
                ByteView(reinterpret_cast<const std::uint8_t*>(out.data()), out.size()))) {
            fail("The message is not valid UTF-8.");
        }
        return out;
    }

    void escape(std::string& out) {
        if (atEnd()) {
            fail("Unterminated escape.");
        }
        const auto b = byte();
        ++position_;
        switch (b) {
        case '"':
            out += '"';
            return;
        case '/':
            out += '/';
            return;
        case '\\':
            out += '\\';
            return;
        case 'b':
            out += '\b';
            return;
        case 'f':
            out += '\f';
            return;
        case 'n':
            out += '\n';
            return;
        case 'r':
            out += '\r';
            return;
        case 't':
            out += '\t';
            return;
        case 'u':
            break;
        default:
            fail("Invalid escape sequence.");
        }
        const std::uint32_t unit = hex4();
        if (unit >= 0xDC00 && unit <= 0xDFFF) {
            fail("Unpaired surrogate.");
        }
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            const auto low = lowSurrogate();
            platform::appendUtf8(out, 0x10000 + (unit - 0xD800) * 0x400 + (low - 0xDC00));
            return;
        }
        platform::appendUtf8(out, unit);
    }

    std::uint32_t hex4() {
        if (text_.size() - position_ < 4) {
            fail("Truncated \\u escape.");
        }
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = hexDigit(byte());
            if (digit < 0) {
                fail("Invalid \\u escape.");
            }
            value = value << 4 | static_cast<std::uint32_t>(digit);
            ++position_;
        }
        return value;
    }

    // The escape that must follow a high surrogate at once.
    std::uint32_t lowSurrogate() {
        if (text_.size() - position_ < 6 || text_[position_] != '\\' || text_[position_ + 1] != 'u') {
            fail("Unpaired surrogate.");
        }
        std::uint32_t value = 0;
        for (std::size_t i = 2; i < 6; ++i) {
            const int digit = hexDigit(static_cast<unsigned char>(text_[position_ + i]));
            if (digit < 0) {
                fail("Unpaired surrogate.");
            }
            value = value << 4 | static_cast<std::uint32_t>(digit);
        }
        if (value < 0xDC00 || value > 0xDFFF) {
            fail("Unpaired surrogate.");
        }
        position_ += 6;
        return value;
    }

    std::int32_t integer() {
        bool negative = false;
        if (byte() == '-') {
            negative = true;
            ++position_;
        }
        if (atEnd() || !isDigit(byte())) {
            fail("Malformed number.");
        }
        const std::size_t digitsStart = position_;
        const bool leadingZero = byte() == '0';
        if (leadingZero) {
            ++position_;
        } else {
            while (!atEnd() && isDigit(byte())) {
                ++position_;
            }
        }
        if (!atEnd()) {
            const auto b = byte();
            if (b == '.' || b == 'e' || b == 'E' || (leadingZero && isDigit(b))) {
                fail("Number must be an integer.");
            }
        }
        // Saturates well before overflow; any value past the limit is out of range.
        constexpr std::uint64_t limit = 2'147'483'648ULL;
        std::uint64_t magnitude = 0;
        for (std::size_t i = digitsStart; i < position_ && magnitude <= limit; ++i) {
            magnitude = magnitude * 10 + static_cast<std::uint64_t>(text_[i] - '0');
        }
        if (magnitude > (negative ? limit : limit - 1)) {
            fail("Number out of range.");
        }
        return negative ? static_cast<std::int32_t>(-static_cast<std::int64_t>(magnitude))
                        : static_cast<std::int32_t>(magnitude);
    }

    std::vector<std::string> stringArray() {
        if (atEnd() || byte() != '[') {
            fail("Unexpected JSON syntax.");
        }
        ++position_;
        skipWhitespace();
        std::vector<std::string> out;
        if (!atEnd() && byte() == ']') {
            ++position_;
            return out;
        }
        for (;;) {
            skipWhitespace();
            out.push_back(string());
            skipWhitespace();
            if (atEnd()) {
                fail("Unterminated JSON array.");
            }
            if (byte() == ',') {
                ++position_;
                continue;
            }
            if (byte() == ']') {
                ++position_;
                return out;
            }
            fail("Unexpected JSON syntax.");
        }
    }

    std::string_view text_;
    std::size_t position_ = 0;
};

} // namespace

SecureChannelV1JSONObject SecureChannelV1StrictJSON::parseObject(std::string_view text) {
    return Reader(text).document();
}

} // namespace quandrel
