#include "Core/Diagnostics/DiagnosticEventLog.hpp"
#include "Core/Support/SupportReportProtocol.hpp"

#include "Platform/Files/Files.hpp"
#include "TestSupport/TestSupport.hpp"

#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <thread>
#include <unistd.h>

namespace diagnostic_event_log_tests {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using quandrel::DiagnosticBundleFile;
using quandrel::DiagnosticDetails;
using quandrel::DiagnosticEventLogger;
using quandrel::DiagnosticLogEvent;
using quandrel::SupportDiagnosticEvent;
namespace platform = quandrel::platform;

namespace {

const platform::SystemTime fixedDate{sys_days{2025y / March / 14} + 9h + 26min + 53s + 589ms};

std::string read(const fs::path& path) {
    return quandrel::stringOf(platform::readFile(path));
}

void writeText(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

DiagnosticLogEvent record(const DiagnosticEventLogger& logger, std::string_view message,
                          const DiagnosticDetails& details = {}) {
    return logger.recordApple("surface", "flow", "event", "INFO", "session", "correlation", message, details,
                              fixedDate);
}

class DiagnosticEventLog : public ::testing::Test {
protected:
    quandrel::testing::TemporaryFolder folder;
    fs::path log = folder.path() / "logs" / "events.jsonl";
};

} // namespace

TEST_F(DiagnosticEventLog, RowBytesAreSortedRedactedAndUnescaped) {
    const DiagnosticEventLogger logger(log);
    const auto row = logger.recordApple(
        " screen ", "pairing", "pair.start", "  warning\n", "s-1", "c-1",
        "saved to /tmp/\xC3\xA9 \"quoted\"\t",
        {{"apiKey", "k"}, {"pairing_phase", "confirm"}, {"Session_Token", "t"}}, fixedDate);
    const std::string expected =
        R"({"correlationId":"c-1","details":{"Session_Token":"[redacted]","apiKey":"[redacted]",)"
        R"("pairing_phase":"confirm"},"eventName":"pair.start","flow":"pairing","level":"WARNING",)"
        R"("message":"saved to /tmp/é \"quoted\"","sessionId":"s-1","side":"apple","surface":"screen",)"
        R"("timestampUtc":"2025-03-14T09:26:53.589Z"})"
        "\n";
    EXPECT_EQ(read(log), expected);
    EXPECT_EQ(row.level, "WARNING");
    EXPECT_EQ(row.surface, "screen");
    EXPECT_EQ(DiagnosticEventLogger::readEvents(log), std::vector{row});

