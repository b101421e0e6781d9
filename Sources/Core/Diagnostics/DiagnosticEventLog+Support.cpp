// Support lines: log rows rewritten as short, allow-listed, sanitized records that may
// leave the machine in a support report, and the bounding of a set of such lines.

#include "Platform/Files/Files.hpp"
#include "Platform/Json/Json.hpp"
#include "Platform/Text/Characters.hpp"
#include "Platform/Text/Text.hpp"
#include "Platform/Text/Unicode.hpp"
#include "Core/Diagnostics/DiagnosticEventLog.hpp"
#include "Core/Support/SupportReportProtocol.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quandrel {

namespace fs = std::filesystem;
using Validator = SupportReportContributionValidator;

namespace {

template <std::size_t N> bool isOneOf(std::string_view value, const std::array<std::string_view, N>& values) {
    return std::find(values.begin(), values.end(), value) != values.end();
}

constexpr std::array<std::pair<std::string_view, std::string_view>, 12> categoryTable{{
    {"discover", "discovery"},
    {"pair", "pairing"},
    {"workspace", "workspace"},
    {"screen", "screen"},
    {"control", "control"},
    {"clipboard", "clipboard"},
    {"file", "file"},
    {"camera", "camera"},
    {"support", "support"},
    {"transport", "connection"},
    {"connect", "connection"},
    {"app", "lifecycle"},
}};

constexpr std::array<std::string_view, 34> summaryKeys{"app_version",
                                                       "app_build",
                                                       "os_version",
                                                       "android_api",
                                                       "device",
                                                       "form_factor",
                                                       "platform",
                                                       "surface",
                                                       "peer_platform",
                                                       "pairing_phase",
                                                       "viewer_phase",
                                                       "workspace_state",
                                                       "workspace_active",
                                                       "capabilities",
                                                       "result_code",
                                                       "reason_code",
                                                       "network_category",
                                                       "ingress_network_category",
                                                       "exposure_kind",
                                                       "adapter_type",
                                                       "operational_status",
                                                       "eligible",
                                                       "prefix_length",
                                                       "listener_port",
                                                       "control_listener_port",
                                                       "public_lease_consumed",
                                                       "checkpoint_stage",
                                                       "decoder_kind",
                                                       "is_keyframe",
                                                       "exception_type",
                                                       "exception_root_type",
                                                       "exception_stack_fingerprint",
                                                       "exception_top_frame",
                                                       "diagnostic_run_id"};

constexpr std::array<std::string_view, 11> summaryPriorityKeys{
    "reason_code",         "network_category",
    "diagnostic_run_id",   "result_code",
    "workspace_state",     "peer_platform",
    "app_version",         "exception_type",
    "exception_root_type", "exception_stack_fingerprint",
    "exception_top_frame"};

constexpr std::array<std::string_view, 2> lensEvents{"camera.lens_geometry", "camera.lens_orientation"};
constexpr std::array<std::string_view, 5> lensSummaryKeys{"rotation_degrees", "source_width", "source_height",
                                                          "lens_front", "mirrored"};

constexpr std::array<std::string_view, 8> exceptionDetailKeys{"exception_type",
                                                              "exception_domain",
                                                              "exception_code",
                                                              "underlying_error_domain",
                                                              "underlying_error_code",
                                                              "exception_stack_kind",
                                                              "exception_stack_fingerprint",
                                                              "exception_top_frame"};

constexpr std::array<std::string_view, 5> cameraEvents{"camera.screen_quality", "camera.request_sent",
                                                       "camera.request_received", "camera.lens_geometry",
                                                       "camera.lens_orientation"};
constexpr std::array<std::string_view, 11> cameraDetailKeys{
    "source_width", "source_height",  "encoded_width",    "encoded_height", "image_width", "image_height",
    "target_fps",   "target_bitrate", "rotation_degrees", "lens_front",     "mirrored"};

constexpr std::array<std::string_view, 4> signaturePadEvents{
    "signature_pad.draft_apply_started", "signature_pad.draft_apply_failed",
    "signature_pad.draft_apply_progress", "signature_pad.draft_apply_stopped"};
constexpr std::array<std::pair<std::string_view, std::uint64_t>, 7> signaturePadCounters{{
    {"sample_count", 1'000'000},
    {"last_accepted_sequence_count", 1'000'000},
    {"sent_sequence_count", 1'000'000},
    {"maximum_duration_ms", 300'000},
    {"idle_timeout_ms", 12'000},
    {"elapsed_ms", 86'400'000},
    {"idle_ms", 86'400'000},
}};
constexpr std::array<std::string_view, 11> signaturePadReasonCodes{
    "send_failed",        "progress_timeout", "overall_timeout", "user_done",
    "user_cancel",        "connection_lost",  "background",      "timeout",
    "permission_revoked", "injection_failed", "unknown"};

constexpr std::uint64_t dayInMilliseconds = 86'400'000;

// The number of a text of 1 to `maxLength` ASCII digits.
std::optional<std::uint64_t> plainCount(std::string_view text, std::size_t maxLength) {
    if (text.empty() || text.size() > maxLength) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value;
}

std::optional<std::string> boundedCount(const DiagnosticDetails& details, std::string_view key,
                                        std::size_t maxLength, std::uint64_t largest) {
    const auto it = details.find(std::string(key));
    if (it == details.end()) {
        return std::nullopt;
    }
    const auto value = plainCount(it->second, maxLength);
    if (!value || *value > largest) {
        return std::nullopt;
    }
    return platform::decimal(*value);
}

bool isSampleRow(const DiagnosticLogEvent& row) {
    const std::string name = platform::lowercased(row.eventName);
    return name.ends_with("_sample") || name.ends_with(".sample");
}

// Encodes the event as a support line; absent when it cannot be written or the
// validator refuses it.
std::optional<std::string> acceptedLine(const SupportDiagnosticEvent& event, std::size_t maxBytes) {
    std::string line;
    try {
        line = event.encodedLine();
    } catch (const std::exception&) {
        return std::nullopt; // text that is not UTF-8
    }
    if (line.size() > maxBytes || !Validator::validateDiagnosticEventLine(line)) {
        return std::nullopt;
    }
    return line;
}

// Splits at every line break (LF, CR, CRLF, VT, FF, NEL, LS, PS), dropping empty lines.
std::vector<std::string_view> splitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    std::size_t i = 0;
    const auto flush = [&](std::size_t end, std::size_t breakLength) {
        if (end > start) {
            lines.push_back(text.substr(start, end - start));
        }
        i = end + breakLength;
        start = i;
    };
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\n' || c == '\v' || c == '\f') {
            flush(i, 1);
        } else if (c == '\r') {
            flush(i, (i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1);
        } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85) {
            flush(i, 2);
        } else if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                   (static_cast<unsigned char>(text[i + 2]) == 0xA8 ||
                    static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
            flush(i, 3);
        } else {
            ++i;
        }
    }
    flush(text.size(), 0);
    return lines;
}

