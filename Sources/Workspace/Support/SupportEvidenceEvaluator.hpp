#pragma once

// Whether the diagnostic logs back an unexpected exit: a report is offered for one
// only when actionable application errors were logged in the last minutes of the
// run that ended. The same actionability rule filters live events for the
// incident tracker.

#include "Platform/Dates/Iso8601.hpp"
#include "Core/Diagnostics/DiagnosticEventLog.hpp"
#include "Workspace/Diagnostics/DiagnosticLog.hpp"
#include "Workspace/Support/LaunchStateStore.hpp"

#include <cstdint>

namespace quandrel {

struct UnexpectedExitEvidenceAssessment {
    bool isSufficient = false; // appErrorEventCount > 0
    platform::SystemTime windowStartUTC;
    platform::SystemTime windowEndUTC; // the incident's detection
    std::int64_t appErrorEventCount = 0;

    bool operator==(const UnexpectedExitEvidenceAssessment&) const = default;
};

// Pure static operations; they never fail and write nothing.
namespace UnexpectedExitEvidenceEvaluator {

inline constexpr double maximumEvidenceWindow = 600.0; // seconds

// Counts the actionable events of every existing log file (a duplicate counts
// twice) whose time lies in the window, both ends included. Unreadable files,
// lines that are no event and unreadable times are skipped.
UnexpectedExitEvidenceAssessment assess(const UnexpectedExitIncident& incident,
                                           const DiagnosticLog& diagnostics);

// An error or fatal event with a real flow and event name; an "…operation_failed"
// error only with a reason, error-code or exception detail key. Lists and reads no
// files and records nothing: it runs inside the log's recording path.
bool isActionable(const DiagnosticLogEvent& event);

// The later of `endAtUTC` minus 600 s and the start of the run.
platform::SystemTime evidenceWindowStart(platform::SystemTime launchStartedAtUTC,
                                         platform::SystemTime endAtUTC);

} // namespace UnexpectedExitEvidenceEvaluator

} // namespace quandrel
