#include "Core/Diagnostics/ErrorDiagnostics.hpp"

#include "Platform/Core/Error.hpp"
#include "Platform/Crypto/Crypto.hpp"
#include "Platform/Process/Process.hpp"
#include "Platform/Text/Regex.hpp"
#include "Platform/Text/Text.hpp"
#include "Platform/Text/Unicode.hpp"

#include <algorithm>
#include <system_error>
#include <typeinfo>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace quandrel {

namespace {

// Splits like a split at white space with at most three splits that drops empty
// pieces: the fourth field is the rest after the one character that ended the third.
std::optional<std::string> fourthField(const std::string& line) {
    const auto* s = reinterpret_cast<const std::uint8_t*>(line.data());
    const auto length = static_cast<std::int32_t>(line.size());
    std::int32_t start = 0;
    std::int32_t i = 0;
    int fields = 0;
    while (i < length) {
        const std::int32_t at = i;
        UChar32 c = 0;
        U8_NEXT(s, i, length, c);
        if (c >= 0 && u_isUWhiteSpace(c)) {
            if (at > start) {
                ++fields;
            }
            start = i;
            if (fields == 3) {
                break;
            }
        }
    }
    if (fields < 3 || start >= length) {
        return std::nullopt;
    }
    return line.substr(static_cast<std::size_t>(start));
}

std::string normalizedFrame(const std::string& field) {
    static const platform::Regex address(R"re(\b0x[0-9a-fA-F]+\b)re");
    const std::string replaced = address.replaceAll(field, "unsymbolicated");
    const auto* s = reinterpret_cast<const std::uint8_t*>(replaced.data());
    const auto length = static_cast<std::int32_t>(replaced.size());
    std::string out;
    std::int32_t i = 0;
    while (i < length && out.size() < ErrorDiagnostics::maximumFrameCharacters) {
        UChar32 c = 0;
        U8_NEXT(s, i, length, c);
        const bool kept = c >= 0 && c <= 127 &&
                          ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '_' || c == '$' || c == '.' || c == ':' || c == '+' || c == '-' || c == ' ');
        out += kept ? static_cast<char>(c) : '_';
    }
    return out;
}

bool isPosixCategory(const std::error_category& category) {
    return category == std::generic_category() || category == std::system_category();
}

// Runs `body` with the error nested inside `error`, if it is one; false otherwise.
template <class Body> bool withUnderlying(const std::exception& error, Body&& body) {
    const auto* nested = dynamic_cast<const std::nested_exception*>(&error);
    if (nested == nullptr || !nested->nested_ptr()) {
        return false;
    }
    try {
        std::rethrow_exception(nested->nested_ptr());
    } catch (const std::exception& underlying) {
        body(underlying);
        return true;
    } catch (...) {
        return false; // not an error object: the walk ends here
    }
}

void walkUnderlying(const std::exception& error, int level, DiagnosticDetails& details) {
    if (level > ErrorDiagnostics::maximumUnderlyingLevels) {
        return;
    }
    withUnderlying(error, [&](const std::exception& underlying) {
        details["underlying_error_domain"] =
            ErrorDiagnostics::domain(ErrorDiagnostics::errorDomain(underlying));
        details["underlying_error_code"] = platform::decimal(ErrorDiagnostics::errorCode(underlying));
        details["underlying_error_count"] = std::to_string(level);
        walkUnderlying(underlying, level + 1, details);
    });
}

} // namespace

std::string ErrorDiagnostics::digest(std::string_view text) {
    const Bytes hash = platform::sha256(bytesOf(text));
    return hexEncodeLower(ByteView(hash).first(16));
}

std::string ErrorDiagnostics::domain(std::string_view text) {
    if (std::find(platformDomains.begin(), platformDomains.end(), text) != platformDomains.end()) {
        return std::string(text);
    }
    return "domain-" + digest(text);
}

std::string ErrorDiagnostics::qualifiedTypeName(const std::exception& error) {
    std::string name = platform::demangledName(typeid(error).name());
    // std::throw_with_nested wraps the thrown type; name the type that was thrown.
    constexpr std::string_view wrapper = "std::_Nested_exception<";
    if (name.size() > wrapper.size() + 1 && name.compare(0, wrapper.size(), wrapper) == 0 &&
        name.back() == '>') {
        name = name.substr(wrapper.size(), name.size() - wrapper.size() - 1);
    }
    return name;
}

std::string ErrorDiagnostics::errorDomain(const std::exception& error) {
    if (const auto* system = dynamic_cast<const std::system_error*>(&error)) {
        if (isPosixCategory(system->code().category())) {
            return "NSPOSIXErrorDomain";
        }
        return system->code().category().name();
    }
    return qualifiedTypeName(error);
}

std::int64_t ErrorDiagnostics::errorCode(const std::exception& error) {
    if (const auto* system = dynamic_cast<const std::system_error*>(&error)) {
        return system->code().value();
    }
    if (const auto* own = dynamic_cast<const Error*>(&error)) {
        return own->diagnosticCode();
    }
    return 0;
}

std::vector<std::string> ErrorDiagnostics::normalizedFrames(const std::vector<std::string>& stackLines) {
    std::vector<std::string> frames;
    const std::size_t count = std::min(stackLines.size(), maximumStackLines);
    for (std::size_t i = 0; i < count; ++i) {
        if (auto field = fourthField(platform::repairedUtf8(stackLines[i]))) {
            frames.push_back(normalizedFrame(*field));
        }
    }
    return frames;
}

__attribute__((noinline)) DiagnosticDetails ErrorDiagnostics::details(const std::exception& error) {
    // The first line is this function, the second its caller.
    return details(error, platform::callStackSymbols(0, maximumStackLines));
}

DiagnosticDetails ErrorDiagnostics::details(const std::exception& error,
                                                 const std::vector<std::string>& stackLines) {
    const std::vector<std::string> frames = normalizedFrames(stackLines);
    std::string stack;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        if (i > 0) {
            stack += '\n';
        }
        stack += frames[i];
    }
    DiagnosticDetails out;
    out["exception_type"] = platform::prefixCharacters(qualifiedTypeName(error), maximumLabelCharacters);
    out["exception_domain"] = domain(errorDomain(error));
    out["exception_code"] = platform::decimal(errorCode(error));
    out["exception_stack_kind"] = "catch_site";
    out["exception_stack_fingerprint"] = "ex-" + digest(stack);
    out["exception_stack"] = std::move(stack);
    if (!frames.empty()) {
        out["exception_top_frame"] = platform::prefixCharacters(frames.front(), maximumLabelCharacters);
    }
    walkUnderlying(error, 1, out);
    return out;
}

} // namespace quandrel