    record(logger, "no details");
    const std::string all = read(log);
    EXPECT_NE(all.find(R"("details":{},)"), std::string::npos);
    EXPECT_TRUE(DiagnosticEventLogger::readEvents(log).back().details.empty());
}

TEST_F(DiagnosticEventLog, OwnRowEncoderMatchesTheLogJsonStyle) {
    DiagnosticLogEvent event;
    event.timestampUtc = "2025-03-14T09:26:53.589Z";
    event.side = "apple";
    event.surface = "a\\b";
    event.flow = std::string("ctl\x01\x1f\x7f", 5);
    event.eventName = "\b\f\n\r\t";
    event.level = "\xE2\x80\xA8 \xF0\x9F\x98\x80";
    event.sessionId = "s";
    event.correlationId = "c/d";
    event.message = "m";
    event.details = {{"Z", "1"}, {"a", "\""}, {"\xC3\xA9", "x"}, {"b/c", "/"}};
    EXPECT_EQ(event.encodedLine(), platform::writeJson(event.toJson(), platform::JsonWriteOptions::log()));
    EXPECT_EQ(DiagnosticLogEvent::fromLine(event.encodedLine()), event);
}

TEST_F(DiagnosticEventLog, OwnRowEncoderMatchesAtEveryLengthAndPlace) {
    // The encoder works on words of eight bytes: every length around them, with a byte
    // that needs escaping (or one next to those that do) at every place, through the
    // one-off string and a buffer kept across rows of growing and shrinking size.
    const std::string marks[] = {"\"", "\\", std::string(1, '\0'), "\x1f", " ", "\x7f", "\xC3\xA9", "!"};
    std::string buffer;
    for (std::size_t length = 0; length <= 25; ++length) {
        for (const auto& mark : marks) {
            for (std::size_t at = 0; at <= length; ++at) {
                std::string text(length, 'x');
                text.insert(at, mark);
                DiagnosticLogEvent event;
                event.timestampUtc = "2025-03-14T09:26:53.589Z";
                event.side = "apple";
                event.surface = text;
                event.flow = std::string(length, 'f');
                event.eventName = "e";
                event.level = "INFO";
                event.sessionId = text + text;
                event.correlationId = "";
                event.message = "m";
                event.details = {{text, text}, {"k" + text, std::string(length % 9, 'v')}};
                const std::string line = event.encodedLine();
                ASSERT_EQ(line, platform::writeJson(event.toJson(), platform::JsonWriteOptions::log()))
                    << length << " " << at;
                ASSERT_EQ(event.encodedLine(buffer), line + "\n") << length << " " << at;
            }
        }
    }
}

TEST_F(DiagnosticEventLog, RefusesEmptyFieldsAndInconsistentLimitsWritingNothing) {
    const DiagnosticEventLogger logger(log);
    EXPECT_THROW(record(logger, "   \n"), std::invalid_argument);
    EXPECT_THROW(logger.recordApple("s", "f", "e", "\t", "s", "c", "m", {}, fixedDate),
                 std::invalid_argument);
    EXPECT_FALSE(fs::exists(log));
    EXPECT_THROW(DiagnosticEventLogger(log, 0, 1), std::invalid_argument);
    EXPECT_THROW(DiagnosticEventLogger(log, 100, -1), std::invalid_argument);
    EXPECT_THROW(DiagnosticEventLogger(log, std::nullopt, 2), std::invalid_argument);
    EXPECT_NO_THROW(DiagnosticEventLogger(log, 100, 0));
}

TEST_F(DiagnosticEventLog, RotatesWhenTheLiveFileReachesMaxBytesExactly) {
    const DiagnosticEventLogger logger(log, 100, 2);
    fs::create_directories(log.parent_path());
    const fs::path archive1 = log.parent_path() / "events.1.jsonl";
    const fs::path archive2 = log.parent_path() / "events.2.jsonl";
    writeText(archive1, "old-1\n");
    writeText(archive2, "old-2\n");

    writeText(log, std::string(99, 'x'));
    record(logger, "under");
    EXPECT_EQ(read(archive1), "old-1\n") << "99 bytes: appended, not rotated";
    EXPECT_EQ(read(log).substr(0, 99), std::string(99, 'x'));

    writeText(log, std::string(100, 'y'));
    const auto row = record(logger, "at");
    EXPECT_EQ(read(archive2), "old-1\n");
    EXPECT_EQ(read(archive1), std::string(100, 'y'));
    EXPECT_EQ(DiagnosticEventLogger::readEvents(log), std::vector{row});

    EXPECT_EQ(logger.existingLogURLs(), (std::vector<fs::path>{log, archive1, archive2}));
}

TEST_F(DiagnosticEventLog, WritesToWhateverThePathNamesNowEvenWhenTheFileMovesAway) {
    const DiagnosticEventLogger logger(log);
    record(logger, "one");
    fs::rename(log, folder.path() / "moved.jsonl"); // another process's rotation
    record(logger, "two");
    fs::remove(log);
    record(logger, "three");
    EXPECT_EQ(DiagnosticEventLogger::readEvents(folder.path() / "moved.jsonl").size(), 1u);
    const auto rows = DiagnosticEventLogger::readEvents(log);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].message, "three");
    fs::remove_all(log.parent_path());
    record(logger, "four"); // the folder is made again
    EXPECT_EQ(DiagnosticEventLogger::readEvents(log).size(), 1u);
    DiagnosticEventLogger::closeRetainedFile();
}

