#include "Core/Diagnostics/DiagnosticEventLog.hpp"
#include "Core/Support/SupportReportProtocol.hpp"

#include "Platform/Files/Files.hpp"
#include "Platform/Json/Json.hpp"
#include "TestSupport/TestSupport.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <set>

namespace support_diagnostic_lines_tests {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using quandrel::DiagnosticDetails;
using quandrel::DiagnosticEventLogger;
using quandrel::DiagnosticLogEvent;
using quandrel::SupportDiagnosticEvent;
using quandrel::SupportReportContributionValidator;
namespace platform = quandrel::platform;
using Json = nlohmann::ordered_json;

namespace {

const platform::SystemTime reportAt{sys_days{2025y / March / 14} + 9h + 30min};

DiagnosticLogEvent row(std::string eventName, DiagnosticDetails details = {},
                       platform::SystemTime at = reportAt - 60s) {
    return DiagnosticLogEvent{DiagnosticEventLogger::formatUTC(at),
                              "apple",
                              "mac_unified_app",
                              "screen",
                              std::move(eventName),
                              "INFO",
                              "none",
                              "none",
                              "message",
                              std::move(details)};
}

SupportDiagnosticEvent decode(const std::string& line) {
    return SupportDiagnosticEvent::fromJson(platform::parseJsonObject(line));
}

// A valid support line at a timestamp, with a severity and a summary of a given size.
std::string supportLine(const std::string& timestamp, const std::string& severity,
                        std::size_t summaryLength = 1, const std::string& eventID = "event") {
    return Json{
        {"category", "other"},       {"event_id", eventID},  {"flow", "flow"},
        {"product_id", "tessaly"},   {"severity", severity}, {"summary", std::string(summaryLength, 's')},
        {"timestamp_utc", timestamp}}
        .dump();
}

std::string at(int second) {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "2025-03-14T09:%02d:%02d.000Z", second / 60, second % 60);
    return buffer;
}

} // namespace

// ---- Field rules ----

TEST(SupportLineRules, NormalizesCategorySeverityAndLabels) {
    const std::vector<std::pair<std::string, std::string>> categories{
        {"Pairing", "pairing"},       {"DISCOVERY", "discovery"},
        {"camera_support", "camera"}, {"workspace_pair", "pairing"},
        {"profile", "file"},          {"transport", "connection"},
        {"reconnect", "connection"},  {"application", "lifecycle"},
        {"shutdown", "other"},        {"", "other"}};
    for (const auto& [flow, category] : categories) {
        EXPECT_EQ(DiagnosticEventLogger::normalizedCategory(flow), category) << flow;
    }
    const std::vector<std::pair<std::string, std::string>> severities{
        {"fatal", "FATAL"}, {"Error", "ERROR"}, {"Warning", "WARN"}, {"warn", "WARN"},
        {"debug", "INFO"},  {"", "INFO"},       {"ERROR ", "INFO"}};
    for (const auto& [level, severity] : severities) {
        EXPECT_EQ(DiagnosticEventLogger::normalizedSeverity(level), severity) << level;
    }
    const std::vector<std::pair<std::string, std::string>> labels{
        {"mac_unified_app", "mac_unified_app"},
        {"screen share", "screen_share"},
        {"a/b:c", "a_b:c"},
        {std::string(100, 'x'), std::string(64, 'x')},
        {"", "unknown"},
        {"   ", "___"},
        {"e\xCC\x81", "e_"}, // letter and combining accent: two scalars
        {"\xC3\xA9", "_"},   // precomposed: one
        {"a\xFF", "a_"}};
    for (const auto& [text, label] : labels) {
        EXPECT_EQ(DiagnosticEventLogger::safeLabel(text), label) << text;
    }
}

TEST(SupportLineRules, RecognisesPlainNumbers) {
    for (const char* value : {"42", "-7", "0.25", "12.0", "-0.5", "\xD9\xA3", "\xC2\xBD"}) {
        EXPECT_TRUE(DiagnosticEventLogger::isNumericDetailValue(value)) << value;
    }
    for (const char* value : {"+3", "1e5", ".5", "5.", "1.2.3", "--1", "-", "", "1 2"}) {
        EXPECT_FALSE(DiagnosticEventLogger::isNumericDetailValue(value)) << value;
    }
    EXPECT_TRUE(DiagnosticEventLogger::isNumericDetailValue(std::string(24, '9')));
    EXPECT_FALSE(DiagnosticEventLogger::isNumericDetailValue(std::string(25, '9')));
}