// How far before the report time rows are taken; clamped to the clock's range.
std::optional<SystemTime> windowStart(SystemTime reportAt, double window) {
    if (std::isnan(window)) {
        return std::nullopt;
    }
    using Seconds = std::chrono::duration<double>;
    const double lower = Seconds(reportAt.time_since_epoch()).count() - window;
    if (lower < Seconds(SystemTime::min().time_since_epoch()).count() + 1.0) {
        return SystemTime::min();
    }
    if (lower > Seconds(SystemTime::max().time_since_epoch()).count() - 1.0) {
        return SystemTime::max();
    }
    return reportAt - std::chrono::duration_cast<SystemTime::duration>(Seconds(window));
}

} // namespace

std::string DiagnosticEventLogger::supportEventIDCandidate(std::string_view eventName) {
    const std::string lower =
        platform::lowercased(platform::trimWhitespaceAndNewlines(platform::repairedUtf8(eventName)));
    std::string out;
    out.reserve(lower.size());
    for (auto character : platform::splitCharacters(lower)) {
        if (character == "." || platform::isLetter(character) || platform::isNumber(character)) {
            out += character;
        } else {
            out += '_';
        }
    }
    return out;
}

std::string DiagnosticEventLogger::normalizedCategory(std::string_view flow) {
    const std::string lower = platform::lowercased(flow);
    for (const auto& [word, category] : categoryTable) {
        if (lower.find(word) != std::string::npos) {
            return std::string(category);
        }
    }
    return "other";
}

