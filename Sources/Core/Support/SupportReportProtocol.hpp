#pragma once

// The support contribution protocol's value rules: what a support diagnostic line
// must look like to leave the machine, and the redaction patterns that decide whether
// a text is safe. Shared by the support-line builders and the contribution gate.

#include "Platform/Core/Error.hpp"
#include "Platform/Json/JsonFwd.hpp"
#include "Platform/Text/Regex.hpp"
#include "Core/Support/SupportReportProtocol+Frames.hpp"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quandrel {

// One replacement that masks a secret-looking text; `replacement` may refer to the
// pattern's first group as "$1".
struct SupportTextRedaction {
    const platform::Regex& pattern;
    std::string_view replacement;
};

// Pure checks; safe from any thread.
class SupportReportContributionValidator {
public:
    SupportReportContributionValidator() = delete;

    static constexpr double supportDiagnosticWindow = 900.0;
    static constexpr std::size_t maxRecentLogEntries = 1000;
    static constexpr std::size_t maxRecentLogLineBytes = 2048;
    static constexpr std::size_t maxRecentLogBytes = 262'144;
    static constexpr std::size_t maxEventDetailEntries = 8;
    static constexpr std::size_t maxEventDetailKeyLength = 32;
    static constexpr std::size_t maxEventDetailValueLength = 64;
    static constexpr std::size_t maxLabelLength = 64;
    static constexpr std::size_t maxEventLineSummaryLength = 240;

    static constexpr std::array<std::string_view, 7> canonicalEventLineKeys{
        "timestamp_utc", "severity", "category", "flow", "event_id", "product_id", "summary"};
    static constexpr std::array<std::string_view, 4> severities{"INFO", "WARN", "ERROR", "FATAL"};
    // Searched in the lower-cased text.
    static constexpr std::array<std::string_view, 8> forbiddenPhrases{
        "redmine",       "private key",  "screen pixels",  "clipboard contents",
        "file contents", "camera frame", "payload_base64", "raw logcat"};
    // The core event identifiers of the system's diagnostics; each is a support event ID.
    static constexpr std::array<std::string_view, 34> coreEventIDs{"app_started",
                                                                   "app_foreground",
                                                                   "app_inactive",
                                                                   "app_background",
                                                                   "clean_exit",
                                                                   "unexpected_exit_detected",
                                                                   "discovery_started",
                                                                   "discovery_completed",
                                                                   "discovery_failed",
                                                                   "discovery_retry",
                                                                   "connect_attempt",
                                                                   "transport_ready",
                                                                   "connected",
                                                                   "connect_failed",
                                                                   "connection_lost",
                                                                   "pairing_started",
                                                                   "pairing_confirmed",
                                                                   "pairing_failed",
                                                                   "workspace_state_changed",
                                                                   "workspace_ended",
                                                                   "identity_changed",
                                                                   "workspace_busy",
                                                                   "stale_owner_rejected",
                                                                   "screen_stale_callback_discarded",
                                                                   "frame_rejected",
                                                                   "invalid_message",
                                                                   "screen_failed",
                                                                   "control_failed",
                                                                   "clipboard_failed",
                                                                   "file_failed",
                                                                   "camera_failed",
                                                                   "support_report_requested",
                                                                   "support_contribution_sent",
                                                                   "support_contribution_rejected"};

    // 1 to 64 characters; split at ".", every piece non-empty, beginning with a
    // lower-case letter and holding only lower-case letters, numbers and "_".
    static bool isSupportEventID(std::string_view text);
    // One canonical, safe support line: the seven keys (and optionally "details"),
    // string values, a parsable time, a known severity, labels, an event identifier,
    // a summary of at most 240 characters, and no unsafe text anywhere.
    static bool validateDiagnosticEventLine(std::string_view line);
    static bool validDiagnosticEventLine(std::string_view line) { return validateDiagnosticEventLine(line); }