TEST(SupportLineRules, SanitizesFreeText) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"password : hunter2 more", "password=[REDACTED] more"},
        {"token=abc, next", "token=[REDACTED] next"},
        {"api key=1 APIKEY=2 api-key:3", "api key=[REDACTED] APIKEY=[REDACTED] api-key=[REDACTED]"},
        {"tokens=5", "tokens=5"},
        {"token=[REDACTED]", "token=[REDACTED]"},
        // credentials the keyword rule alone would leave in the text
        {"Authorization: Bearer eyJhbGciOi.x.y sent", "Authorization=[REDACTED] sent"},
        {"authorization=basic dXNlcjpwYXNz", "authorization=[REDACTED]"},
        {"header Bearer eyJhbGciOi", "header Bearer [REDACTED]"},
        {"access_token=abc refresh-token: def", "access_token=[REDACTED] refresh-token=[REDACTED]"},
        {"client_secret=s x-api-key=k accessToken=t",
         "client_secret=[REDACTED] x-api-key=[REDACTED] accessToken=[REDACTED]"},
        // addresses and paths
        {"peer 10.0.0.12:48225 lost", "peer [network-address]:48225 lost"},
        {"build 1.2.3.4", "build [network-address]"},
        {"v12345.1.1.1", "v12345.1.1.1"},
        {"at /data/user/0/com.app/files/x \"y\"", "at [path] \"y\""},
        {"open '/Data/Data/com.app/db'", "open '[path]'"},
        {"C:\\Users\\Ann\\Desktop\\a.txt failed", "[path] failed"},
        {"e:\\users\\bob", "[path]"},
        {"/Users/ann/Desktop", "/Users/ann/Desktop"},
        // content replaces the whole text
        {"dropped a Camera Frame", "[redacted diagnostic message]"},
        {"uploaded to Redmine", "[redacted diagnostic message]"},
        {"PRIVATE KEY missing", "[redacted diagnostic message]"},
        {std::string(300, 'a'), std::string(240, 'a')},
    };
    for (const auto& [input, expected] : cases) {
        const std::string sanitized = DiagnosticEventLogger::sanitizeText(input);
        EXPECT_EQ(sanitized, expected) << input;
        EXPECT_TRUE(SupportReportContributionValidator::safeRecentLogText(sanitized)) << input;
    }
}

TEST(SupportLineRules, NormalizesDetails) {
    EXPECT_EQ(DiagnosticEventLogger::normalizedDetails(std::nullopt), std::nullopt);
    EXPECT_EQ(DiagnosticEventLogger::normalizedDetails(DiagnosticDetails{}), std::nullopt);
    DiagnosticDetails ten;
    for (char c = 'a'; c < 'a' + 10; ++c) {
        ten[std::string(1, c) + "_key"] = "v";
    }
    const auto kept = DiagnosticEventLogger::normalizedDetails(ten);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->size(), 8u);
    EXPECT_EQ(kept->rbegin()->first, "h_key");
    EXPECT_EQ(DiagnosticEventLogger::normalizedDetails(DiagnosticDetails{
                  {"Upper", "v"}, {"a-b", "v"}, {"1a", "v"}, {"_a", "v"}, {"long", std::string(65, 'v')}}),
              std::nullopt);
    EXPECT_EQ(DiagnosticEventLogger::normalizedDetails(DiagnosticDetails{{"ok", ""}, {"Bad", "v"}}),
              (DiagnosticDetails{{"ok", ""}}));
}

// ---- Summary and details of one row ----

