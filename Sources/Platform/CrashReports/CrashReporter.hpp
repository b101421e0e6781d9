#pragma once

// The Linux form of the system's crash and hang reports. A fatal signal (SIGSEGV,
// SIGBUS, SIGILL, SIGFPE, SIGABRT) writes a small report with async-signal-safe calls
// only, then the process dies of its signal as it would have; a watchdog records the
// main thread's frames when its event loop stops turning. The next start reads the
// reports and delivers them through `DiagnosticManager`. Frames are (ELF build-id of
// the image, offset into its text segment), never a symbol name.

#include "Platform/CrashReports/CrashReports.hpp"
#include "Platform/Dispatch/SerialExecutor.hpp"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quandrel::platform {

// What every report says about the build and the computer.
struct CrashReportFacts {
    std::string applicationVersion;
    std::string applicationBuild;
    std::string osVersion;
    std::string architecture;
    std::string deviceType;

    // This build on this computer.
    static CrashReportFacts current();
};

// One frame: the image's build-id as a UUID (its first 16 bytes, zero-padded when
// shorter) and the address's offset from the start of the image's text segment.
struct CrashReportFrame {
    std::string binaryUUID;
    std::uint64_t offset = 0;
    bool operator==(const CrashReportFrame&) const = default;
};

// $XDG_STATE_HOME/Quandrel/CrashReports
std::filesystem::path defaultCrashReportsFolder();

// Installs the fatal-signal handler on an alternate stack of the calling thread; reports
// go to `folder` (made here). Later calls only change nothing. False when the handler
// could not be installed.
bool installCrashReporter(const std::filesystem::path& folder, const CrashReportFacts& facts);

// The frames of the calling thread's stack, from its caller outwards (tests, hangs).
std::vector<CrashReportFrame> currentThreadFrames();

// Watches a main loop: a tick is posted to it every quarter of the threshold; when no
// posted tick has run for the threshold, the loop's thread's frames are taken (through a
// signal to that thread) and one hang report is written. The next hang needs a tick first.
class HangWatchdog {
public:
    static constexpr double defaultThresholdSeconds = 2.0;

    static std::shared_ptr<HangWatchdog> start(std::shared_ptr<SerialExecutor> mainLoop,
                                               std::filesystem::path folder, CrashReportFacts facts,
                                               double thresholdSeconds = defaultThresholdSeconds);
    ~HangWatchdog();
    HangWatchdog(const HangWatchdog&) = delete;
    HangWatchdog& operator=(const HangWatchdog&) = delete;

    // Ends the watchdog's thread; posted ticks that run later do nothing.
    void stop();
    std::size_t recordedHangs() const { return recorded_.load(); }
    // Times the watchdog has looked at the loop so far.
    std::uint64_t checks() const { return checks_.load(); }

private:
    struct Shared;
    HangWatchdog(std::shared_ptr<SerialExecutor> mainLoop, std::filesystem::path folder,
                 CrashReportFacts facts, double thresholdSeconds);
    void run();
    void recordHang(std::int64_t hangStartNs);

    std::shared_ptr<SerialExecutor> mainLoop_;
    std::filesystem::path folder_;
    CrashReportFacts facts_;
    double threshold_;
    std::shared_ptr<Shared> shared_;
    std::atomic<std::size_t> recorded_{0};
    std::atomic<std::uint64_t> checks_{0};
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;
};

// The application's start: the crash handler and a watchdog of the given main loop,
// both reporting into the default folder. Keep the watchdog while the loop lives: it
// ends when dropped. A second call starts no second watchdog (returns null).
[[nodiscard]] std::shared_ptr<HangWatchdog>
startCrashAndHangReports(const std::shared_ptr<SerialExecutor>& mainLoop);

// A report read back.
struct CrashReportFile {
    std::filesystem::path path;
    bool hang = false;
    DiagnosticPayload payload;
};

struct PendingCrashReports {
    std::vector<CrashReportFile> reports; // oldest first
    std::vector<std::filesystem::path> damaged;
};

// Reads every report left in the folder; a file that is torn, not a report or holds a
// field that does not parse is listed as damaged.
PendingCrashReports readPendingCrashReports(const std::filesystem::path& folder);

// The call-stack tree of one stack of frames, in the shape the collectors read.
CallStackTree callStackTreeOf(const std::vector<CrashReportFrame>& frames);

// Reads the folder's reports, delivers them to the manager (at most 8 payloads a
// delivery, so none is left unread) and removes each delivered or damaged file.
// Returns the damaged files' names.
std::vector<std::string> deliverPendingCrashReports(const std::filesystem::path& folder,
                                                    DiagnosticManager& manager = DiagnosticManager::shared());

} // namespace quandrel::platform