    // Not empty, at most `max` characters, only ASCII letters, digits and ". : - _".
    static bool isLabel(std::string_view text, std::size_t max);
    // 1 to 32 characters, a lower-case letter first, then lower-case letters, numbers, "_".
    static bool isDetailsKey(std::string_view key);
    // Absent (nullptr) passes; otherwise an object of at most 8 safe string values
    // under details keys.
    static bool validEventDetails(const platform::Json* details);
    // No forbidden phrase, no unredacted credential word, no dotted quad, no device path.
    static bool safeRecentLogText(std::string_view text);
    // The credential word with its value: the one credential form that refuses a text.
    static const platform::Regex& credentialPattern();
    // The contribution as it is stored: the other credential forms (an authorization
    // scheme, a bearer value, a key ending in a secret word) masked in its log lines'
    // texts and a label carrying one replaced, so the peer's report is kept without them.
    static SupportReportContribution redactingCredentials(SupportReportContribution contribution);

    // The credential forms a text must not carry unredacted, in the order a sanitizer
    // masks them: an authorization value with its scheme, a bearer credential, the
    // protocol's key word with its value, a key that ends in a secret word.
    static std::span<const SupportTextRedaction> credentialRedactions();
    // False only when the forms cannot match the text, so that it need not be searched:
    // in a text whose letters, digits and spaces are all ASCII, every form but the
    // bearer one needs one of its words, spaces and ":" or "=" after it, the bearer one
    // its word and a space.
    static bool mayHoldCredential(std::string_view text);
    // "(?<!\d)(?:\d{1,3}\.){3}\d{1,3}(?!\d)"
    static const platform::Regex& dottedQuadPattern();
    // The same for a dotted quad (three ASCII digits each followed by a dot).
    static bool mayHoldDottedQuad(std::string_view text);
    // Android application data paths and Windows profile paths.
    static const platform::Regex& devicePathPattern();
    // The same for a device path ("/data/" or ":\Users\" in any case).
    static bool mayHoldDevicePath(std::string_view text);

    // The one refusal of a contribution frame; it names no check.
    class Error : public quandrel::Error {
    public:
        enum class Case { invalidMessage };
        Case kind = Case::invalidMessage;

        static Error invalidMessage() { return Error(); }
        bool operator==(const Error& other) const { return kind == other.kind; }

    private:
        Error();
    };

    // The content of a request, contribution or pending-incident notice: returns when
    // every check passes, throws Error::invalidMessage at the first that fails.
    static void validate(const SupportReportContributionRequest& request);
    static void validate(const SupportReportContribution& contribution);
    static void validate(const SupportIncidentPendingNotice& notice);

    // The character rules. Characters are user-perceived characters; letters and
    // numbers are those of any script.
    // 1 to 128 characters, each a letter, a number or one of ". _ : -".
    static bool isIdentifier(std::string_view text);
    // 1 to 64 characters, each a letter, a number or one of "_ . -".
    static bool isViewerPhase(std::string_view text);
    // RFC 3339 with or without fractional seconds, "Z" or an offset.
    static std::optional<std::chrono::system_clock::time_point> timestamp(std::string_view text);

    // 1 to 1,000 lines, none blank, each at most 2,048 bytes and 262,144 in all, each
    // a canonical safe event line.
    static bool validRecentLogs(const std::vector<std::string>& lines);
    static bool validEnvironment(const SupportReportContributionEnvironment& environment);
    // An earlier workspace of the same two devices, with an evidence window of at
    // most 900 s that holds the incident, which is not after the contribution.
    static bool validDeferral(const SupportReportContributionDeferral& deferral,
                              const SupportReportContribution& contribution);

    static constexpr std::size_t maxIdentifierLength = 128;
    static constexpr std::size_t maxSummaryLength = 2000;
    static constexpr std::int64_t maxExpiresInSeconds = 60;
    static constexpr std::size_t maxCapabilityCount = 255;
    static constexpr std::array<std::string_view, 3> sourcePlatforms{"android", "ios", "ipados"};
    static constexpr std::array<std::string_view, 3> categories{"update", "crash", "other"};
    static constexpr std::array<std::string_view, 4> workspaceStates{"not_started", "active", "ended",
                                                                     "unknown"};
    static constexpr std::string_view privacyLabel = "allowlisted-and-redacted";
    static constexpr std::array<std::string_view, 4> formFactors{"phone", "tablet", "desktop", "unknown"};
    static constexpr std::array<std::string_view, 2> localRoles{"client", "host"};
};

} // namespace quandrel
