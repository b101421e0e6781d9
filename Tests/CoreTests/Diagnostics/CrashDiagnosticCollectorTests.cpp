#include "Core/Diagnostics/CrashDiagnosticCollector.hpp"

#include "Platform/Crypto/Crypto.hpp"
#include "Platform/Files/Files.hpp"
#include "Platform/Json/Json.hpp"
#include "TestSupport/TestSupport.hpp"

#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>

namespace crash_diagnostic_collector_tests {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using quandrel::CrashDiagnosticCollector;
using quandrel::DiagnosticEventLogger;
using quandrel::DiagnosticLogEvent;
namespace platform = quandrel::platform;
using platform::Json;

namespace {

const platform::SystemTime windowStart{sys_days{2025y / March / 14} + 8h};
const platform::SystemTime windowEnd = windowStart + 24h + 250ms;

std::string uuid(int i) {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%08X-ABCD-4000-8000-%012X", i, i);
    return buffer;
}

Json frame(const Json& uuidValue, const Json& offset, std::vector<Json> children = {}) {
    Json node = Json::object();
    node["binaryUUID"] = uuidValue;
    node["offsetIntoBinaryTextSegment"] = offset;
    if (!children.empty()) {
        node["subFrames"] = children;
    }
    return node;
}

Json stack(std::vector<Json> roots, std::optional<bool> attributed = std::nullopt) {
    Json s = Json::object();
    if (attributed) {
        s["threadAttributed"] = *attributed;
    }
    s["callStackRootFrames"] = roots;
    return s;
}

std::string tree(std::vector<Json> stacks) {
    Json root = Json::object();
    root["callStacks"] = stacks;
    return root.dump();
}

std::vector<Json> validFrames(int count, int first = 0) {
    std::vector<Json> frames;
    for (int i = 0; i < count; ++i) {
        frames.push_back(frame(uuid(first + i), 1000 + first + i));
    }
    return frames;
}

platform::CrashDiagnostic crash(std::string build, std::string json = tree({stack(validFrames(2))}),
                                std::optional<std::int64_t> exceptionType = 1,
                                std::optional<std::int64_t> signal = 11) {
    return {"1.4.0",
            {std::move(build), "macOS 15.1 (24B83)", "arm64", "Mac15,3"},
            {std::move(json)},
            exceptionType,
            signal};
}

platform::HangDiagnostic hang(std::string build) {
    return {"1.4.0", {std::move(build), "macOS 15.1", "arm64", "Mac15,3"}, {tree({stack(validFrames(1))})}};
}

platform::DiagnosticPayload payload(std::vector<platform::CrashDiagnostic> crashes,
                                    std::vector<platform::HangDiagnostic> hangs = {}) {
    return {windowStart, windowEnd, std::move(crashes), std::move(hangs)};
}

class CrashCollector : public ::testing::Test {
protected:
    quandrel::testing::TemporaryFolder folder;
    fs::path crashLog = folder.path() / "Logs" / "quandrel-apple-crash.jsonl";

