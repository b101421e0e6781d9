#pragma once

// Facts about a caught error that can sit among a row's details without the
// error's own text: type, domain, code, a normalised catch-site stack with its
// fingerprint, and the deepest of up to four nested errors.

#include "Core/Diagnostics/DiagnosticEventLog.hpp"

#include <array>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

namespace quandrel {

struct ErrorDiagnostics {
    // Domains stored as they are; every other domain is stored as a digest.
    static constexpr std::array<std::string_view, 4> platformDomains{
        "NSCocoaErrorDomain", "NSPOSIXErrorDomain", "NSOSStatusErrorDomain", "NSURLErrorDomain"};
    static constexpr std::size_t maximumStackLines = 32;
    static constexpr std::size_t maximumFrameCharacters = 512;
    static constexpr std::size_t maximumLabelCharacters = 64;
    static constexpr int maximumUnderlyingLevels = 4;

    // The facts of `error`, with the calling thread's stack taken here. Never fails.
    // An error's underlying error is the one it carries as std::nested_exception.
    static DiagnosticDetails details(const std::exception& error);
    // The same with a given stack (innermost first), as `details` would have taken it.
    static DiagnosticDetails details(const std::exception& error, const std::vector<std::string>& stackLines);

    // The surviving normalised frames of the first 32 lines, in order.
    static std::vector<std::string> normalizedFrames(const std::vector<std::string>& stackLines);

    // How errors present themselves: the dynamic type's qualified name, the domain
    // before mapping, and the code. POSIX errors (std::system_error of the generic or
    // system category) are in the POSIX domain with their errno; the system's own
    // errors are in the domain of their type name with their diagnosticCode().
    static std::string qualifiedTypeName(const std::exception& error);
    static std::string errorDomain(const std::exception& error);
    static std::int64_t errorCode(const std::exception& error);

    // First 16 bytes of SHA-256 of the UTF-8 text, lower-case hexadecimal.
    static std::string digest(std::string_view text);
    // A platform domain unchanged, any other as "domain-" and its digest.
    static std::string domain(std::string_view text);
};

} // namespace quandrel
