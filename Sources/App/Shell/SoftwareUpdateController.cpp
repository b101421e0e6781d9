#include "App/Shell/SoftwareUpdateController.hpp"

#include "Platform/Dates/LocalDateText.hpp"
#include "Platform/Desktop/Desktop.hpp"
#include "Platform/Dispatch/Dispatch.hpp"
#include "Platform/Json/Json.hpp"

#include <charconv>
#include <limits>
#include <mutex>
#include <vector>

namespace quandrel {
namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Groups of 1 to 9 digits joined by single dots, exactly `count` of them.
bool isDottedDigitGroups(std::string_view text, std::size_t count) {
    std::size_t groups = 0;
    std::size_t run = 0;
    for (const char c : text) {
        if (isDigit(c)) {
            if (++run > 9) {
                return false;
            }
        } else if (c == '.' && run > 0) {
            ++groups;
            run = 0;
        } else {
            return false;
        }
    }
    return run > 0 && groups + 1 == count;
}

bool isLowerHexDigest(std::string_view text) {
    if (text.size() != 64) {
        return false;
    }
    for (const char c : text) {
        if (!isDigit(c) && !(c >= 'a' && c <= 'f')) {
            return false;
        }
    }
    return true;
}

struct Release {
    std::string platform;
    std::string version;
    std::string build;
    std::string sha256;
    std::string maturity;
    std::int64_t size = 0;
};

[[noreturn]] void reject() {
    throw SoftwareUpdateCatalogError::rejected();
}

// Decodes the catalogue's shape; any missing key, wrong type or bad JSON rejects.
std::optional<Release> decode(std::string_view body) {
    try {
        const auto top = platform::parseJsonObject(body);
        const platform::JsonObjectReader catalog(top);
        if (!catalog.requiredBool("ok") || catalog.requiredString("product_key") != "tessaly" ||
            catalog.requiredString("channel") != "shared") {
            reject();
        }
        const platform::JsonObjectReader releases(catalog.requiredObject("releases"));
        const auto* macos = releases.optionalObject("macos");
        if (macos == nullptr) {
            return std::nullopt;
        }
        const platform::JsonObjectReader release(*macos);
        return Release{release.requiredString("platform"), release.requiredString("version"),
                       release.requiredString("build"),    release.requiredString("sha256"),
                       release.requiredString("maturity"), release.required<std::int64_t>("size")};
    } catch (const platform::JsonReadError&) {
        reject();
    }
}

} // namespace

std::optional<std::int64_t> parseSignedDecimal(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    for (const char c : text) {
        if (!isDigit(c)) {
            return std::nullopt;
        }
    }
    // Read as unsigned so that the most negative value parses too.
    std::uint64_t magnitude = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    constexpr auto limit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (negative) {
        if (magnitude > limit + 1) {
            return std::nullopt;
        }
        return magnitude == limit + 1 ? std::numeric_limits<std::int64_t>::min()
                                      : -static_cast<std::int64_t>(magnitude);
    }
    if (magnitude > limit) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(magnitude);
}

int compareNumerically(std::string_view a, std::string_view b) {
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            const std::size_t aStart = i;
            const std::size_t bStart = j;
            while (i < a.size() && isDigit(a[i])) {
                ++i;
            }
            while (j < b.size() && isDigit(b[j])) {
                ++j;
            }
            auto aRun = a.substr(aStart, i - aStart);
            auto bRun = b.substr(bStart, j - bStart);
            aRun.remove_prefix(std::min(aRun.find_first_not_of('0'), aRun.size()));
            bRun.remove_prefix(std::min(bRun.find_first_not_of('0'), bRun.size()));
            if (aRun.size() != bRun.size()) {
                return aRun.size() < bRun.size() ? -1 : 1;
            }
            if (const int order = aRun.compare(bRun); order != 0) {
                return order < 0 ? -1 : 1;
            }
            continue;
        }
        if (a[i] != b[j]) {
            return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]) ? -1 : 1;
        }
        ++i;
        ++j;
    }
    if (i == a.size() && j == b.size()) {
        return 0;
    }
    return i == a.size() ? -1 : 1;
}