    std::shared_ptr<CrashDiagnosticCollector> make() {
        return std::make_shared<CrashDiagnosticCollector>("mac_unified_app", crashLog);
    }
    std::vector<DiagnosticLogEvent> rows() const { return DiagnosticEventLogger::readEvents(crashLog); }
    std::vector<std::string> receivedBuilds() const {
        std::vector<std::string> builds;
        for (const auto& row : rows()) {
            if (row.eventName == "crash.system_diagnostic_received") {
                builds.push_back(row.details.at("app_build"));
            }
        }
        return builds;
    }
};

} // namespace

TEST_F(CrashCollector, WritesReceivedEnvironmentFramesAndSummaryInOrder) {
    auto collector = make();
    const std::string json = tree({stack({frame(uuid(7), 4096, {frame(uuid(8), 12)})})});
    collector->didReceive({payload({crash("212", json, std::nullopt, std::nullopt)}, {hang("213")})});

    const auto all = rows();
    ASSERT_EQ(all.size(), 5u + 4u);
    std::vector<std::string> names;
    for (std::size_t i = 0; i < 5; ++i) {
        names.push_back(all[i].eventName);
        EXPECT_EQ(all[i].surface, "mac_unified_app");
        EXPECT_EQ(all[i].flow, "app");
        EXPECT_EQ(all[i].level, "WARN");
        EXPECT_EQ(all[i].sessionId, "none");
        EXPECT_EQ(all[i].message, "System diagnostic evidence received.");
        EXPECT_EQ(all[i].details.at("diagnostic_source"), "metrickit");
        EXPECT_EQ(all[i].details.at("diagnostic_kind"), "crash");
    }
    EXPECT_EQ(names,
              (std::vector<std::string>{"crash.system_diagnostic_received", "crash.report_environment",
                                        "crash.stack_frame", "crash.stack_frame", "crash.stack_summary"}));

    platform::Sha256Hasher hasher;
    hasher.update(quandrel::bytesOf("crash\n1.4.0\n212\n2025-03-14T08:00:00.000Z\n2025-03-15T08:00:00.250Z"));
    hasher.update(quandrel::bytesOf(json));
    const std::string code =
        "crash-" + quandrel::hexEncodeLower(quandrel::ByteView(hasher.finalize()).first(16));
    EXPECT_EQ(all[0].details.at("diagnostic_report_code"), code);

    EXPECT_EQ(all[0].details,
              (quandrel::DiagnosticDetails{{"app_build", "212"},
                                           {"diagnostic_kind", "crash"},
                                           {"diagnostic_report_code", code},
                                           {"diagnostic_source", "metrickit"},
                                           {"exception_type_code", "unknown"},
                                           {"report_window_end_utc", "2025-03-15T08:00:00.250Z"},
                                           {"report_window_start_utc", "2025-03-14T08:00:00.000Z"},
                                           {"signal_code", "unknown"}}));
    EXPECT_EQ(all[1].details.at("os_version"), "macOS_15.1__24B83_");
    EXPECT_EQ(all[1].details.at("device_model"), "Mac15_3");
    EXPECT_EQ(all[2].details.at("binary_uuid"), "00000007-abcd-4000-8000-000000000007");
    EXPECT_EQ(all[2].details.at("binary_offset"), "4096");
    EXPECT_EQ(all[2].details.at("stack_frame_index"), "0");
    EXPECT_EQ(all[3].details.at("stack_frame_index"), "1");
    EXPECT_EQ(all[3].details.at("stack_thread_index"), "0");
    EXPECT_EQ(all[3].details.at("stack_kind"), "system_crash");
    EXPECT_EQ(all[4].details.at("stack_frame_count"), "2");
    EXPECT_EQ(all[4].details.at("stack_truncated_status"), "false");

    EXPECT_EQ(all[5].details.at("diagnostic_kind"), "hang");
    EXPECT_EQ(all[5].details.count("exception_type_code"), 0u);
    EXPECT_EQ(all[5].details.count("signal_code"), 0u);
    EXPECT_EQ(all[8].details.at("stack_kind"), "system_hang");
}

TEST_F(CrashCollector, RecordsADiagnosticOnceAcrossDeliveriesAndRestarts) {
    const auto delivery = std::vector{payload({crash("1", tree({stack(validFrames(3))}), 6, 9)})};
    make()->didReceive(delivery);
    const std::size_t written = rows().size();
    EXPECT_EQ(written, 6u);

    auto collector = make();
    collector->didReceive(delivery);
    collector->didReceive(delivery);
    EXPECT_EQ(rows().size(), written);
    EXPECT_EQ(collector->seenCodes().size(), 1u);
}

TEST_F(CrashCollector, ADamagedCrashLogStillRemembersTheReportsItHolds) {
    const auto delivery = std::vector{payload({crash("1")})};
    make()->didReceive(delivery);
    const std::size_t written = rows().size();
    // A crash in the middle of an append leaves a torn last line; another writer a bad line.
    std::ofstream(crashLog, std::ios::app) << "{\"timestampUtc\":\"2025-03-14T08:\n";
    {
        const auto text = quandrel::stringOf(platform::readFile(crashLog));
        std::ofstream(crashLog, std::ios::trunc | std::ios::binary) << "not json\n" << text;
    }
    EXPECT_THROW(DiagnosticEventLogger::readEvents(crashLog), platform::JsonReadError);
    auto collector = make();
    EXPECT_EQ(collector->seenCodes().size(), 1u);
    collector->didReceive(delivery);
    const auto raw = quandrel::stringOf(platform::readFile(crashLog));
    EXPECT_EQ(std::count(raw.begin(), raw.end(), '\n'), static_cast<long>(written) + 2)
        << "nothing written again";
}

TEST_F(CrashCollector, TakesAtMostEightDiagnosticsNewestPayloadFirst) {
    std::vector<platform::CrashDiagnostic> ten;
    for (int i = 0; i < 10; ++i) {
        ten.push_back(crash("b" + std::to_string(i)));
    }
    make()->didReceive({payload(ten)});
    EXPECT_EQ(receivedBuilds(), (std::vector<std::string>{"b0", "b1", "b2", "b3", "b4", "b5", "b6", "b7"}));
}

TEST_F(CrashCollector, BudgetSpansPayloadsAndCrashesComeBeforeHangs) {
    std::vector<platform::CrashDiagnostic> earlier, later;
    for (int i = 0; i < 5; ++i) {
        earlier.push_back(crash("e" + std::to_string(i)));
        later.push_back(crash("l" + std::to_string(i)));
    }
    make()->didReceive({payload(earlier), payload(later)});
    EXPECT_EQ(receivedBuilds(), (std::vector<std::string>{"l0", "l1", "l2", "l3", "l4", "e0", "e1", "e2"}));

    fs::remove(crashLog);
    make()->didReceive({payload({crash("c0"), crash("c1"), crash("c2")}, {hang("h0"), hang("h1")})});
    EXPECT_EQ(receivedBuilds(), (std::vector<std::string>{"c0", "c1", "c2", "h0", "h1"}));
}

TEST_F(CrashCollector, AReportWhoseReceivedRowFailedIsRecordedAtTheNextDelivery) {
    fs::create_directories(folder.path());
    std::ofstream(folder.path() / "Logs") << "a file where the log folder should be";
    auto collector = make();
    const auto delivery = std::vector{payload({crash("1")})};
    collector->didReceive(delivery);
    EXPECT_TRUE(collector->seenCodes().empty());

    fs::remove(folder.path() / "Logs");
    collector->didReceive(delivery);
    EXPECT_EQ(collector->seenCodes().size(), 1u);
    EXPECT_EQ(rows().size(), 5u);
}

TEST_F(CrashCollector, StartSubscribesToTheProcessDeliveries) {
    auto collector = make();
    collector->start();
    collector->start();
    platform::DiagnosticManager::shared().deliver({payload({crash("via-manager")})});
    EXPECT_EQ(receivedBuilds(), std::vector<std::string>{"via-manager"});

    CrashDiagnosticCollector unshared("mac_unified_app", crashLog);
    EXPECT_THROW(unshared.start(), std::logic_error);
}

TEST(CrashCollectorLocation, CrashLogLiesBesideTheDefaultLog) {
    quandrel::testing::TemporaryFolder folder;
    folder.pointUserFoldersHere();
    const fs::path expected = folder.path() / "state" / "Quandrel" / "Logs" / "quandrel-apple-crash.jsonl";
    EXPECT_EQ(CrashDiagnosticCollector::defaultCrashLogURL(), expected);
    EXPECT_EQ(CrashDiagnosticCollector::existingLogURLs(), std::vector<fs::path>{expected});
}

TEST(CrashCollectorFrames, LimitsAndShapesTable) {
    using Extraction = CrashDiagnosticCollector::FrameExtraction;
    auto framesOf = [](const std::string& json) { return CrashDiagnosticCollector::frames(json); };
    auto count = [](const Extraction& e) { return e.values.size(); };

    const std::string big = tree({stack({frame(uuid(1), 1)})}) + std::string(3 * 1024 * 1024, ' ');
    EXPECT_EQ(framesOf(big), (Extraction{{}, true})) << "over 2 MiB";
    EXPECT_EQ(framesOf("not json"), (Extraction{{}, true}));
    EXPECT_EQ(framesOf("[]"), (Extraction{{}, true}));
    EXPECT_EQ(framesOf(R"({"other":1})"), (Extraction{{}, true}));
    EXPECT_EQ(framesOf(R"({"callStacks":[1]})"), (Extraction{{}, true}));
    EXPECT_EQ(framesOf(R"({"callStacks":[]})"), (Extraction{{}, false}));

    auto forty = framesOf(tree({stack(validFrames(40))}));
    EXPECT_EQ(count(forty), 32u);
    EXPECT_TRUE(forty.truncated);
    EXPECT_FALSE(framesOf(tree({stack(validFrames(32))})).truncated);
    auto thirtyTwoPlusOne = validFrames(32);
    thirtyTwoPlusOne.push_back(frame("not a uuid", 1));
    EXPECT_TRUE(framesOf(tree({stack(thirtyTwoPlusOne)})).truncated);
    EXPECT_TRUE(framesOf(tree({stack(validFrames(32)), stack(validFrames(1, 50))})).truncated);

    // Invalid nodes give no row but their children are still walked, depth first.
    const auto mixed = framesOf(tree(
        {stack({frame(Json(), 5,
                      {frame(uuid(1), -3), frame(uuid(2), 1.5), frame(uuid(3), 7.0), frame(uuid(4), "9")}),
                frame(uuid(5), 18446744073709551615ull)})}));
    ASSERT_EQ(count(mixed), 2u);
    EXPECT_EQ(mixed.values[0].at("binary_uuid"), "00000003-abcd-4000-8000-000000000003");
    EXPECT_EQ(mixed.values[0].at("binary_offset"), "7");
    EXPECT_EQ(mixed.values[1].at("binary_offset"), "18446744073709551615");
    EXPECT_FALSE(mixed.truncated);

    Json chain = frame("x", 1);
    for (int i = 0; i < 299; ++i) {
        chain = frame("x", 1, {chain});
    }
    EXPECT_EQ(framesOf(tree({stack({chain})})), (Extraction{{}, true})) << "300 nodes, none valid";

    // The attributed call stack is walked first but keeps its delivered position.
    const auto attributed = framesOf(
        tree({stack(validFrames(1, 10), false), stack(validFrames(1, 20), true), stack(validFrames(1, 30))}));
    ASSERT_EQ(count(attributed), 3u);
    EXPECT_EQ(attributed.values[0].at("binary_offset"), "1020");
    EXPECT_EQ(attributed.values[0].at("stack_thread_index"), "1");
    EXPECT_EQ(attributed.values[1].at("stack_thread_index"), "0");
    EXPECT_EQ(attributed.values[2].at("stack_thread_index"), "2");
}

TEST_F(CrashCollector, LabelsKeepTheirAlphabetAndLength) {
    auto diagnostic = crash("1");
    diagnostic.metaData.osVersion = std::string(70, 'v') + " (x)";
    diagnostic.applicationVersion = "2.0 \xC3\xA9";
    make()->didReceive({payload({diagnostic})});
    const auto environment = rows().at(1);
    EXPECT_EQ(environment.details.at("os_version"), std::string(64, 'v'));
    EXPECT_EQ(environment.details.at("app_version"), "2.0__");
}

} // namespace
} // namespace crash_diagnostic_collector_tests