TEST(SupportSummary, SelectsOrdersAndCleansAllowListedDetails) {
    EXPECT_EQ(DiagnosticEventLogger::sanitizedSummary(row("x", {{"foo", "1"}, {"bar", "2"}})),
              "event=recorded");
    // Priority keys first in their order, then the rest by key; keys folded for the allow-list.
    EXPECT_EQ(DiagnosticEventLogger::sanitizedSummary(row("x", {{"platform", "android"},
                                                                {"Result_Code", "failed"},
                                                                {"reason_code", "password: hunter2"},
                                                                {"app_build", "7"},
                                                                {"note", "free text"}})),
              "reason_code=password=[REDACTED]; Result_Code=failed; app_build=7; platform=android");
    // Crash rows rank the stack keys first.
    EXPECT_EQ(
        DiagnosticEventLogger::sanitizedSummary(
            row("crash.stack_frame", {{"reason_code", "r"}, {"binary_offset", "12"}, {"binary_uuid", "u"}})),
        "binary_uuid=u; binary_offset=12; reason_code=r");
    // Lens values must be numeric and named exactly; sample rows take any numeric value.
    EXPECT_EQ(
        DiagnosticEventLogger::sanitizedSummary(row(
            "camera.lens_geometry", {{"source_width", "1920"}, {"Source_Width", "1"}, {"mirrored", "yes"}})),
        "source_width=1920");
    EXPECT_EQ(
        DiagnosticEventLogger::sanitizedSummary(row("Decode_Sample", {{"fps", "29.97"}, {"codec", "h264"}})),
        "fps=29.97");
    // An address inside a selected value; a value naming content; the 240-character cut.
    EXPECT_EQ(DiagnosticEventLogger::sanitizedSummary(row("x", {{"device", "at 192.168.0.9"}})),
              "device=at [network-address]");
    EXPECT_EQ(DiagnosticEventLogger::sanitizedSummary(row("x", {{"device", "has private key"}})),
              "device=[redacted diagnostic message]");
    EXPECT_EQ(DiagnosticEventLogger::sanitizedSummary(
                  row("x", {{"device", std::string(200, 'd')}, {"platform", std::string(200, 'p')}}))
                  .size(),
              240u);
}

TEST(SupportSummary, ScreenStartTimingTravelsOnlyWithinBounds) {
    DiagnosticLogEvent wait = row("first_render_wait", {{"elapsed_ms", "0012"}, {"timeout_ms", "90000000"}});
    EXPECT_EQ(DiagnosticEventLogger::screenStartTimingDetails(wait),
              (DiagnosticDetails{{"elapsed_ms", "12"}}));
    EXPECT_EQ(DiagnosticEventLogger::sanitizedSummary(wait), "elapsed_ms=0012");
    EXPECT_EQ(DiagnosticEventLogger::supportDetails(wait), (DiagnosticDetails{{"elapsed_ms", "12"}}));

    DiagnosticLogEvent timeout =
        row("first_render_timeout", {{"elapsed_ms", "0001500"},
                                     {"timeout_ms", "86400001"},
                                     {"reason_code", "screen_first_render_timeout"}});
    EXPECT_EQ(DiagnosticEventLogger::screenStartTimingDetails(timeout),
              (DiagnosticDetails{{"elapsed_ms", "1500"}, {"reason_code", "screen_first_render_timeout"}}));
    timeout.surface = "other_app";
    EXPECT_TRUE(DiagnosticEventLogger::screenStartTimingDetails(timeout).empty());
}

TEST(SupportDetails, CameraEventsKeepBoundedCountsAsWritten) {
    EXPECT_EQ(DiagnosticEventLogger::supportDetails(
                  row("camera.request_sent",
                      {{"source_width", "01920"}, {"target_bitrate", "250000000"}, {"mirrored", "true"}})),
              (DiagnosticDetails{{"source_width", "01920"}}));
    EXPECT_EQ(DiagnosticEventLogger::supportDetails(row("camera.request_sent", {{"exception_type", "E"}})),
              std::nullopt);

    // All eleven keys: the first eight are kept, so the line still passes the validator.
    DiagnosticDetails all;
    for (const char* key :
         {"source_width", "source_height", "encoded_width", "encoded_height", "image_width", "image_height",
          "target_fps", "target_bitrate", "rotation_degrees", "lens_front", "mirrored"}) {
        all[key] = "1";
    }
    const DiagnosticLogEvent camera = row("camera.screen_quality", all);
    const auto details = DiagnosticEventLogger::supportDetails(camera);
    ASSERT_TRUE(details);
    EXPECT_EQ(details->size(), 8u);
    EXPECT_EQ(details->count("target_bitrate"), 1u);
    EXPECT_EQ(details->count("rotation_degrees"), 0u);
    const auto line = DiagnosticEventLogger::supportLine(camera, true);
    ASSERT_TRUE(line);
    EXPECT_EQ(decode(*line).details, details);
}

