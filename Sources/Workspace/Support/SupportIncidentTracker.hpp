#pragma once

// When to suggest that the user report a problem, and why a report window opens.
// The tracker watches actionable error events: a fatal event or an integrity
// failure is suggested at once, any other error at its second occurrence of the
// same key within ten minutes; each key is suggested at most once per process.

#include "Platform/Dates/Iso8601.hpp"
#include "Platform/Uuid/Uuid.hpp"
#include "Workspace/Support/LaunchStateStore.hpp"
#include "Workspace/Workspace/WorkspaceContracts.hpp"

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quandrel {

struct SupportIncidentSuggestion {
    std::string trigger;   // "fatal_error", "integrity_failure" or "repeated_failure"
    std::string category;  // the report category of the flow
    std::string summary;   // the trigger's default summary
    std::string eventName; // normalized
    platform::SystemTime detectedAtUTC;

    bool operator==(const SupportIncidentSuggestion&) const = default;
};

// Why the report window opens. Every context made has its own id, so two made with
// the same content differ; a copy equals its original.
struct SupportReportLaunchContext {
    platform::Uuid id = platform::Uuid::random();
    std::string trigger; // "manual", "unexpected_exit" or a suggestion's trigger
    std::string category;
    std::string suggestedSummary;
    std::optional<std::string> eventName;
    std::optional<UnexpectedExitIncident> unexpectedExit;
    std::optional<platform::SystemTime> detectedAtUTC;
    std::optional<DesktopWorkspaceSnapshot> workspaceSnapshot;

    bool operator==(const SupportReportLaunchContext&) const = default;
};

// One per process; any thread. observe() takes only the tracker's own lock and
// calls nothing while holding it, so it may run inside the diagnostic log's
// recording path.
class SupportIncidentTracker {
public:
    static constexpr double repeatWindow = 600.0; // seconds
    static constexpr std::string_view fatalErrorTrigger = "fatal_error";
    static constexpr std::string_view integrityFailureTrigger = "integrity_failure";
    static constexpr std::string_view repeatedFailureTrigger = "repeated_failure";

    SupportIncidentTracker() = default;
    SupportIncidentTracker(const SupportIncidentTracker&) = delete;
    SupportIncidentTracker& operator=(const SupportIncidentTracker&) = delete;

    // Levels other than error and fatal (trimmed, any case) leave no trace.
    std::optional<SupportIncidentSuggestion> observe(std::string_view flow, std::string_view eventName,
                                                        std::string_view level,
                                                        platform::SystemTime observedAt);

    // Whether a shown repeated-failure suggestion of this category may be withdrawn
    // now that the operation recovered; never while a report window is open.
    static bool shouldClearRepeatedSuggestion(const std::optional<SupportReportLaunchContext>& context,
                                              std::string_view matchingCategory, bool supportReportIsOpen);

    // Trimmed of white space and line breaks; the fallback when nothing is left.
    static std::string normalized(std::string_view text, std::string_view fallback);
    // The report category of a normalized flow.
    static std::string category(std::string_view flow);

private:
    std::mutex lock_;
    std::map<std::string, std::vector<platform::SystemTime>> failures_;
    std::set<std::string> suggestedKeys_;
};

} // namespace quandrel