TEST_F(DiagnosticEventLog, ArchiveNamesAlwaysEndInJsonl) {
    const fs::path folderPath = folder.path();
    EXPECT_EQ(DiagnosticEventLogger(folderPath / "diag.log", 1, 3).archiveURL(2),
              folderPath / "diag.2.jsonl");
    EXPECT_EQ(DiagnosticEventLogger(folderPath / "diag", 1, 3).archiveURL(1), folderPath / "diag.1.jsonl");

    const DiagnosticEventLogger logger(folderPath / "crash.jsonl", 1, 3);
    writeText(folderPath / "crash.1.jsonl", "");
    writeText(folderPath / "crash.3.jsonl", "");
    EXPECT_EQ(logger.existingLogURLs(),
              (std::vector<fs::path>{folderPath / "crash.jsonl", folderPath / "crash.1.jsonl",
                                     folderPath / "crash.3.jsonl"}));
    EXPECT_EQ(DiagnosticEventLogger(folderPath / "x.jsonl").existingLogURLs(),
              std::vector<fs::path>{folderPath / "x.jsonl"});
}

TEST_F(DiagnosticEventLog, DefaultLogLivesInTheStateFolderAndNeverRotates) {
    folder.pointUserFoldersHere();
    const fs::path expected = folder.path() / "state" / "Quandrel" / "Logs" / "quandrel-apple.jsonl";
    EXPECT_EQ(DiagnosticEventLogger::defaultAppleLogURL(), expected);
    EXPECT_FALSE(fs::exists(expected.parent_path()));

    fs::create_directories(expected.parent_path());
    writeText(expected, "");
    fs::resize_file(expected, 6 * 1024 * 1024);
    DiagnosticEventLogger::recordDefaultApple("s", "f", "e", "INFO", "x", "y", "m", {}, fixedDate);
    EXPECT_GT(fs::file_size(expected), 6u * 1024 * 1024);
    EXPECT_EQ(std::distance(fs::directory_iterator(expected.parent_path()), fs::directory_iterator()), 1);
}

TEST_F(DiagnosticEventLog, ReadsBackStrictly) {
    EXPECT_TRUE(DiagnosticEventLogger::readEvents(log).empty()) << "missing file";
    const DiagnosticEventLogger logger(log);
    const auto a = record(logger, "a");
    const auto b = record(logger, "b");
    const std::string lineA = a.encodedLine();
    const std::string lineB = b.encodedLine();

    writeText(log, "\n  \t \n  " + lineA + "\t\n\n" + lineB + "\n   \n");
    EXPECT_EQ(DiagnosticEventLogger::readEvents(log), (std::vector{a, b}));

    writeText(log, "");
    EXPECT_TRUE(DiagnosticEventLogger::readEvents(log).empty());

    auto withExtra = platform::parseJsonObject(lineA);
    withExtra["app_build"] = "7";
    writeText(log, platform::writeJson(withExtra) + "\n");
    EXPECT_EQ(DiagnosticEventLogger::readEvents(log), std::vector{a});

    auto allEmpty = platform::parseJsonObject(lineA);
    for (auto& [key, value] : allEmpty.items()) {
        value = key == "details" ? platform::Json::object() : platform::Json("");
    }
    writeText(log, platform::writeJson(allEmpty) + "\n");
    EXPECT_EQ(DiagnosticEventLogger::readEvents(log).size(), 1u);

    auto missing = platform::parseJsonObject(lineA);
    missing.erase("correlationId");
    auto numberDetail = platform::parseJsonObject(lineA);
    numberDetail["details"]["n"] = 1;
    auto nullField = platform::parseJsonObject(lineA);
    nullField["message"] = nullptr;
    for (const std::string& bad :
         {lineA + "\n{\n" + lineB + "\n", lineA + "\n" + lineB.substr(0, 40),
          platform::writeJson(missing) + "\n", platform::writeJson(numberDetail) + "\n",
          platform::writeJson(nullField) + "\n"}) {
        writeText(log, bad);
        EXPECT_THROW(DiagnosticEventLogger::readEvents(log), platform::JsonReadError) << bad;
    }

    auto invalid = lineA;
    invalid.replace(invalid.find("\"a\""), 3, "\"\xFF\"");
    writeText(log, invalid + "\n");
    EXPECT_EQ(DiagnosticEventLogger::readEvents(log).front().message, "\xEF\xBF\xBD");
}

