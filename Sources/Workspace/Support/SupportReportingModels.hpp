#pragma once

// The values a support report passes between its stages: the user's draft, the
// evidence sources of the bundle, the built bundle, and the error the bundle
// builder and the support service client raise with the text the user sees.

#include "Platform/Core/Error.hpp"
#include "Platform/Dates/Iso8601.hpp"
#include "Platform/Json/JsonFwd.hpp"
#include "Core/Support/SupportReportProtocol+Frames.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quandrel {

// The report as the support report window assembles it. It enforces no length,
// trimming or value set: it carries what the window gives.
struct SupportReportDraft {
    std::string reportID; // 32 lower-case hexadecimal digits
    std::string trigger;  // "manual", "unexpected_exit" or the suggestion's trigger
    std::string category; // the label chosen, as displayed
    std::string appVersion;
    std::string summary;
    std::string whatHappened;
    std::string expectedResult;
    std::string reproductionSteps;
    std::string frequency;
    std::string impact;
    platform::SystemTime createdAtUTC;

    bool operator==(const SupportReportDraft&) const = default;

    // Keys are the field names; the instant whole-second UTC text. Every key is
    // required when reading (throws JsonReadError).
    platform::Json toJson() const;
    static SupportReportDraft fromJson(const platform::Json& json);
};

// A mobile contribution's deferral to an earlier workspace, as the bundle keeps it
// (the request, host and client identifiers are not kept). Fixed snake-case keys.
struct SupportReportDeferralDescriptor {
    std::string reason;
    std::string incidentAtUTC;
    std::string evidenceWindowStartUTC;
    std::string evidenceWindowEndUTC;
    std::string sessionID;
    std::string connectionInstanceID;

    bool operator==(const SupportReportDeferralDescriptor&) const = default;

    platform::Json toJson() const;
    static SupportReportDeferralDescriptor fromJson(const platform::Json& json);
};

// One evidence source of a report: this Mac, or the connected mobile peer.
struct SupportReportSourceDescriptor {
    std::string source;   // "desktop" or "mobile"
    std::string platform; // "macos", or the peer's "ios", "ipados", "android"
    std::string reportID;
    std::string category;
    std::string summary;
    platform::SystemTime createdAtUTC;
    std::string workspaceState;
    std::optional<std::string> viewerPhase;
    std::int64_t eventCount = 0;
    bool includesScreenshot = false;
    std::optional<SupportReportContributionEnvironment> environment;
    std::optional<SupportReportDeferralDescriptor> deferred;

    bool operator==(const SupportReportSourceDescriptor&) const = default;

    // Keys are the field names; absent optionals are left out (never null) and may
    // be missing when reading.
    platform::Json toJson() const;
    static SupportReportSourceDescriptor fromJson(const platform::Json& json);
};

// What a bundle build returns. It owns no file: the window removes the archive
// through the builder.
struct SupportBundleResult {
    std::string reportID;
    std::filesystem::path bundleURL;
    std::int64_t bytes = 0;                  // at most 10,485,760
    std::vector<std::string> includedFiles; // member names, sorted
    std::vector<SupportReportSourceDescriptor> sources;

    bool operator==(const SupportBundleResult&) const = default;
};

// The error of the bundle builder and the support service client. `bundle` and
// `transport` carry the finished user text.
class SupportReportingError : public Error {
public:
    enum class Case { bundle, transport, identityUnavailable };

    Case kind;
    std::string message;

    static SupportReportingError bundle(std::string message);
    static SupportReportingError transport(std::string message);
    // Its text is looked up when the error is made.
    static SupportReportingError identityUnavailable();

    bool operator==(const SupportReportingError& other) const {
        return kind == other.kind && message == other.message;
    }

private:
    SupportReportingError(Case c, std::string message, std::string description);
};

// The bundle's key form: a new word at each capital after a non-capital and at the
// last capital of a run followed by a lower-case letter; words lower-cased and
// joined with "_". "reportID" -> "report_id", "launchIDHash" -> "launch_id_hash";
// snake-case keys stay as they are.
std::string supportBundleSnakeCaseKey(std::string_view key);
// The value with every object key, at every depth, in that form.
platform::Json supportBundleSnakeCased(const platform::Json& value);

// Leading and trailing white space and line breaks removed, then the first 2000
// user-perceived characters.
std::string supportSourceSummary(std::string_view summary);

} // namespace quandrel