std::string DiagnosticEventLogger::normalizedSeverity(std::string_view level) {
    const std::string upper = platform::uppercased(level);
    if (upper == "FATAL" || upper == "ERROR") {
        return upper;
    }
    if (upper == "WARN" || upper == "WARNING") {
        return "WARN";
    }
    return "INFO";
}

std::string DiagnosticEventLogger::safeLabel(std::string_view text) {
    std::string out;
    for (const char32_t c : platform::unicodeScalars(text)) {
        if (out.size() == maxLabelCharacters) {
            break;
        }
        const bool kept = (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z') || (c >= U'0' && c <= U'9') ||
                          c == U'.' || c == U':' || c == U'-' || c == U'_';
        out += kept ? static_cast<char>(c) : '_';
    }
    return out.empty() ? "unknown" : out;
}

bool DiagnosticEventLogger::isNumericDetailValue(std::string_view value) {
    if (value.empty() || !platform::isValidUtf8(value)) {
        return false;
    }
    const auto characters = platform::splitCharacters(value);
    if (characters.size() > 24) {
        return false;
    }
    std::size_t at = characters.front() == "-" ? 1 : 0;
    if (at == characters.size()) {
        return false;
    }
    int pieces = 1;
    bool pieceEmpty = true;
    for (; at < characters.size(); ++at) {
        if (characters[at] == ".") {
            if (pieceEmpty || ++pieces > 2) {
                return false;
            }
            pieceEmpty = true;
        } else if (platform::isNumber(characters[at])) {
            pieceEmpty = false;
        } else {
            return false;
        }
    }
    return !pieceEmpty;
}

std::string DiagnosticEventLogger::sanitizeText(std::string_view text) {
    std::string out = platform::repairedUtf8(text);
    // Most texts hold none of the forms: the checks spare them the searches.
    if (Validator::mayHoldCredential(out)) {
        for (const auto& redaction : Validator::credentialRedactions()) {
            out = redaction.pattern.replaceAll(out, redaction.replacement);
        }
    }
    if (Validator::mayHoldDottedQuad(out)) {
        out = Validator::dottedQuadPattern().replaceAll(out, "[network-address]");
    }
    if (Validator::mayHoldDevicePath(out)) {
        out = Validator::devicePathPattern().replaceAll(out, "[path]");
    }
    static constexpr std::array<std::string_view, 7> contentPhrases{
        "redmine",       "private key",  "screen pixels", "clipboard contents",
        "file contents", "camera frame", "raw logcat"};
    const std::string lower = platform::lowercased(out);
    for (auto phrase : contentPhrases) {
        if (lower.find(phrase) != std::string::npos) {
            return "[redacted diagnostic message]";
        }
    }
    return platform::prefixCharacters(out, maxSummaryCharacters);
}

std::optional<DiagnosticDetails>
DiagnosticEventLogger::normalizedDetails(const std::optional<DiagnosticDetails>& details) {
    if (!details) {
        return std::nullopt;
    }
    DiagnosticDetails kept;
    // The map is ordered by code points already.
    for (const auto& [key, value] : *details) {
        if (kept.size() == Validator::maxEventDetailEntries) {
            break;
        }
        if (Validator::isDetailsKey(key) &&
            platform::characterCount(value) <= Validator::maxEventDetailValueLength) {
            kept.emplace_hint(kept.end(), key, value);
        }
    }
    if (kept.empty()) {
        return std::nullopt;
    }
    return kept;
}

bool DiagnosticEventLogger::isSummaryDetail(const DiagnosticLogEvent& row, std::string_view key,
                                            std::string_view value, const DiagnosticDetails& timingDetails) {
    const std::string lowerKey = platform::lowercased(key);
    if (isOneOf(lowerKey, summaryKeys) || isOneOf(lowerKey, stackDetailKeys)) {
        return true;
    }
    if (isOneOf(row.eventName, lensEvents) && isOneOf(key, lensSummaryKeys) && isNumericDetailValue(value)) {
        return true;
    }
    if (isSampleRow(row) && isNumericDetailValue(value)) {
        return true;
    }
    return timingDetails.count(std::string(key)) != 0;
}

std::string DiagnosticEventLogger::sanitizedSummary(const DiagnosticLogEvent& row) {
    const DiagnosticDetails timing = screenStartTimingDetails(row);
    std::vector<std::string_view> priority;
    if (row.eventName.starts_with("crash.")) {
        priority.insert(priority.end(), stackDetailKeys.begin(), stackDetailKeys.end());
    }
    priority.insert(priority.end(), summaryPriorityKeys.begin(), summaryPriorityKeys.end());

    struct Entry {
        std::size_t rank;
        const std::string* key;
        const std::string* value;
    };
    std::vector<Entry> entries;
    for (const auto& [key, value] : row.details) {
        if (!isSummaryDetail(row, key, value, timing)) {
            continue;
        }
        const auto found = std::find(priority.begin(), priority.end(), platform::lowercased(key));
        entries.push_back(Entry{static_cast<std::size_t>(found - priority.begin()), &key, &value});
    }
    if (entries.empty()) {
        return "event=recorded";
    }
    // Ranks first (unlisted keys share the last one), then keys; the map gave key order.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.rank < b.rank; });
    std::string summary;
    for (const auto& entry : entries) {
        if (!summary.empty()) {
            summary += "; ";
        }
        summary += safeLabel(*entry.key);
        summary += '=';
        summary += sanitizeText(*entry.value);
    }
    return platform::prefixCharacters(summary, maxSummaryCharacters);
}

DiagnosticDetails DiagnosticEventLogger::screenStartTimingDetails(const DiagnosticLogEvent& row) {
    DiagnosticDetails timing;
    if (row.surface != "mac_unified_app" || row.flow != "screen" ||
        (row.eventName != "first_render_wait" && row.eventName != "first_render_timeout")) {
        return timing;
    }
    for (std::string_view key : {"elapsed_ms", "timeout_ms"}) {
        if (auto value = boundedCount(row.details, key, 8, dayInMilliseconds)) {
            timing.emplace(std::string(key), std::move(*value));
        }
    }
    const auto reason = row.details.find("reason_code");
    if (reason != row.details.end() && reason->second == "screen_first_render_timeout") {
        timing.emplace(reason->first, reason->second);
    }
    return timing;
}

std::optional<DiagnosticDetails> DiagnosticEventLogger::supportDetails(const DiagnosticLogEvent& row) {
    DiagnosticDetails timing = screenStartTimingDetails(row);
    if (!timing.empty()) {
        return timing;
    }

    if (isOneOf(row.eventName, cameraEvents)) {
        // Values stay as written. Collection stops at the number of entries a line may
        // carry, so the line is never refused for it.
        DiagnosticDetails camera;
        for (auto key : cameraDetailKeys) {
            if (camera.size() == Validator::maxEventDetailEntries) {
                break;
            }
            const auto it = row.details.find(std::string(key));
            if (it == row.details.end()) {
                continue;
            }
            const auto value = plainCount(it->second, 9);
            if (value && *value <= 100'000'000) {
                camera.emplace(it->first, it->second);
            }
        }
        if (camera.empty()) {
            return std::nullopt;
        }
        return camera;
    }

    DiagnosticDetails result;
    if (row.eventName == "screen.media_receive_failed") {
        static const platform::Regex operationCode("^op-[0-9a-f]{16}$");
        const auto it = row.details.find("screen_operation_code");
        if (it != row.details.end() && operationCode.matches(it->second)) {
            result.emplace(it->first, it->second);
        }
    }
    const bool crash = row.eventName.starts_with("crash.");
    const auto takeSanitized = [&](std::string_view key) {
        if (result.size() >= Validator::maxEventDetailEntries) {
            return;
        }
        const auto it = row.details.find(std::string(key));
        if (it != row.details.end()) {
            result[it->first] =
                platform::prefixCharacters(sanitizeText(it->second), Validator::maxEventDetailValueLength);
        }
    };
    if (crash) {
        std::for_each(stackDetailKeys.begin(), stackDetailKeys.end(), takeSanitized);
    } else {
        std::for_each(exceptionDetailKeys.begin(), exceptionDetailKeys.end(), takeSanitized);
    }

    if (isOneOf(row.eventName, signaturePadEvents)) {
        for (const auto& [key, largest] : signaturePadCounters) {
            if (auto value = boundedCount(row.details, key, 8, largest)) {
                result[std::string(key)] = std::move(*value);
            }
        }
        const auto reason = row.details.find("reason_code");
        if (reason != row.details.end() && isOneOf(reason->second, signaturePadReasonCodes)) {
            result[reason->first] = reason->second;
        }
    }
    return normalizedDetails(result.empty() ? std::nullopt
                                            : std::optional<DiagnosticDetails>(std::move(result)));
}

std::optional<std::string> DiagnosticEventLogger::supportLine(const DiagnosticLogEvent& row,
                                                              bool includeDetails) {
    std::string eventID = supportEventIDCandidate(row.eventName);
    if (!Validator::isSupportEventID(eventID)) {
        return std::nullopt;
    }
    SupportDiagnosticEvent event;
    event.timestampUTC = row.timestampUtc;
    event.severity = normalizedSeverity(row.level);
    event.category = normalizedCategory(row.flow);
    event.flow = safeLabel(row.flow);
    event.eventID = std::move(eventID);
    const auto product = row.details.find("product_id");
    event.productID =
        safeLabel(product != row.details.end() ? std::string_view(product->second) : defaultProductID);
    event.summary = sanitizedSummary(row);
    if (includeDetails) {
        event.details = supportDetails(row);
    }
    return acceptedLine(event, maxSupportLineBytes);
}

std::vector<std::string> DiagnosticEventLogger::boundedSupportLines(const std::vector<std::string>& lines,
                                                                    std::int64_t limit) {
    if (limit < 1) {
        return {};
    }
    const auto bound = static_cast<std::size_t>(std::min(limit, maxSupportLines));

    struct Entry {
        std::string timestamp;
        bool important;
        const std::string* line;
    };
    std::vector<Entry> entries;
    for (const auto& line : lines) {
        if (!platform::isValidUtf8(line)) {
            continue;
        }
        try {
            auto event = SupportDiagnosticEvent::fromJson(platform::parseJsonObject(line));
            if (!Validator::validateDiagnosticEventLine(line)) {
                continue;
            }
            entries.push_back(Entry{std::move(event.timestampUTC), event.severity != "INFO", &line});
        } catch (const std::exception&) {
            continue;
        }
    }
    const auto byTimestamp = [](const Entry& a, const Entry& b) { return a.timestamp < b.timestamp; };
    std::stable_sort(entries.begin(), entries.end(), byTimestamp);

    if (entries.size() > bound) {
        std::vector<Entry> important;
        std::vector<Entry> others;
        for (auto& entry : entries) {
            (entry.important ? important : others).push_back(std::move(entry));
        }
        std::vector<Entry> selected;
        const std::size_t takeImportant = std::min(bound, important.size());
        selected.insert(selected.end(),
                        std::make_move_iterator(important.end() - static_cast<std::ptrdiff_t>(takeImportant)),
                        std::make_move_iterator(important.end()));
        const std::size_t takeOthers = std::min(bound - takeImportant, others.size());
        selected.insert(selected.end(),
                        std::make_move_iterator(others.end() - static_cast<std::ptrdiff_t>(takeOthers)),
                        std::make_move_iterator(others.end()));
        std::stable_sort(selected.begin(), selected.end(), byTimestamp);
        entries = std::move(selected);
    }

    std::vector<std::string> kept;
    std::size_t remaining = maxSupportLinesBytes;
    for (const auto& entry : entries) {
        if (entry.line->size() <= remaining) {
            remaining -= entry.line->size();
            kept.push_back(*entry.line);
        }
    }
    return kept;
}

std::vector<std::string> DiagnosticEventLogger::sanitizedSupportLines(const std::vector<fs::path>& logURLs,
                                                                      std::int64_t limit, SystemTime reportAt,
                                                                      double window, bool includeDetails) {
    if (limit < 1) {
        return {};
    }
    const auto start = windowStart(reportAt, window);
    if (!start) {
        return {};
    }
    struct Row {
        SystemTime time;
        DiagnosticLogEvent event;
    };
    std::vector<Row> rows;
    for (const auto& url : logURLs) {
        std::string text;
        try {
            text = stringOf(platform::readFile(url));
        } catch (const std::exception&) {
            continue;
        }
        if (!platform::isValidUtf8(text)) {
            continue;
        }
        for (auto line : splitLines(text)) {
            try {
                DiagnosticLogEvent event = DiagnosticLogEvent::fromLine(line);
                const auto time = platform::parseInternetDateTimeEitherForm(event.timestampUtc);
                if (time && *time >= *start && *time <= reportAt) {
                    rows.push_back(Row{*time, std::move(event)});
                }
            } catch (const std::exception&) {
                continue;
            }
        }
    }
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.time < b.time; });

    std::vector<std::string> lines;
    for (const auto& row : rows) {
        if (auto line = supportLine(row.event, includeDetails)) {
            lines.push_back(std::move(*line));
        }
    }
    return boundedSupportLines(lines, std::min(limit, maxSupportLines));
}

