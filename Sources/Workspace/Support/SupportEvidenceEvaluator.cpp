#include "Workspace/Support/SupportEvidenceEvaluator.hpp"

#include "Platform/Files/Files.hpp"
#include "Platform/Text/Text.hpp"
#include "Platform/Text/Unicode.hpp"

#include <algorithm>

namespace quandrel::UnexpectedExitEvidenceEvaluator {

using platform::SystemTime;

namespace {

std::string normalized(std::string_view text) {
    return platform::lowercased(platform::trimWhitespaceAndNewlines(text));
}

bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

bool isFailureDetailKey(std::string_view key) {
    const std::string lower = platform::lowercased(key);
    return lower == "reason_code" || lower == "error_code" || endsWith(lower, "_reason") ||
           endsWith(lower, "_reason_code") || endsWith(lower, "_error_code") ||
           lower.starts_with("exception_");
}

// Calls `line` for every non-empty piece between CR and LF bytes.
template <class Visit> void forEachLine(std::string_view text, Visit&& line) {
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = std::min(text.find_first_of("\r\n", start), text.size());
        if (end > start) {
            line(text.substr(start, end - start));
        }
        start = end + 1;
    }
}

} // namespace

SystemTime evidenceWindowStart(SystemTime launchStartedAtUTC, SystemTime endAtUTC) {
    const auto candidate = endAtUTC - std::chrono::duration_cast<SystemTime::duration>(
                                          std::chrono::duration<double>(maximumEvidenceWindow));
    return candidate >= launchStartedAtUTC ? candidate : launchStartedAtUTC;
}

bool isActionable(const DiagnosticLogEvent& event) {
    const std::string level = normalized(event.level);
    if (level != "error" && level != "fatal") {
        return false;
    }
    const std::string flow = normalized(event.flow);
    const std::string name = normalized(event.eventName);
    if (flow.empty() || flow == "unknown" || name.empty() || name == "unknown.event") {
        return false;
    }
    if (level == "fatal" || !endsWith(name, "operation_failed")) {
        return true;
    }
    return std::any_of(event.details.begin(), event.details.end(),
                       [](const auto& entry) { return isFailureDetailKey(entry.first); });
}

UnexpectedExitEvidenceAssessment assess(const UnexpectedExitIncident& incident,
                                           const DiagnosticLog& diagnostics) {
    UnexpectedExitEvidenceAssessment assessment;
    assessment.windowEndUTC = incident.detectedAtUTC;
    assessment.windowStartUTC = evidenceWindowStart(incident.startedAtUTC, incident.detectedAtUTC);
    for (const auto& url : diagnostics.existingLogURLs()) {
        Bytes bytes;
        try {
            bytes = platform::readFile(url);
        } catch (const std::exception&) {
            continue; // rotated away or unreadable since it was listed
        }
        forEachLine(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                    [&](std::string_view line) {
                        DiagnosticLogEvent event;
                        try {
                            event = DiagnosticLogEvent::fromLine(line);
                        } catch (const std::exception&) {
                            return; // truncated or foreign
                        }
                        const auto at = platform::parseInternetDateTimeEitherForm(event.timestampUtc);
                        if (at && *at >= assessment.windowStartUTC && *at <= assessment.windowEndUTC &&
                            isActionable(event)) {
                            ++assessment.appErrorEventCount;
                        }
                    });
    }
    assessment.isSufficient = assessment.appErrorEventCount > 0;
    return assessment;
}

} // namespace quandrel::UnexpectedExitEvidenceEvaluator