TEST(SupportDetails, OtherEventsTakeAllowListedKeysCleaned) {
    // Crash rows: the first eight stack keys present, in list order, cleaned and cut to 64.
    DiagnosticDetails crash;
    for (auto key : DiagnosticEventLogger::stackDetailKeys) {
        crash[std::string(key)] = "v";
    }
    crash["diagnostic_report_code"] = "at 10.1.2.3 " + std::string(80, 'x');
    const auto crashDetails = DiagnosticEventLogger::supportDetails(row("crash.stack_frame", crash));
    ASSERT_TRUE(crashDetails);
    EXPECT_EQ(crashDetails->size(), 8u);
    for (auto key : {"diagnostic_report_code", "binary_uuid", "binary_offset", "stack_frame_index",
                     "stack_thread_index", "stack_kind", "diagnostic_source", "diagnostic_kind"}) {
        EXPECT_EQ(crashDetails->count(key), 1u) << key;
    }
    EXPECT_EQ(crashDetails->at("diagnostic_report_code"), "at [network-address] " + std::string(43, 'x'));

    // Signature pad: bounded counters in plain decimal and a listed reason.
    EXPECT_EQ(DiagnosticEventLogger::supportDetails(
                  row("signature_pad.draft_apply_stopped", {{"sample_count", "0012"},
                                                            {"elapsed_ms", "90000000"},
                                                            {"idle_timeout_ms", "12000"},
                                                            {"reason_code", "user_cancel"}})),
              (DiagnosticDetails{
                  {"idle_timeout_ms", "12000"}, {"reason_code", "user_cancel"}, {"sample_count", "12"}}));
    EXPECT_EQ(DiagnosticEventLogger::supportDetails(
                  row("signature_pad.draft_apply_failed", {{"reason_code", "user_gone"}})),
              std::nullopt);

    // Eight exception keys and two counters: the eight smallest keys of the ten.
    DiagnosticDetails busy;
    for (const char* key : {"exception_type", "exception_domain", "exception_code", "underlying_error_domain",
                            "underlying_error_code", "exception_stack_kind", "exception_stack_fingerprint",
                            "exception_top_frame"}) {
        busy[key] = "v";
    }
    busy["elapsed_ms"] = "5";
    busy["sample_count"] = "3";
    const auto busyDetails =
        DiagnosticEventLogger::supportDetails(row("signature_pad.draft_apply_progress", busy));
    ASSERT_TRUE(busyDetails);
    EXPECT_EQ(busyDetails->size(), 8u);
    EXPECT_EQ(busyDetails->begin()->first, "elapsed_ms");
    EXPECT_EQ(busyDetails->count("sample_count"), 1u);
    EXPECT_EQ(busyDetails->count("underlying_error_code"), 0u);
    EXPECT_EQ(busyDetails->count("underlying_error_domain"), 0u);

    EXPECT_EQ(DiagnosticEventLogger::supportDetails(
                  row("screen.media_receive_failed", {{"screen_operation_code", "op-0123456789abcdef"}})),
              (DiagnosticDetails{{"screen_operation_code", "op-0123456789abcdef"}}));
    EXPECT_EQ(DiagnosticEventLogger::supportDetails(
                  row("screen.media_receive_failed", {{"screen_operation_code", "op-0123456789ABCDEF"}})),
              std::nullopt);
}

