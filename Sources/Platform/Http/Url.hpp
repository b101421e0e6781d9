#pragma once

// Absolute URLs read strictly by RFC 3986: a scheme, an optional authority
// (user information, host, port), a path, a query and a fragment. Text with
// characters outside the grammar (spaces, non-ASCII, bad percent escapes) is no URL.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quandrel::platform {

struct Url {
    std::string text; // the URL as given
    std::string scheme; // lower-cased
    std::optional<std::string> user;
    std::optional<std::string> password;
    std::optional<std::string> host; // as written ("[...]" kept for IPv6); present with an authority
    std::optional<std::uint16_t> port; // only when written
    std::string path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;

    bool operator==(const Url&) const = default;

    static std::optional<Url> parse(std::string_view text);
};

} // namespace quandrel::platform
