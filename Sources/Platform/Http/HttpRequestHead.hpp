#pragma once

// The head of one HTTP/1.x request (request line and header fields), read by a
// strict parser: CR LF line ends, a token method, an HTTP version, well-formed
// fields, and a bound on the head's size. The body is never read.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quandrel::platform {

struct HttpRequestHead {
    std::string method; // as sent, case kept
    std::string target; // as sent
    // In order; names lower-cased, values without surrounding white space.
    std::vector<std::pair<std::string, std::string>> fields;

    // The value of the last field named `lowerCaseName`.
    std::optional<std::string> lastField(std::string_view lowerCaseName) const;

    bool operator==(const HttpRequestHead&) const = default;
};

enum class HttpRequestHeadState {
    complete,   // the head ended with its blank line
    incomplete, // more bytes are needed
    tooLarge,   // the head passed the limit before it ended
    malformed,  // not an HTTP/1.x request head
};

struct HttpRequestHeadParse {
    HttpRequestHeadState state = HttpRequestHeadState::incomplete;
    HttpRequestHead head; // filled when complete

    bool operator==(const HttpRequestHeadParse&) const = default;
};

inline constexpr std::size_t httpRequestHeadLimit = 8'192;

// Reads the head at the start of `bytes` (what follows its blank line is ignored);
// `limit` bounds the head's bytes.
HttpRequestHeadParse parseHttpRequestHead(std::string_view bytes, std::size_t limit = httpRequestHeadLimit);

} // namespace quandrel::platform
