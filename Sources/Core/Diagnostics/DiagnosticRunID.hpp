#pragma once

// Run identifiers: one short name for one run of a workspace (request, session and
// connection instance), the same on every row the run writes.

#include <optional>
#include <string>
#include <string_view>

namespace quandrel {

struct DiagnosticRunID {
    static constexpr std::string_view prefix = "run-";
    static constexpr std::string_view versionLine = "quandrel.diagnostic-run.v1";

    // "run-" and the first 16 bytes of SHA-256 over the version line and the three
    // trimmed identifiers, joined by line feeds, in lower-case hexadecimal. Absent when
    // any identifier is missing or blank.
    static std::optional<std::string> make(const std::optional<std::string>& requestID,
                                           const std::optional<std::string>& sessionID,
                                           const std::optional<std::string>& connectionInstanceID);

    // "run-" followed by exactly 32 lower-case hexadecimal digits.
    static bool isValid(std::string_view text);
};

} // namespace quandrel
