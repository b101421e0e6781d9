#include "Core/Support/SupportReportProtocol.hpp"

#include <gtest/gtest.h>

namespace support_report_protocol_tests {
namespace {

using quandrel::SupportReportContributionValidator;
using Json = nlohmann::ordered_json;

namespace {

Json validLine() {
    return Json{{"timestamp_utc", "2025-03-14T09:26:53.589Z"},
                {"severity", "WARN"},
                {"category", "screen"},
                {"flow", "screen"},
                {"event_id", "screen.first_render_wait"},
                {"product_id", "tessaly"},
                {"summary", "reason_code=screen_first_render_timeout"}};
}

bool valid(const Json& line) {
    return SupportReportContributionValidator::validateDiagnosticEventLine(line.dump());
}

Json with(const char* key, Json value) {
    Json line = validLine();
    line[key] = std::move(value);
    return line;
}

} // namespace

TEST(SupportReportContributionValidator, AcceptsSupportEventIdentifiers) {
    for (const char* id : {"camera.lens_geometry", "a", "crash.stack_frame", "app_2.x9",
                           "\xCE\xB2"
                           "eta"}) {
        EXPECT_TRUE(SupportReportContributionValidator::isSupportEventID(id)) << id;
    }
    for (const char* id : {"", "Camera.x", "a..b", ".a", "a.", "2fa", "a.9b", "a-b", "a b", "_a"}) {
        EXPECT_FALSE(SupportReportContributionValidator::isSupportEventID(id)) << id;
    }
    EXPECT_TRUE(SupportReportContributionValidator::isSupportEventID(std::string(64, 'a')));
    EXPECT_FALSE(SupportReportContributionValidator::isSupportEventID(std::string(65, 'a')));
    for (auto id : SupportReportContributionValidator::coreEventIDs) {
        EXPECT_TRUE(SupportReportContributionValidator::isSupportEventID(id)) << id;
    }
}

TEST(SupportReportContributionValidator, AcceptsCanonicalLinesOnly) {
    EXPECT_TRUE(valid(validLine()));
    Json reordered = Json::object();
    for (const char* key :
         {"summary", "product_id", "event_id", "flow", "category", "severity", "timestamp_utc"}) {
        reordered[key] = validLine()[key];
    }
    EXPECT_TRUE(valid(reordered));
    EXPECT_TRUE(valid(with("details", Json::object())));
    EXPECT_TRUE(valid(with("details", Json{{"elapsed_ms", "12"}, {"k2", ""}})));
    EXPECT_TRUE(valid(with("timestamp_utc", "2025-03-14T09:26:53Z")));
    EXPECT_TRUE(valid(with("timestamp_utc", "2025-03-14T10:26:53.5+01:00")));
    EXPECT_TRUE(valid(with("summary", std::string(240, 'a'))));
    std::string accented;
    for (int i = 0; i < 240; ++i) {
        accented += "e\xCC\x81"; // 240 characters, 720 bytes
    }
    EXPECT_TRUE(valid(with("summary", accented)));

    Json missing = validLine();
    missing.erase("summary");
    Json nineDetails = Json::object();
    for (int i = 0; i < 9; ++i) {
        nineDetails["k" + std::to_string(i)] = "v";
    }
    const std::vector<std::pair<std::string, Json>> refused{
        {"missing key", missing},
        {"extra key", with("extra", "x")},
        {"null details", with("details", nullptr)},
        {"details array", with("details", Json::array())},
        {"nine details", with("details", nineDetails)},
        {"details key upper", with("details", Json{{"Elapsed", "1"}})},
        {"details key digit", with("details", Json{{"1a", "1"}})},
        {"details key underscore", with("details", Json{{"_a", "1"}})},
        {"details value number", with("details", Json{{"a", 1}})},
        {"details value long", with("details", Json{{"a", std::string(65, 'v')}})},
        {"details value unsafe", with("details", Json{{"a", "10.0.0.1"}})},
        {"number value", with("flow", 5)},
        {"lower severity", with("severity", "warn")},
        {"space for T", with("timestamp_utc", "2025-03-14 09:26:53Z")},
        {"date only", with("timestamp_utc", "2025-03-14")},
        {"non-ASCII label", with("flow", "\xC3\xA9"
                                         "cran")},
        {"empty label", with("category", "")},
        {"long label", with("product_id", std::string(65, 'p'))},
        {"event id", with("event_id", "Screen.x")},
        {"long summary", with("summary", std::string(241, 'a'))},
    };
    for (const auto& [name, line] : refused) {
        EXPECT_FALSE(valid(line)) << name;
    }
    for (const char* text : {"", "not json", "[1]", "{\"a\":1,\"a\":2}"}) {
        EXPECT_FALSE(SupportReportContributionValidator::validateDiagnosticEventLine(text)) << text;
    }
}

TEST(SupportReportContributionValidator, SafeTextIsAlreadyRedacted) {
    for (const char* text :
         {"token=[REDACTED]", "Password=[redacted] later", "version 1.2.3", "tokens=5", "/Users/ann/file",
          "Bearer [REDACTED]", "access_token=[REDACTED]", "C:\\Program Files\\x"}) {
        EXPECT_TRUE(SupportReportContributionValidator::safeRecentLogText(text)) << text;
    }
    for (const char* text : {"token=abc", "API key: x", "peer 192.168.1.20", "1.2.3.4", "/DATA/USER/0/app",
                             "d:\\users\\ann", "has a Private Key", "see REDMINE", "payload_base64",
                             "Authorization: Bearer eyJhbGciOi", "client-secret: x"}) {
        EXPECT_FALSE(SupportReportContributionValidator::safeRecentLogText(text)) << text;
    }
    // Only the credential word refuses; the other forms are masked where the text is stored.
    for (const char* text : {"Bearer eyJhbGciOi", "access_token=abc", "refreshToken=abc"}) {
        EXPECT_TRUE(SupportReportContributionValidator::safeRecentLogText(text)) << text;
    }
}

} // namespace
} // namespace support_report_protocol_tests