TEST_F(DiagnosticEventLog, RedactsValuesOfSecretLookingKeys) {
    const DiagnosticDetails input{{"host_public_key", "1"}, {"is_keyframe", "2"}, {"claim_token", "3"},
                                  {"private_beta", "4"},    {"PassWord", "5"},    {"result_code", "6"},
                                  {"monkey", "7"},          {"reason", "8"}};
    const DiagnosticDetails expected{{"host_public_key", "[redacted]"}, {"is_keyframe", "[redacted]"},
                                     {"claim_token", "[redacted]"},     {"private_beta", "[redacted]"},
                                     {"PassWord", "[redacted]"},        {"result_code", "6"},
                                     {"monkey", "[redacted]"},          {"reason", "8"}};
    EXPECT_EQ(DiagnosticEventLogger::redacted(input), expected);
    EXPECT_TRUE(DiagnosticEventLogger::redacted({}).empty());
}

TEST_F(DiagnosticEventLog, ConcurrentWritersNeverInterleaveWithinALine) {
    const DiagnosticEventLogger logger(log, 2048, 50);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 100; ++i) {
                record(logger,
                       "thread " + std::to_string(t) + " row " + std::to_string(i) + std::string(40, '.'));
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    std::size_t rows = 0;
    for (const auto& url : logger.existingLogURLs()) {
        ASSERT_NO_THROW(rows += DiagnosticEventLogger::readEvents(url).size()) << url;
    }
    EXPECT_EQ(rows, 400u);
}

TEST(SupportDiagnosticEventRecord, DetailsAreOptionalAndNeverWrittenAsNull) {
    SupportDiagnosticEvent event{"2025-03-14T09:26:53.589Z", "INFO",    "support",      "support",
                                 "support_report_requested", "tessaly", "platform=mac", std::nullopt};
    EXPECT_EQ(event.encodedLine(),
              R"({"category":"support","event_id":"support_report_requested","flow":"support",)"
              R"("product_id":"tessaly","severity":"INFO","summary":"platform=mac",)"
              R"("timestamp_utc":"2025-03-14T09:26:53.589Z"})");
    EXPECT_EQ(SupportDiagnosticEvent::fromJson(platform::parseJsonObject(event.encodedLine())), event);

    auto withNull = event.toJson();
    withNull["details"] = nullptr;
    EXPECT_EQ(SupportDiagnosticEvent::fromJson(withNull).details, std::nullopt);

    event.details = DiagnosticDetails{{"b", "/x"}, {"a", "1"}};
    EXPECT_NE(event.encodedLine().find(R"("details":{"a":"1","b":"/x"},)"), std::string::npos);
    EXPECT_EQ(SupportDiagnosticEvent::fromJson(event.toJson()), event);

    auto noSummary = event.toJson();
    noSummary.erase("summary");
    EXPECT_THROW(SupportDiagnosticEvent::fromJson(noSummary), platform::JsonReadError);
}

TEST(DiagnosticBundleNames, SafeFileNameTable) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"app/crash", "app-crash"},
        {"C:\\Logs", "C--Logs"},
        {"  main log \n", "main log"},
        {"   ", "log"},
        {"", "log"},
        {"?%*|\"<>:", "--------"},
        {"ünïcode.v2", "ünïcode.v2"},
        {"..", ".."},
    };
    for (const auto& [label, expected] : cases) {
        EXPECT_EQ(DiagnosticEventLogger::safeFileName(label), expected) << label;
    }
}

