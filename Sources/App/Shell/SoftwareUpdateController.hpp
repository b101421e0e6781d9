#pragma once

// The update checker: fetches the release catalogue from the backend, checks it
// strictly against the running build and publishes one status line, the newer
// version when there is one and when the last good check ended. It never
// downloads anything; the user installs a newer release from the downloads page.
// Every member is used on the main queue; the request runs as a pool job whose
// outcome hops back.

#include "Platform/Bundle/Bundle.hpp"
#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Dispatch/SerialExecutor.hpp"
#include "Platform/Dispatch/TaskCancellation.hpp"
#include "Platform/Http/HttpClient.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace quandrel {

struct SoftwareUpdateTexts {
    std::string notConfigured;
    std::string idle;
    std::string checking;
    std::string current;
    std::string available;
    std::string networkFailed;
    std::string rejected;
    std::string browserFailed; // already names the portal's downloads address
};

// What the settings view shows.
struct SoftwareUpdateSnapshot {
    bool available = false; // checks run in this build
    bool working = false;
    std::string status;
    std::string availableVersion;
    std::string lastChecked;

    bool canOpenDownloads() const { return !availableVersion.empty() && !working; }
    bool operator==(const SoftwareUpdateSnapshot&) const = default;
};

// A body or catalogue that breaks a rule; carries no text of its own.
class SoftwareUpdateCatalogError : public Error {
public:
    static SoftwareUpdateCatalogError rejected() { return SoftwareUpdateCatalogError(); }
    bool operator==(const SoftwareUpdateCatalogError&) const { return true; }

private:
    SoftwareUpdateCatalogError() : Error("The release catalogue was rejected.") {}
};

struct SoftwareUpdateCatalog {
    static constexpr std::size_t maximumBytes = 65'536;
    static constexpr std::string_view catalogPath = "/api/v1/public/releases/shared?product=tessaly";
    static constexpr std::string_view downloadsPath = "/downloads";

    // The catalogue's version when it orders after the running build's, else empty.
    // Throws SoftwareUpdateCatalogError::rejected for a body or build that
    // breaks any rule.
    static std::string evaluate(std::string_view body, const platform::BundleInfo& bundle);
};

// Digit runs compare by value ("1.10.0.1" after "1.9.0.1"), everything else by byte.
int compareNumerically(std::string_view a, std::string_view b);

// An optional sign and one or more decimal digits, within 64 bits.
std::optional<std::int64_t> parseSignedDecimal(std::string_view text);

struct SoftwareUpdateEnvironment {
    std::shared_ptr<platform::SerialExecutor> mainQueue;
    std::function<void(platform::DispatchWork)> runInBackground;
    // The build's product key: a build that declares one has no update checks.
    // Unset, the checker stays unconfigured.
    std::function<std::optional<std::string>()> productKey;
    std::string apiOrigin;
    std::string portalOrigin;
    // Trust anchors and connect-to rules (tests); the bounds are the checker's own.
    platform::HttpSessionConfiguration http;
    std::function<platform::BundleInfo()> bundle = [] { return platform::BundleInfo::main(); };
    std::function<std::chrono::system_clock::time_point()> now = [] {
        return std::chrono::system_clock::now();
    };
    std::function<std::string(std::chrono::system_clock::time_point)> formatLastChecked;
    std::function<bool(const std::string& url)> openURL;
    SoftwareUpdateTexts texts;

    // The application's: the main queue given, the pool, the build's key, origins
    // and texts given by the caller.
    static SoftwareUpdateEnvironment standard(std::shared_ptr<platform::SerialExecutor> mainQueue);
};

class SoftwareUpdateController : public std::enable_shared_from_this<SoftwareUpdateController> {
public:
    static constexpr double tickSeconds = 60;
    static constexpr std::chrono::seconds retryAfterFailure{3'600};
    static constexpr std::chrono::seconds nextAfterSuccess{86'400};
    static constexpr double requestTimeLimitSeconds = 20;

    using Observer = std::function<void(const SoftwareUpdateSnapshot&)>;

    // The one instance, made on first use from the environment installed before.
    static std::shared_ptr<SoftwareUpdateController> shared();
    static void installSharedEnvironment(SoftwareUpdateEnvironment environment);

    static std::shared_ptr<SoftwareUpdateController> make(SoftwareUpdateEnvironment environment);

    // Enables the checker and schedules it, once per process.
    void start();
    // One check now, unless the checker is off or a check runs.
    void check();
    // Opens the downloads page when a newer version is known and no check runs.
    void openDownloads();

    SoftwareUpdateSnapshot snapshot() const { return snapshot_; }
    bool canOpenDownloads() const { return snapshot_.canOpenDownloads(); }
    bool hasTimer() const { return timerStarted_; }
    std::chrono::system_clock::time_point nextCheck() const { return nextCheck_; }
    std::string catalogURL() const;
    std::string downloadsURL() const;

    // Called after every change of the published state.
    void setObserver(Observer observer) { observer_ = std::move(observer); }
    // Further observers (a settings window), called after the one above.
    std::uint64_t addObserver(Observer observer);
    void removeObserver(std::uint64_t token);

    // At termination: no further checks, and a request in flight is cancelled and
    // waited for (up to `wait`), so nothing of it outlives the application.
    // Answers whether no request is left running.
    bool shutdown(std::chrono::milliseconds wait = std::chrono::seconds(5));

private:
    explicit SoftwareUpdateController(SoftwareUpdateEnvironment environment);

    enum class Outcome { current, available, networkFailed, rejected };
    struct Result {
        Outcome outcome = Outcome::rejected;
        std::string version;
    };

    // The request of the check that runs; its job marks it done when it returns.
    struct InFlight {
        platform::TaskCancellation cancellation;
        std::mutex lock;
        std::condition_variable changed;
        bool done = false;
    };

    Result fetch(const platform::TaskCancellation& cancellation) const;
    void finish(const Result& result);
    void scheduleTick();
    void publish();

    SoftwareUpdateEnvironment environment_;
    SoftwareUpdateSnapshot snapshot_;
    bool timerStarted_ = false;
    bool shutDown_ = false;
    std::shared_ptr<InFlight> inFlight_;
    std::chrono::system_clock::time_point nextCheck_ = std::chrono::system_clock::time_point::min();
    Observer observer_;
    std::map<std::uint64_t, Observer> observers_;
    std::uint64_t nextObserverToken_ = 1;
};

} // namespace quandrel
