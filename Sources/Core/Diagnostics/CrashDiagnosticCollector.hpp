#pragma once

// Turns each new crash or hang diagnostic of an earlier run into a short series of
// rows in the crash log: received, environment, one row per stack frame (image UUID
// and offset, never a symbol) and a summary. A report code keeps a diagnostic from
// being written twice, across launches too.

#include "Platform/CrashReports/CrashReports.hpp"
#include "Core/Diagnostics/DiagnosticEventLog.hpp"

#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace quandrel {

class CrashDiagnosticCollector : public platform::DiagnosticSubscriber,
                                      public std::enable_shared_from_this<CrashDiagnosticCollector> {
public:
    static constexpr std::string_view crashLogFileName = "quandrel-apple-crash.jsonl";
    static constexpr std::int64_t crashLogMaxBytes = 5'242'880;
    static constexpr int crashLogRetainedFiles = 5;
    static constexpr int maximumDiagnosticsPerDelivery = 8;
    static constexpr std::size_t maximumCallStackBytes = 2'097'152;
    static constexpr int maximumExaminedNodes = 256;
    static constexpr std::size_t maximumFrames = 32;
    static constexpr std::string_view rowMessage = "System diagnostic evidence received.";

    // The crash log beside the default log. Reads the codes of the reports already
    // complete in it and its archives; lines that do not decode are skipped.
    explicit CrashDiagnosticCollector(std::string surface);
    // The same on another crash log (tests).
    CrashDiagnosticCollector(std::string surface, std::filesystem::path crashLogURL);

    CrashDiagnosticCollector(const CrashDiagnosticCollector&) = delete;
    CrashDiagnosticCollector& operator=(const CrashDiagnosticCollector&) = delete;

    static std::filesystem::path defaultCrashLogURL();
    // The live crash log (whether or not it exists), then its archives that exist.
    static std::vector<std::filesystem::path> existingLogURLs();

    // Subscribes to the process's diagnostic deliveries once; later calls do nothing.
    void start();

    // Records the diagnostics of one delivery: at most 8, newest payload first.
    void didReceive(const std::vector<platform::DiagnosticPayload>& payloads) override;

    struct FrameExtraction {
        std::vector<DiagnosticDetails> values;
        bool truncated = false;
        bool operator==(const FrameExtraction&) const = default;
    };
    // The frames of a call-stack tree's JSON.
    static FrameExtraction frames(std::string_view callStackJSON);

    // Report codes whose summary row is in the log (a snapshot).
    std::set<std::string> seenCodes() const;

private:
    enum class Kind { crash, hang };
    void capture(const platform::CrashDiagnostic* crash, const platform::HangDiagnostic* hang,
                 const platform::DiagnosticPayload& payload);
    bool write(std::string_view eventName, const DiagnosticDetails& details) const;

    DiagnosticEventLogger logger_;
    std::string surface_;
    mutable std::mutex lock_;
    std::set<std::string> seen_;
    bool started_ = false;
};

} // namespace quandrel