TEST_F(DiagnosticEventLog, BundleCopiesExistingLogsUnderDistinctNamesWithAManifest) {
    const fs::path sources = folder.path() / "sources";
    fs::create_directories(sources);
    writeText(sources / "crash.jsonl", "crash\n");
    writeText(sources / "main", "main\n");
    writeText(sources / "other.jsonl", "other\n");
    writeText(sources / "evil.json", "{}\n");
    const fs::path bundle = folder.path() / "out" / "bundle";
    fs::create_directories(bundle);
    writeText(bundle / "main.log", "stale copy of an earlier bundle\n");

    const auto result =
        DiagnosticEventLogger::createBundle(bundle,
                                            {{"crash/apple", sources / "crash.jsonl"},
                                             {"main", sources / "main"},
                                             {"crash:apple", sources / "other.jsonl"},
                                             {"diagnostic-bundle-manifest", sources / "evil.json"},
                                             {"gone", sources / "missing.jsonl"}},
                                            fixedDate);

    // Labels in code-point order: "crash/apple" < "crash:apple" < "diagnostic-..." < "main".
    ASSERT_EQ(result.files.size(), 4u);
    EXPECT_EQ(result.files[0], (DiagnosticBundleFile{"crash/apple", (sources / "crash.jsonl").string(),
                                                     (bundle / "crash-apple.jsonl").string(), 6}));
    EXPECT_EQ(result.files[1].bundlePath, (bundle / "crash-apple-2.jsonl").string());
    EXPECT_EQ(read(bundle / "crash-apple-2.jsonl"), "other\n");
    EXPECT_EQ(result.files[2].bundlePath, (bundle / "diagnostic-bundle-manifest-2.json").string());
    EXPECT_EQ(result.files[3].bundlePath, (bundle / "main.log").string());
    EXPECT_EQ(read(bundle / "main.log"), "main\n");
    EXPECT_EQ(result.bundleDirectory, bundle.string());
    EXPECT_EQ(result.manifestPath, (bundle / "diagnostic-bundle-manifest.json").string());

    const std::string text = read(bundle / "diagnostic-bundle-manifest.json");
    EXPECT_EQ(text.back(), '\n');
    EXPECT_NE(text.find("\\/"), std::string::npos) << "paths keep the serializer's escaped solidus";
    EXPECT_LT(text.find("\"createdAtUtc\""), text.find("\"files\""));
    const auto manifest = platform::parseJsonObject(text);
    EXPECT_EQ(manifest["createdAtUtc"], "2025-03-14T09:26:53.589Z");
    EXPECT_EQ(manifest["schema"], "quandrel.diagnostic-bundle.v1");
    EXPECT_EQ(manifest["purpose"],
              "Collect Windows and Apple JSONL logs so failures can be diagnosed from a merged timeline.");
    ASSERT_EQ(manifest["files"].size(), 4u);
    EXPECT_EQ(DiagnosticBundleFile::fromJson(manifest["files"][0]), result.files[0]);
    EXPECT_EQ(manifest.size(), 4u);
}

TEST(SanitizeText, MasksSecretsAddressesPathsAndContent) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"failed token=abc123 then", "failed token=[REDACTED] then"},
        {"Password : hunter2, retry", "Password=[REDACTED] retry"},
        {"API-Key=x api_key:y apikey = z", "API-Key=[REDACTED] api_key=[REDACTED] apikey=[REDACTED]"},
        {"tokens=abc", "tokens=abc"},
        {"token=[REDACTED]", "token=[REDACTED]"},
        {"peer 192.168.1.20:48225 down", "peer [network-address]:48225 down"},
        {"1234.1.1.1", "1234.1.1.1"},
        {"open /data/user/0/app/x.db failed", "open [path] failed"},
        {"at c:\\users\\Ann\\f.txt", "at [path]"},
        {"/Users/ann/file stays", "/Users/ann/file stays"},
        {"dropped a Camera Frame", "[redacted diagnostic message]"},
        {std::string(300, 'a'), std::string(240, 'a')},
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(DiagnosticEventLogger::sanitizeText(input), expected) << input;
    }
}