std::string SoftwareUpdateCatalog::evaluate(std::string_view body, const platform::BundleInfo& bundle) {
    const auto release = decode(body);
    if (!release || release->platform != "macos") {
        reject();
    }
    if (release->maturity != "preview" && release->maturity != "final") {
        reject();
    }
    if (release->size <= 0 || !isLowerHexDigest(release->sha256)) {
        reject();
    }
    const auto build = parseSignedDecimal(release->build);
    if (!build || *build <= 0) {
        reject();
    }
    const auto localBuildText = bundle.text("CFBundleVersion");
    const auto localBuild = localBuildText ? parseSignedDecimal(*localBuildText) : std::nullopt;
    if (!localBuild) {
        reject();
    }
    if (!isDottedDigitGroups(release->version, 4)) {
        reject();
    }
    const auto lastGroup = parseSignedDecimal(release->version.substr(release->version.rfind('.') + 1));
    if (lastGroup != build) {
        reject();
    }
    const auto marketing = bundle.text("QVReleaseMarketingVersion");
    if (!marketing || !isDottedDigitGroups(*marketing, 3)) {
        reject();
    }
    const std::string local = *marketing + "." + std::to_string(*localBuild);
    return compareNumerically(release->version, local) > 0 ? release->version : std::string();
}

SoftwareUpdateEnvironment
SoftwareUpdateEnvironment::standard(std::shared_ptr<platform::SerialExecutor> mainQueue) {
    SoftwareUpdateEnvironment environment;
    environment.mainQueue = std::move(mainQueue);
    environment.runInBackground = [](platform::DispatchWork work) {
        platform::dispatchGlobal(platform::QualityOfService::utility, std::move(work));
    };
    environment.formatLastChecked = [](std::chrono::system_clock::time_point time) {
        return platform::formatMediumDateShortTime(time);
    };
    environment.openURL = [](const std::string& url) { return platform::openURIWithDefaultApplication(url); };
    return environment;
}

namespace {

std::mutex sharedMutex;

// A build made with the placeholder origin (a host under ".example", which never
// resolves) or with none has no update service to ask.
bool namesAnUpdateService(std::string_view origin) {
    auto host = origin.substr(origin.find("://") == std::string_view::npos ? 0 : origin.find("://") + 3);
    host = host.substr(0, host.find_first_of(":/"));
    return !host.empty() && host != "example" && !host.ends_with(".example");
}
std::optional<SoftwareUpdateEnvironment> sharedEnvironment;

} // namespace

void SoftwareUpdateController::installSharedEnvironment(SoftwareUpdateEnvironment environment) {
    std::lock_guard lock(sharedMutex);
    sharedEnvironment = std::move(environment);
}

std::shared_ptr<SoftwareUpdateController> SoftwareUpdateController::shared() {
    static const auto instance = [] {
        std::lock_guard lock(sharedMutex);
        // Without an installed environment it stays unconfigured for good.
        return make(sharedEnvironment.value_or(SoftwareUpdateEnvironment{}));
    }();
    return instance;
}

std::shared_ptr<SoftwareUpdateController>
SoftwareUpdateController::make(SoftwareUpdateEnvironment environment) {
    return std::shared_ptr<SoftwareUpdateController>(
        new SoftwareUpdateController(std::move(environment)));
}

SoftwareUpdateController::SoftwareUpdateController(SoftwareUpdateEnvironment environment)
    : environment_(std::move(environment)) {
    snapshot_.status = environment_.texts.notConfigured;
}

std::string SoftwareUpdateController::catalogURL() const {
    return environment_.apiOrigin + std::string(SoftwareUpdateCatalog::catalogPath);
}

std::string SoftwareUpdateController::downloadsURL() const {
    return environment_.portalOrigin + std::string(SoftwareUpdateCatalog::downloadsPath);
}

void SoftwareUpdateController::publish() {
    if (observer_) {
        observer_(snapshot_);
    }
    // Copied: an observer may remove itself while it is called.
    const auto observers = observers_;
    for (const auto& [token, observer] : observers) {
        if (observers_.count(token) != 0) {
            observer(snapshot_);
        }
    }
}

void SoftwareUpdateController::start() {
    if (timerStarted_) {
        return;
    }
    // A build that declares a product key has no update checks; so has one put
    // together without the checker's environment or without an update service.
    if (!environment_.productKey || !environment_.mainQueue || !environment_.runInBackground ||
        environment_.productKey() || !namesAnUpdateService(environment_.apiOrigin)) {
        return;
    }
    snapshot_.available = true;
    snapshot_.status = environment_.texts.idle;
    publish();
    timerStarted_ = true;
    scheduleTick();
    check();
}

