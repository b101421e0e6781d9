#include "Platform/Http/HttpRequestHead.hpp"

#include <boost/beast/core/error.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>

#include <algorithm>
#include <cctype>

namespace quandrel::platform {

namespace http = boost::beast::http;

std::optional<std::string> HttpRequestHead::lastField(std::string_view lowerCaseName) const {
    std::optional<std::string> value;
    for (const auto& [name, text] : fields) {
        if (name == lowerCaseName) {
            value = text;
        }
    }
    return value;
}

HttpRequestHeadParse parseHttpRequestHead(std::string_view bytes, std::size_t limit) {
    HttpRequestHeadParse result;
    http::request_parser<http::empty_body> parser;
    parser.header_limit(static_cast<std::uint32_t>(std::min<std::size_t>(limit, UINT32_MAX)));
    parser.eager(false);
    boost::beast::error_code code;
    std::size_t offset = 0;
    // The parser may take the buffer in steps; it stops once the head is complete.
    while (!parser.is_header_done() && offset < bytes.size()) {
        const std::size_t used =
            parser.put(boost::asio::const_buffer(bytes.data() + offset, bytes.size() - offset), code);
        offset += used;
        if (code == http::error::need_more) {
            result.state = HttpRequestHeadState::incomplete;
            return result;
        }
        if (code == http::error::header_limit) {
            result.state = HttpRequestHeadState::tooLarge;
            return result;
        }
        if (code) {
            result.state = HttpRequestHeadState::malformed;
            return result;
        }
        if (used == 0) {
            break;
        }
    }
    if (!parser.is_header_done()) {
        result.state = HttpRequestHeadState::incomplete;
        return result;
    }
    const http::request<http::empty_body>& request = parser.get();
    result.state = HttpRequestHeadState::complete;
    result.head.method = std::string(request.method_string());
    result.head.target = std::string(request.target());
    for (const auto& field : request) {
        std::string name(field.name_string());
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        result.head.fields.emplace_back(std::move(name), std::string(field.value()));
    }
    return result;
}

} // namespace quandrel::platform