TEST(SupportLine, ConvertsOneRow) {
    DiagnosticLogEvent pairing =
        row("Crash.Stack Frame", {{"product_id", "quandrel/mac"}, {"app_version", "2.1"}});
    pairing.flow = "Workspace_Pairing";
    pairing.level = "warning";
    const auto line = DiagnosticEventLogger::supportLine(pairing, true);
    ASSERT_TRUE(line);
    EXPECT_EQ(*line,
              "{\"category\":\"pairing\",\"event_id\":\"crash.stack_frame\",\"flow\":\"Workspace_Pairing\","
              "\"product_id\":\"quandrel_mac\",\"severity\":\"WARN\",\"summary\":\"app_version=2.1\","
              "\"timestamp_utc\":\"2025-03-14T09:29:00.000Z\"}");

    const auto plain = DiagnosticEventLogger::supportLine(row("event"), false);
    ASSERT_TRUE(plain);
    EXPECT_EQ(decode(*plain).productID, "tessaly");
    EXPECT_EQ(decode(*plain).category, "screen");

    DiagnosticLogEvent odd = row("x");
    odd.flow = "\xC3\xA9\xC3\xA9";
    EXPECT_EQ(decode(*DiagnosticEventLogger::supportLine(odd, false)).flow, "__");

    EXPECT_FALSE(DiagnosticEventLogger::supportLine(row("2fa.check"), false));
    EXPECT_FALSE(DiagnosticEventLogger::supportLine(row(std::string(65, 'e')), false));
    DiagnosticLogEvent badTime = row("event");
    badTime.timestampUtc = "yesterday";
    EXPECT_FALSE(DiagnosticEventLogger::supportLine(badTime, false));
}

// ---- Reading rows from the logs ----

class SupportLinesFromLogs : public ::testing::Test {
protected:
    quandrel::testing::TemporaryFolder folder;