std::vector<std::string> DiagnosticEventLogger::normalizeSupportLines(const std::vector<std::string>& lines,
                                                                      std::int64_t limit) {
    std::vector<std::string> kept;
    for (const auto& line : lines) {
        SupportDiagnosticEvent event;
        try {
            if (!platform::isValidUtf8(line)) {
                continue;
            }
            event = SupportDiagnosticEvent::fromJson(platform::parseJsonObject(line));
        } catch (const std::exception&) {
            continue;
        }
        std::string eventID = supportEventIDCandidate(event.eventID);
        if (!Validator::isSupportEventID(eventID)) {
            continue;
        }
        event.severity = normalizedSeverity(event.severity);
        event.category = safeLabel(event.category);
        event.flow = safeLabel(event.flow);
        event.productID = safeLabel(event.productID);
        event.summary = platform::prefixCharacters(event.summary, maxSummaryCharacters);
        event.eventID = std::move(eventID);
        event.details = normalizedDetails(event.details);
        if (auto normalized = acceptedLine(event, std::numeric_limits<std::size_t>::max())) {
            kept.push_back(std::move(*normalized));
        }
    }
    return boundedSupportLines(kept, limit);
}

std::optional<std::string> DiagnosticEventLogger::supportReportRequestedLine(std::string_view platform,
                                                                             std::string_view surface,
                                                                             std::string_view peerPlatform,
                                                                             SystemTime reportAt) {
    SupportDiagnosticEvent event;
    event.timestampUTC = formatUTC(reportAt);
    event.severity = "INFO";
    event.category = "support";
    event.flow = "support";
    event.eventID = "support_report_requested";
    event.productID = std::string(defaultProductID);
    event.summary = "platform=" + safeLabel(platform) + "; surface=" + safeLabel(surface) +
                    "; peer_platform=" + safeLabel(peerPlatform) + "; support report requested";
    return acceptedLine(event, std::numeric_limits<std::size_t>::max());
}

} // namespace quandrel
