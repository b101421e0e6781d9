#include "Platform/Http/Url.hpp"

#include <cctype>

namespace quandrel::platform {

namespace {

bool isAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isHex(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool isUnreserved(char c) {
    return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}
bool isSubDelim(char c) {
    return std::string_view("!$&'()*+,;=").find(c) != std::string_view::npos;
}

// Every character is unreserved, a sub-delimiter, one of `extra`, or a valid
// percent escape.
bool validComponent(std::string_view text, std::string_view extra) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%') {
            if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2])) {
                return false;
            }
            i += 2;
        } else if (!isUnreserved(c) && !isSubDelim(c) && extra.find(c) == std::string_view::npos) {
            return false;
        }
    }
    return true;
}

bool validHost(std::string_view host) {
    if (host.starts_with('[')) {
        if (!host.ends_with(']') || host.size() < 3) {
            return false;
        }
        for (char c : host.substr(1, host.size() - 2)) {
            if (!isHex(c) && c != ':' && c != '.') {
                return false;
            }
        }
        return true;
    }
    return validComponent(host, "");
}

} // namespace

std::optional<Url> Url::parse(std::string_view text) {
    Url url;
    url.text = std::string(text);

    // scheme
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0 || !isAlpha(text[0])) {
        return std::nullopt;
    }
    for (char c : text.substr(0, colon)) {
        if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') {
            return std::nullopt;
        }
        url.scheme.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    }
    std::string_view rest = text.substr(colon + 1);

    // fragment, then query
    if (const std::size_t hash = rest.find('#'); hash != std::string_view::npos) {
        const std::string_view fragment = rest.substr(hash + 1);
        if (!validComponent(fragment, ":@/?")) {
            return std::nullopt;
        }
        url.fragment = std::string(fragment);
        rest = rest.substr(0, hash);
    }
    if (const std::size_t question = rest.find('?'); question != std::string_view::npos) {
        const std::string_view query = rest.substr(question + 1);
        if (!validComponent(query, ":@/?")) {
            return std::nullopt;
        }
        url.query = std::string(query);
        rest = rest.substr(0, question);
    }

    // authority
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        const std::size_t slash = rest.find('/');
        std::string_view authority = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
        if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
            const std::string_view userInfo = authority.substr(0, at);
            if (!validComponent(userInfo, ":")) {
                return std::nullopt;
            }
            const std::size_t separator = userInfo.find(':');
            url.user = std::string(userInfo.substr(0, separator));
            if (separator != std::string_view::npos) {
                url.password = std::string(userInfo.substr(separator + 1));
            }
            authority = authority.substr(at + 1);
        }
        const std::size_t portColon = authority.rfind(':');
        const std::size_t bracket = authority.rfind(']');
        if (portColon != std::string_view::npos && (bracket == std::string_view::npos || portColon > bracket)) {
            const std::string_view port = authority.substr(portColon + 1);
            authority = authority.substr(0, portColon);
            if (!port.empty()) {
                if (port.size() > 5) {
                    return std::nullopt;
                }
                unsigned value = 0;
                for (char c : port) {
                    if (!isDigit(c)) {
                        return std::nullopt;
                    }
                    value = value * 10 + static_cast<unsigned>(c - '0');
                }
                if (value > 65535) {
                    return std::nullopt;
                }
                url.port = static_cast<std::uint16_t>(value);
            }
        }
        if (!validHost(authority)) {
            return std::nullopt;
        }
        url.host = std::string(authority);
    }

    if (!validComponent(rest, ":@/")) {
        return std::nullopt;
    }
    url.path = std::string(rest);
    return url;
}

} // namespace quandrel::platform