    fs::path writeLog(const std::string& name, const std::vector<DiagnosticLogEvent>& rows,
                      const std::string& separator = "\n") {
        std::string text;
        for (const auto& r : rows) {
            text += r.encodedLine() + separator;
        }
        return writeRaw(name, text);
    }
    fs::path writeRaw(const std::string& name, const std::string& text) {
        const fs::path path = folder.path() / name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    static std::vector<std::string> eventIDs(const std::vector<std::string>& lines) {
        std::vector<std::string> ids;
        for (const auto& line : lines) {
            ids.push_back(decode(line).eventID);
        }
        return ids;
    }
};

TEST_F(SupportLinesFromLogs, TakesTheWindowClosedAtBothEnds) {
    DiagnosticLogEvent noFraction = row("no_fraction");
    noFraction.timestampUtc = "2025-03-14T09:25:00Z";
    const fs::path log =
        writeLog("a.jsonl", {row("too_old", {}, reportAt - 900s - 1ms), row("edge", {}, reportAt - 900s),
                             row("late", {}, reportAt + 1ms), noFraction, row("at_report", {}, reportAt)});
    EXPECT_EQ(eventIDs(DiagnosticEventLogger::sanitizedSupportLines({log}, 1000, reportAt, 900, true)),
              (std::vector<std::string>{"edge", "no_fraction", "at_report"}));
}

TEST_F(SupportLinesFromLogs, SortsStablyAcrossFilesAndSkipsWhatCannotBeRead) {
    const fs::path first =
        writeLog("first.jsonl", {row("b_first", {}, reportAt - 10s), row("c", {}, reportAt - 5s)});
    const fs::path second =
        writeRaw("second.jsonl", row("a_second", {}, reportAt - 10s).encodedLine() + "\r\n" + "not a row\r" +
                                     "{\"truncated\":" + "\xE2\x80\xA8" +
                                     row("d", {}, reportAt - 20s).encodedLine() + "\f");
    const fs::path invalid = writeRaw("invalid.jsonl", row("hidden").encodedLine() + "\xFF\n");
    const std::vector<fs::path> urls{first, folder.path() / "missing.jsonl", second, invalid, folder.path()};
    EXPECT_EQ(eventIDs(DiagnosticEventLogger::sanitizedSupportLines(urls, 1000, reportAt, 900, true)),
              (std::vector<std::string>{"d", "b_first", "a_second", "c"}));
}

TEST_F(SupportLinesFromLogs, BoundsTheLimit) {
    std::vector<DiagnosticLogEvent> rows;
    for (int i = 0; i < 1200; ++i) {
        rows.push_back(row("event", {}, reportAt - 600s + milliseconds(i)));
    }
    const fs::path log = writeLog("many.jsonl", rows);
    EXPECT_TRUE(DiagnosticEventLogger::sanitizedSupportLines({log}, 0, reportAt, 900, true).empty());
    EXPECT_TRUE(DiagnosticEventLogger::sanitizedSupportLines({log}, -3, reportAt, 900, true).empty());
    const auto lines = DiagnosticEventLogger::sanitizedSupportLines({log}, 5000, reportAt, 900, true);
    ASSERT_EQ(lines.size(), 1000u);
    EXPECT_EQ(decode(lines.front()).timestampUTC, DiagnosticEventLogger::formatUTC(reportAt - 600s + 200ms));
    EXPECT_EQ(DiagnosticEventLogger::sanitizedSupportLines({log}, 2, reportAt, 900, true).size(), 2u);
}

TEST_F(SupportLinesFromLogs, LeavesDetailsOutUnlessAsked) {
    const fs::path log = writeLog("d.jsonl", {row("failed", {{"exception_type", "NSError"}})});
    EXPECT_FALSE(
        decode(DiagnosticEventLogger::sanitizedSupportLines({log}, 10, reportAt, 900, false).at(0)).details);
    EXPECT_EQ(
        decode(DiagnosticEventLogger::sanitizedSupportLines({log}, 10, reportAt, 900, true).at(0)).details,
        (DiagnosticDetails{{"exception_type", "NSError"}}));
}

// ---- Bounding and re-normalizing lines ----

TEST(BoundedSupportLines, PrefersImportantLinesWhenCutting) {
    const std::vector<std::string> five{supportLine(at(1), "INFO"), supportLine(at(2), "ERROR"),
                                        supportLine(at(3), "INFO"), supportLine(at(4), "WARN"),
                                        supportLine(at(5), "INFO")};
    EXPECT_EQ(DiagnosticEventLogger::boundedSupportLines(five, 3),
              (std::vector<std::string>{five[1], five[3], five[4]}));
    EXPECT_EQ(DiagnosticEventLogger::boundedSupportLines(five, 1), (std::vector<std::string>{five[3]}));
    EXPECT_TRUE(DiagnosticEventLogger::boundedSupportLines(five, 0).empty());

    // Equal timestamps keep input order, but after a cut the important line comes first.
    const std::vector<std::string> tie{supportLine(at(9), "INFO"), supportLine(at(9), "FATAL"),
                                       supportLine(at(1), "INFO")};
    EXPECT_EQ(DiagnosticEventLogger::boundedSupportLines(tie, 3),
              (std::vector<std::string>{tie[2], tie[0], tie[1]}));
    EXPECT_EQ(DiagnosticEventLogger::boundedSupportLines(tie, 2), (std::vector<std::string>{tie[1], tie[0]}));

    // Lines that are not support lines are dropped whatever their number.
    const std::vector<std::string> junk{"not json",
                                        "{}",
                                        supportLine(at(1), "info"),
                                        "\xFF",
                                        supportLine("2025-03-14", "INFO"),
                                        supportLine(at(2), "INFO")};
    EXPECT_EQ(DiagnosticEventLogger::boundedSupportLines(junk, 10), (std::vector<std::string>{junk[5]}));
}

TEST(BoundedSupportLines, CapsAtOneThousandLinesNewestAndImportantFirst) {
    // 1,500 candidates, 200 of them errors: all 200 and the newest 800 INFO lines stay.
    const auto base = sys_days{2025y / March / 14} + 9h;
    std::vector<std::string> lines;
    std::vector<std::string> infoLines;
    for (int i = 0; i < 1500; ++i) {
        const bool error = i < 1400 && i % 7 == 0;
        lines.push_back(
            supportLine(DiagnosticEventLogger::formatUTC(base + milliseconds(i)), error ? "ERROR" : "INFO"));
        if (!error) {
            infoLines.push_back(lines.back());
        }
    }
    const auto kept = DiagnosticEventLogger::boundedSupportLines(lines, 5000);
    ASSERT_EQ(kept.size(), 1000u);
    std::vector<std::string> expected;
    const std::set<std::string> newestInfo(infoLines.end() - 800, infoLines.end());
    for (const auto& line : lines) {
        if (decode(line).severity == "ERROR" || newestInfo.count(line) != 0) {
            expected.push_back(line);
        }
    }
    EXPECT_EQ(kept, expected);
}

TEST(BoundedSupportLines, SpendsTheByteBudgetOldestFirst) {
    // Lines of about 1,100 bytes (240 four-byte characters of summary) overflow 262,144
    // bytes; a short line after the skipped ones still fits.
    std::string summary;
    for (int k = 0; k < 240; ++k) {
        summary += "\xF0\x9F\x98\x80";
    }
    std::vector<std::string> lines;
    for (int i = 0; i < 300; ++i) {
        Json line = platform::parseJsonObject(supportLine(at(i), "INFO"));
        line["summary"] = summary;
        lines.push_back(platform::writeJson(line, platform::JsonWriteOptions::log()));
    }
    lines.push_back(supportLine("2025-03-14T10:00:00.000Z", "INFO"));
    const auto kept = DiagnosticEventLogger::boundedSupportLines(lines, 1000);
    std::size_t keptBytes = 0;
    for (const auto& line : kept) {
        keptBytes += line.size();
    }
    EXPECT_LE(keptBytes, 262'144u);
    EXPECT_GT(keptBytes - lines.back().size() + lines.front().size(), 262'144u);
    ASSERT_GE(kept.size(), 2u);
    EXPECT_EQ(kept.front(), lines.front());
    EXPECT_EQ(kept[kept.size() - 2], lines[kept.size() - 2]);
    EXPECT_EQ(kept.back(), lines.back());
}

TEST(NormalizeSupportLines, RebuildsLinesInCanonicalForm) {
    Json peer = platform::parseJsonObject(supportLine(at(3), "warning", 300, "Camera.Lens Geometry"));
    peer["category"] = "Screen Share";
    peer["flow"] = "flow/one";
    Json details = Json::object();
    for (char c = 'a'; c < 'a' + 9; ++c) {
        details[std::string(1, c)] = "v";
    }
    details["Bad"] = "v";
    peer["details"] = details;
    const auto lines = DiagnosticEventLogger::normalizeSupportLines({peer.dump(), "junk"}, 10);
    ASSERT_EQ(lines.size(), 1u);
    const SupportDiagnosticEvent event = decode(lines[0]);
    EXPECT_EQ(event.category, "Screen_Share");
    EXPECT_EQ(event.flow, "flow_one");
    EXPECT_EQ(event.severity, "WARN");
    EXPECT_EQ(event.eventID, "camera.lens_geometry");
    EXPECT_EQ(event.summary, std::string(240, 's'));
    ASSERT_TRUE(event.details);
    EXPECT_EQ(event.details->size(), 8u);
    EXPECT_EQ(event.details->rbegin()->first, "h");
    EXPECT_EQ(lines[0], event.encodedLine());

    // The summary is not cleaned here: an unsafe one is refused.
    Json unsafe = platform::parseJsonObject(supportLine(at(4), "INFO"));
    unsafe["summary"] = "token=abc";
    EXPECT_TRUE(DiagnosticEventLogger::normalizeSupportLines({unsafe.dump()}, 10).empty());
    EXPECT_TRUE(DiagnosticEventLogger::normalizeSupportLines({peer.dump()}, 0).empty());
}

TEST(SupportReportRequestedLine, RecordsTheRequest) {
    EXPECT_EQ(
        DiagnosticEventLogger::supportReportRequestedLine("macos", "mac app", "android", reportAt),
        "{\"category\":\"support\",\"event_id\":\"support_report_requested\",\"flow\":\"support\","
        "\"product_id\":\"tessaly\",\"severity\":\"INFO\",\"summary\":\"platform=macos; surface=mac_app; "
        "peer_platform=android; support report requested\",\"timestamp_utc\":\"2025-03-14T09:30:00.000Z\"}");
    const std::string long64(64, 'x');
    EXPECT_EQ(DiagnosticEventLogger::supportReportRequestedLine(long64, long64, long64, reportAt),
              std::nullopt);
}

} // namespace
} // namespace support_diagnostic_lines_tests