// The checks that spare most texts the searches must let through every text a search
// would change: texts made of each form's pieces, in every case, with the characters
// that fold to their letters or count as digits or spaces, others that do neither,
// and near misses.
TEST(SanitizeText, CheapChecksNeverSkipATextASearchWouldChange) {
    using Validator = quandrel::SupportReportContributionValidator;
    const auto credential = [](const std::string& text) {
        for (const auto& redaction : Validator::credentialRedactions()) {
            if (redaction.pattern.contains(text)) {
                return true;
            }
        }
        return false;
    };
    struct Form {
        std::function<bool(const std::string&)> search;
        bool (*check)(std::string_view);
        std::vector<std::string> pieces;
    };
    const std::vector<Form> forms{
        {credential,
         Validator::mayHoldCredential,
         {"token", "TOKEN", "to\u212Aen", "secret", "pa\u00DFword",  "password", "api",
          "_",     "-",     "key",        "KEY",    "authorization", "Bearer",   "bearer",
          "basic", " ",     "\t",         "\x0b",   "\x1f",          "\u00A0",   ":",
          "=",     "abc",   "[REDACTED]", ".",      "\uFFFD",        "\u2019",   "\u2028"}},
        {[](const std::string& text) { return Validator::dottedQuadPattern().contains(text); },
         Validator::mayHoldDottedQuad,
         {"1.", "12.", "192.", "2560.", "1", "7", ".", "..", ":", "\u0663", "\u0663.", "x", " ", "\uFFFD"}},
        {[](const std::string& text) { return Validator::devicePathPattern().contains(text); },
         Validator::mayHoldDevicePath,
         {"/data/", "/", "data", "DATA", "user", "x", "c:", "C", ":", "\\", "Users", "u\u017Fers",
          "\\Users\\", " ", "\"", "\uFFFD"}},
    };
    std::mt19937 random(7);
    for (const auto& form : forms) {
        std::uniform_int_distribution<std::size_t> pick(0, form.pieces.size() - 1);
        std::uniform_int_distribution<int> count(1, 8);
        int found = 0;
        int spared = 0;
        for (int round = 0; round < 20'000; ++round) {
            std::string text;
            for (int n = count(random); n > 0; --n) {
                text += form.pieces[pick(random)];
            }
            const bool holds = form.search(text);
            const bool may = form.check(text);
            ASSERT_TRUE(!holds || may) << text;
            found += holds ? 1 : 0;
            spared += may ? 0 : 1;
        }
        EXPECT_GT(found, 100) << form.pieces.front(); // the pieces do make the form
        EXPECT_GT(spared, 1'000) << form.pieces.front();
    }
    // The refusals' common texts are spared all three.
    for (const std::string text :
         {"The data is not valid JSON: [json.exception.parse_error.101] parse error at line 1, "
          "column 5: syntax error while parsing object key - invalid string; last read: "
          "'\"to'",
          "The data is not valid JSON: [json.exception.parse_error.101] parse error at line 1, "
          "column 6: syntax error while parsing object key - invalid string: ill-formed UTF-8 "
          "byte; last read: '\"key\uFFFD'",
          "Workspace frames must arrive over the secure channel."}) {
        EXPECT_FALSE(Validator::mayHoldCredential(text) || Validator::mayHoldDottedQuad(text) ||
                     Validator::mayHoldDevicePath(text))
            << text;
    }
}

} // namespace
} // namespace diagnostic_event_log_tests