void SoftwareUpdateController::scheduleTick() {
    std::weak_ptr<SoftwareUpdateController> weak = weak_from_this();
    environment_.mainQueue->asyncAfter(tickSeconds, [weak] {
        const auto self = weak.lock();
        if (!self || self->shutDown_) {
            return;
        }
        if (self->environment_.now() >= self->nextCheck_) {
            self->check();
        }
        self->scheduleTick();
    });
}

void SoftwareUpdateController::check() {
    if (!snapshot_.available || snapshot_.working || shutDown_) {
        return;
    }
    snapshot_.working = true;
    snapshot_.availableVersion.clear();
    snapshot_.status = environment_.texts.checking;
    nextCheck_ = environment_.now() + retryAfterFailure;
    publish();
    auto self = shared_from_this();
    auto inFlight = std::make_shared<InFlight>();
    inFlight_ = inFlight;
    environment_.runInBackground([self, inFlight] {
        const auto result = self->fetch(inFlight->cancellation);
        // A cancelled check publishes nothing, and a result is queued before the check
        // says it is done: once shutdown() has seen it done, nothing more reaches the
        // main queue (a late closure there would hold the controller after the end).
        if (!inFlight->cancellation.isCancelled()) {
            self->environment_.mainQueue->async([self, result] { self->finish(result); });
        }
        {
            std::lock_guard guard(inFlight->lock);
            inFlight->done = true;
        }
        inFlight->changed.notify_all();
    });
}

bool SoftwareUpdateController::shutdown(std::chrono::milliseconds wait) {
    shutDown_ = true;
    const auto inFlight = std::move(inFlight_);
    if (!inFlight) {
        return true;
    }
    inFlight->cancellation.cancel();
    std::unique_lock guard(inFlight->lock);
    return inFlight->changed.wait_for(guard, wait, [&] { return inFlight->done; });
}

SoftwareUpdateController::Result
SoftwareUpdateController::fetch(const platform::TaskCancellation& cancellation) const {
    // One session per check: nothing is shared or kept between checks.
    auto configuration = environment_.http;
    configuration.maximumResponseBytes = SoftwareUpdateCatalog::maximumBytes;
    configuration.requestTimeLimit = requestTimeLimitSeconds;
    const platform::HttpSession session(configuration);
    platform::HttpRequest request;
    request.method = "GET";
    request.url = catalogURL();
    request.headers = {{"Cache-Control", "no-cache"}};
    request.timeout = requestTimeLimitSeconds;
    try {
        const auto response = session.perform(request, cancellation);
        if (response.statusCode != 200) {
            return {Outcome::networkFailed, {}};
        }
        const std::string_view body(reinterpret_cast<const char*>(response.body.data()),
                                    response.body.size());
        auto version = SoftwareUpdateCatalog::evaluate(body, environment_.bundle());
        if (version.empty()) {
            return {Outcome::current, {}};
        }
        return {Outcome::available, std::move(version)};
    } catch (const platform::HttpError& error) {
        // An answer too large to be a catalogue is the catalogue's fault, not the network's.
        return {error.kind == platform::HttpError::Case::responseTooLarge ? Outcome::rejected
                                                                          : Outcome::networkFailed,
                {}};
    } catch (const std::exception&) {
        return {Outcome::rejected, {}};
    }
}

void SoftwareUpdateController::finish(const Result& result) {
    if (shutDown_) {
        return;
    }
    const auto& texts = environment_.texts;
    switch (result.outcome) {
    case Outcome::current:
    case Outcome::available:
        snapshot_.availableVersion = result.version;
        snapshot_.status = result.outcome == Outcome::available ? texts.available : texts.current;
        if (environment_.formatLastChecked) {
            snapshot_.lastChecked = environment_.formatLastChecked(environment_.now());
        }
        nextCheck_ = environment_.now() + nextAfterSuccess;
        break;
    case Outcome::networkFailed:
        snapshot_.status = texts.networkFailed;
        break;
    case Outcome::rejected:
        snapshot_.status = texts.rejected;
        break;
    }
    snapshot_.working = false;
    publish();
}

void SoftwareUpdateController::openDownloads() {
    if (!canOpenDownloads()) {
        return;
    }
    if (!environment_.openURL || !environment_.openURL(downloadsURL())) {
        snapshot_.status = environment_.texts.browserFailed;
        publish();
    }
}

std::uint64_t SoftwareUpdateController::addObserver(Observer observer) {
    const auto token = nextObserverToken_++;
    observers_.emplace(token, std::move(observer));
    return token;
}

void SoftwareUpdateController::removeObserver(std::uint64_t token) {
    observers_.erase(token);
}

} // namespace quandrel
