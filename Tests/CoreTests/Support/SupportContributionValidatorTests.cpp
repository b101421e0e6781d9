#include "Core/Support/SupportReportProtocol.hpp"
#include "CoreTests/Support/SupportContributionTestSupport.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace quandrel::testing {
namespace support_contribution_validator_tests {
namespace {

using Validator = SupportReportContributionValidator;

template <class Frame> bool passes(const Frame& frame) {
    try {
        Validator::validate(frame);
        return true;
    } catch (const Validator::Error& error) {
        EXPECT_EQ(error, Validator::Error::invalidMessage());
        return false;
    }
}

template <class Frame> struct Case {
    const char* name;
    std::function<void(Frame&)> edit;
    bool valid;
};

template <class Frame> void expectCases(const Frame& base, const std::vector<Case<Frame>>& cases) {
    ASSERT_TRUE(passes(base));
    for (const auto& c : cases) {
        Frame frame = base;
        c.edit(frame);
        EXPECT_EQ(passes(frame), c.valid) << c.name;
    }
}

std::string repeated(std::string_view piece, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
        out += piece;
    }
    return out;
}

// A valid event line of exactly `bytes` UTF-8 bytes: its summary is padded with
// characters of 21 bytes each ("a" and ten combining accents), so it stays within
// 240 characters.
std::string lineOfBytes(std::size_t bytes) {
    const std::string heavy = "a" + repeated("\xCC\x81", 10);
    const std::size_t pad = bytes - supportEventLine("").size();
    return supportEventLine(repeated(heavy, pad / heavy.size()) + std::string(pad % heavy.size(), 'a'));
}

void setLogs(SupportReportContribution& c, std::vector<std::string> lines) {
    c.diagnostics.eventCount = static_cast<std::int64_t>(lines.size());
    c.diagnostics.recentLogs = std::move(lines);
}

std::string line(const char* key, const char* value) {
    auto json = nlohmann::ordered_json::parse(supportEventLine());
    json[key] = value;
    return json.dump();
}

TEST(SupportContributionValidator, Requests) {
    SupportReportContributionRequest request{{{"support.report.contribution.request", "0.1", "request-1",
                                               "mac-local", "phone-1", "workspace-1", "connection-1"},
                                              "report-1"},
                                             "report-1",
                                             8};
    using C = Case<SupportReportContributionRequest>;
    expectCases(
        request,
        {
            C{"expiry 0", [](auto& r) { r.expiresInSeconds = 0; }, false},
            C{"expiry 1", [](auto& r) { r.expiresInSeconds = 1; }, true},
            C{"expiry 60", [](auto& r) { r.expiresInSeconds = 60; }, true},
            C{"expiry 61", [](auto& r) { r.expiresInSeconds = 61; }, false},
            C{"operation differs from report", [](auto& r) { r.operationID = "report-2"; }, false},
            C{"another type", [](auto& r) { r.type = "support.report.contribution"; }, false},
            C{"another version", [](auto& r) { r.protocolVersion = "0.2"; }, false},
            C{"identifier of 128", [](auto& r) { r.sessionID = std::string(128, 's'); }, true},
            C{"identifier of 129", [](auto& r) { r.sessionID = std::string(129, 's'); }, false},
            C{"identifier with a space", [](auto& r) { r.requestID = "request 1"; }, false},
            C{"identifier with a slash", [](auto& r) { r.hostDeviceID = "mac/local"; }, false},
            C{"identifier with a non-ASCII letter", [](auto& r) { r.clientDeviceID = "t\xC3\xA9l"; }, true},
            C{"128 decomposed characters", [](auto& r) { r.sessionID = repeated("e\xCC\x81", 128); }, true},
            C{"empty identifier", [](auto& r) { r.connectionInstanceID = ""; }, false},
        });
}

TEST(SupportContributionValidator, Contributions) {
    // The long lines fail on their bytes alone.
    ASSERT_EQ(lineOfBytes(2049).size(), 2049u);
    ASSERT_TRUE(Validator::validateDiagnosticEventLine(lineOfBytes(2049)));
    using C = Case<SupportReportContribution>;
    const std::string twoThousand = "  " + std::string(1998, 'x');
    expectCases(
        validContribution(),
        {
            C{"android source", [](auto& c) { c.sourcePlatform = "android"; }, true},
            C{"windows source", [](auto& c) { c.sourcePlatform = "windows"; }, false},
            C{"category", [](auto& c) { c.category = "Crash"; }, false},
            C{"blank summary", [](auto& c) { c.summary = " \n\t "; }, false},
            C{"summary of 2,000 with leading spaces", [&](auto& c) { c.summary = twoThousand; }, true},
            C{"summary of 2,001", [&](auto& c) { c.summary = twoThousand + "x"; }, false},
            C{"workspace state", [](auto& c) { c.diagnostics.workspaceState = "paused"; }, false},
            C{"no logs", [](auto& c) { setLogs(c, {}); }, false},
            C{"count mismatch", [](auto& c) { c.diagnostics.eventCount = 2; }, false},
            C{"privacy", [](auto& c) { c.privacy = "redacted"; }, false},
            C{"operation differs from report", [](auto& c) { c.operationID = "report-2"; }, false},
            C{"line of 2,048 bytes", [](auto& c) { setLogs(c, {lineOfBytes(2048)}); }, true},
            C{"line of 2,049 bytes", [](auto& c) { setLogs(c, {lineOfBytes(2049)}); }, false},
            C{"262,144 bytes in all",
              [](auto& c) { setLogs(c, std::vector<std::string>(128, lineOfBytes(2048))); }, true},
            C{"262,145 bytes in all",
              [](auto& c) {
                  auto lines = std::vector<std::string>(127, lineOfBytes(2048));
                  lines.push_back(lineOfBytes(1024));
                  lines.push_back(lineOfBytes(1025));
                  setLogs(c, std::move(lines));
              },
              false},
            C{"blank line", [](auto& c) { setLogs(c, {" "}); }, false},
            C{"info severity", [](auto& c) { setLogs(c, {line("severity", "info")}); }, false},
            C{"token with a value", [](auto& c) { setLogs(c, {line("summary", "token=abc")}); }, false},
            C{"token redacted", [](auto& c) { setLogs(c, {line("summary", "token=[REDACTED]")}); }, true},
            C{"bearer credential", [](auto& c) { setLogs(c, {line("summary", "Bearer abc.def")}); }, true},
            C{"suffixed key", [](auto& c) { setLogs(c, {line("summary", "access_token=x")}); }, true},
            C{"authorization header",
              [](auto& c) { setLogs(c, {line("summary", "Authorization: Basic dXNlcg==")}); }, false},
            C{"dotted quad", [](auto& c) { setLogs(c, {line("summary", "peer 10.1.2.3")}); }, false},
            C{"version number", [](auto& c) { setLogs(c, {line("summary", "build 1.2.3")}); }, true},
            C{"upper-case data path", [](auto& c) { setLogs(c, {line("summary", "/DATA/DATA/com.x/f")}); },
              false},
            C{"Private Key", [](auto& c) { setLogs(c, {line("summary", "Private Key")}); }, false},
            C{"REDMINE", [](auto& c) { setLogs(c, {line("summary", "see REDMINE")}); }, false},
            C{"viewer phase", [](auto& c) { c.diagnostics.viewerPhase = "first_frame.wait-2"; }, true},
            C{"viewer phase with a space", [](auto& c) { c.diagnostics.viewerPhase = "first frame"; }, false},
            C{"empty environment", [](auto& c) { c.environment.emplace(); }, true},
            C{"capability count 255", [](auto& c) { c.environment.emplace().capabilityCount = 255; }, true},
            C{"capability count 256", [](auto& c) { c.environment.emplace().capabilityCount = 256; }, false},
            C{"capability count -1", [](auto& c) { c.environment.emplace().capabilityCount = -1; }, false},
            C{"environment label non-ASCII",
              [](auto& c) { c.environment.emplace().deviceModel = "t\xC3\xA9l"; }, false},
            C{"environment label unsafe", [](auto& c) { c.environment.emplace().osVersion = "1.2.3.4"; },
              false},
            C{"form factor", [](auto& c) { c.environment.emplace().formFactor = "watch"; }, false},
            C{"local role", [](auto& c) { c.environment.emplace().localRole = "client"; }, true},
        });
}

TEST(SupportContributionValidator, Deferrals) {
    using C = Case<SupportReportContribution>;
    auto base = validContribution();
    base.deferred = validDeferral();
    expectCases(
        base,
        {
            C{"window of 900 s",
              [](auto& c) {
                  c.deferred->evidenceWindowStartUTC = "2025-03-14T09:05:00Z";
                  c.deferred->evidenceWindowEndUTC = "2025-03-14T09:20:00Z";
              },
              true},
            C{"window of 901 s",
              [](auto& c) {
                  c.deferred->evidenceWindowStartUTC = "2025-03-14T09:04:59Z";
                  c.deferred->evidenceWindowEndUTC = "2025-03-14T09:20:00Z";
              },
              false},
            C{"start equals end",
              [](auto& c) {
                  c.deferred->evidenceWindowStartUTC = "2025-03-14T09:20:00Z";
                  c.deferred->evidenceWindowEndUTC = "2025-03-14T09:20:00Z";
              },
              false},
            C{"incident on the start", [](auto& c) { c.deferred->incidentAtUTC = "2025-03-14T09:10:00Z"; },
              true},
            C{"incident on the end", [](auto& c) { c.deferred->incidentAtUTC = "2025-03-14T09:25:00.000Z"; },
              true},
            C{"incident before the window",
              [](auto& c) { c.deferred->incidentAtUTC = "2025-03-14T09:09:59Z"; }, false},
            C{"incident with an offset",
              [](auto& c) { c.deferred->incidentAtUTC = "2025-03-14T10:20:00+01:00"; }, true},
            C{"incident after the contribution", [](auto& c) { c.createdAtUTC = "2025-03-14T09:19:59Z"; },
              false},
            C{"the contribution's own session", [](auto& c) { c.deferred->sessionID = c.sessionID; }, false},
            C{"the contribution's own connection",
              [](auto& c) { c.deferred->connectionInstanceID = c.connectionInstanceID; }, false},
            C{"another host", [](auto& c) { c.deferred->hostDeviceID = "mac-other"; }, false},
            C{"a space for the T", [](auto& c) { c.deferred->incidentAtUTC = "2025-03-14 09:20:00Z"; },
              false},
            C{"reason not an event id", [](auto& c) { c.deferred->reason = "Screen.wait"; }, false},
        });
}

TEST(SupportContributionValidator, PendingIncidentNotices) {
    SupportIncidentPendingNotice notice{{"support.incident.pending", "0.1", "request-1", "mac-local",
                                         "phone-1", "workspace-1", "connection-1"},
                                        "app.crash",
                                        "2025-03-14T09:20:00.5Z"};
    using C = Case<SupportIncidentPendingNotice>;
    expectCases(notice,
                {
                    C{"whole seconds", [](auto& n) { n.incidentAtUTC = "2025-03-14T09:20:00Z"; }, true},
                    C{"offset", [](auto& n) { n.incidentAtUTC = "2025-03-14T09:20:00-05:00"; }, true},
                    C{"date alone", [](auto& n) { n.incidentAtUTC = "2025-03-14"; }, false},
                    C{"reason with an empty piece", [](auto& n) { n.reason = "app..crash"; }, false},
                    C{"reason piece with a digit first", [](auto& n) { n.reason = "app.2crash"; }, false},
                    C{"identifier with a slash", [](auto& n) { n.sessionID = "a/b"; }, false},
                    C{"type", [](auto& n) { n.type = "support.report.contribution"; }, false},
                });
}

TEST(SupportContributionValidator, StoredContributionHasTheOtherCredentialFormsMasked) {
    auto c = validContribution();
    auto detailed = nlohmann::ordered_json::parse(supportEventLine());
    detailed["details"] = {{"header", "proxy_authorization: Bearer eyJhbGciOi"},
                           {"reason_code", "first_frame"}};
    detailed["product_id"] = "x_token:abc";
    setLogs(c,
            {supportEventLine(), line("summary", "sent Bearer abc.def and access_token=x"), detailed.dump()});
    c.environment.emplace().deviceModel = "refreshToken:abc";
    ASSERT_TRUE(passes(c));

    const auto stored = Validator::redactingCredentials(c);
    EXPECT_EQ(stored.diagnostics.recentLogs[0], c.diagnostics.recentLogs[0]); // untouched: the peer's bytes
    const auto summary = nlohmann::json::parse(stored.diagnostics.recentLogs[1]);
    EXPECT_EQ(summary["summary"], "sent Bearer [REDACTED] and access_token=[REDACTED]");
    const auto details = nlohmann::json::parse(stored.diagnostics.recentLogs[2]);
    EXPECT_EQ(details["details"]["header"], "proxy_authorization=[REDACTED]");
    EXPECT_EQ(details["details"]["reason_code"], "first_frame");
    EXPECT_EQ(details["product_id"], "redacted");
    EXPECT_EQ(stored.environment->deviceModel, "redacted");
    // What is stored still passes, so a bundle built from it keeps the peer's report.
    EXPECT_TRUE(passes(stored));
}

} // namespace
} // namespace support_contribution_validator_tests
} // namespace quandrel::testing
