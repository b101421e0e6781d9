#include "UsageAnalytics/UsageAnalytics.hpp"

#include "Platform/Core/EnumWords.hpp"
#include "Platform/Text/Regex.hpp"

#include <charconv>
#include <utility>

namespace quandrel {

namespace {

using Event = UsageAnalyticsEvent;
using Feature = UsageAnalyticsFeature;

constexpr platform::EnumWordTable<Event, 11> eventWords = {{
    {Event::appOpened, "app_opened"},
    {Event::onboardingCompleted, "onboarding_completed"},
    {Event::pairingCompleted, "pairing_completed"},
    {Event::workspaceRequested, "workspace_requested"},
    {Event::workspaceConnected, "workspace_connected"},
    {Event::workspaceEnded, "workspace_ended"},
    {Event::featureRequested, "feature_requested"},
    {Event::featureStarted, "feature_started"},
    {Event::featureEnded, "feature_ended"},
    {Event::transferCompleted, "transfer_completed"},
    {Event::transferFailed, "transfer_failed"},
}};

constexpr platform::EnumWordTable<Feature, 6> featureWords = {{
    {Feature::screen, "screen"},
    {Feature::camera, "camera"},
    {Feature::control, "control"},
    {Feature::clipboard, "clipboard"},
    {Feature::files, "files"},
    {Feature::signaturePad, "signature_pad"},
}};

constexpr platform::EnumWordTable<UsageAnalyticsClipboardFormat, 3> clipboardFormatWords = {{
    {UsageAnalyticsClipboardFormat::text, "text/plain"},
    {UsageAnalyticsClipboardFormat::png, "image/png"},
    {UsageAnalyticsClipboardFormat::jpeg, "image/jpeg"},
}};

constexpr platform::EnumWordTable<UsageAnalyticsDirection, 2> directionWords = {{
    {UsageAnalyticsDirection::send, "send"},
    {UsageAnalyticsDirection::receive, "receive"},
}};

constexpr platform::EnumWordTable<UsageAnalyticsReleaseChannel, 4> releaseChannelWords = {{
    {UsageAnalyticsReleaseChannel::development, "development"},
    {UsageAnalyticsReleaseChannel::shared, "shared"},
    {UsageAnalyticsReleaseChannel::stable, "stable"},
    {UsageAnalyticsReleaseChannel::privateBeta, "private_beta"},
}};

constexpr platform::EnumWordTable<UsageAnalyticsMaturity, 2> maturityWords = {{
    {UsageAnalyticsMaturity::preview, "preview"},
    {UsageAnalyticsMaturity::final, "final"},
}};

constexpr platform::EnumWordTable<UsageAnalyticsPlatform, 2> platformWords = {{
    {UsageAnalyticsPlatform::macOS, "macos"},
    {UsageAnalyticsPlatform::iOS, "ios"},
}};

constexpr platform::EnumWordTable<UsageAnalyticsEnvironment, 2> environmentWords = {{
    {UsageAnalyticsEnvironment::production, "production"},
    {UsageAnalyticsEnvironment::staging, "staging"},
}};

constexpr std::int64_t maximumDurationMilliseconds = 86'400'000;
constexpr std::int64_t maximumFileCount = 16;
constexpr std::int64_t maximumTransferBytes = 1'073'741'824;
constexpr std::int64_t maximumBuildID = 1'000'000'000;
constexpr std::size_t maximumAppVersionLength = 64;

enum class Shape { workspaceLevel, feature, transfer };

Shape shapeOf(Event event) {
    switch (event) {
    case Event::featureRequested:
    case Event::featureStarted:
    case Event::featureEnded:
        return Shape::feature;
    case Event::transferCompleted:
    case Event::transferFailed:
        return Shape::transfer;
    default:
        return Shape::workspaceLevel;
    }
}

bool within(const std::optional<std::int64_t>& value, std::int64_t low, std::int64_t high) {
    return !value || (*value >= low && *value <= high);
}

std::optional<std::string_view> textValue(const platform::Json& info, const char* key) {
    if (!info.is_object()) {
        return std::nullopt;
    }
    const auto found = info.find(key);
    if (found == info.end() || !found->is_string()) {
        return std::nullopt;
    }
    return std::string_view(found->get_ref<const std::string&>());
}

template <class E, std::size_t N>
std::optional<E> wordValue(const platform::Json& info, const char* key,
                           const platform::EnumWordTable<E, N>& table) {
    const auto text = textValue(info, key);
    return text ? platform::parseEnumWord(table, *text) : std::nullopt;
}

} // namespace

std::string_view toString(UsageAnalyticsEvent value) {
    return platform::enumWord(eventWords, value);
}
std::optional<UsageAnalyticsEvent> parseUsageAnalyticsEvent(std::string_view rawValue) {
    return platform::parseEnumWord(eventWords, rawValue);
}
std::string_view toString(UsageAnalyticsFeature value) {
    return platform::enumWord(featureWords, value);
}
std::optional<UsageAnalyticsFeature> parseUsageAnalyticsFeature(std::string_view rawValue) {
    return platform::parseEnumWord(featureWords, rawValue);
}
std::string_view toString(UsageAnalyticsClipboardFormat value) {
    return platform::enumWord(clipboardFormatWords, value);
}
std::optional<UsageAnalyticsClipboardFormat> parseUsageAnalyticsClipboardFormat(std::string_view rawValue) {
    return platform::parseEnumWord(clipboardFormatWords, rawValue);
}
std::string_view toString(UsageAnalyticsDirection value) {
    return platform::enumWord(directionWords, value);
}
std::optional<UsageAnalyticsDirection> parseUsageAnalyticsDirection(std::string_view rawValue) {
    return platform::parseEnumWord(directionWords, rawValue);
}
std::string_view toString(UsageAnalyticsReleaseChannel value) {
    return platform::enumWord(releaseChannelWords, value);
}
std::optional<UsageAnalyticsReleaseChannel> parseUsageAnalyticsReleaseChannel(std::string_view rawValue) {
    return platform::parseEnumWord(releaseChannelWords, rawValue);
}
std::string_view toString(UsageAnalyticsMaturity value) {
    return platform::enumWord(maturityWords, value);
}
std::optional<UsageAnalyticsMaturity> parseUsageAnalyticsMaturity(std::string_view rawValue) {
    return platform::parseEnumWord(maturityWords, rawValue);
}
std::string_view toString(UsageAnalyticsPlatform value) {
    return platform::enumWord(platformWords, value);
}
std::optional<UsageAnalyticsPlatform> parseUsageAnalyticsPlatform(std::string_view rawValue) {
    return platform::parseEnumWord(platformWords, rawValue);
}
std::string_view toString(UsageAnalyticsEnvironment value) {
    return platform::enumWord(environmentWords, value);
}
std::optional<UsageAnalyticsEnvironment> parseUsageAnalyticsEnvironment(std::string_view rawValue) {
    return platform::parseEnumWord(environmentWords, rawValue);
}

// ---- Context ----

UsageAnalyticsContext::UsageAnalyticsContext(std::optional<UsageAnalyticsReleaseChannel> releaseChannel,
                                             std::optional<UsageAnalyticsMaturity> maturity,
                                             std::optional<std::string_view> appVersionText,
                                             std::optional<std::string_view> buildText,
                                             UsageAnalyticsPlatform platform,
                                             std::optional<UsageAnalyticsEnvironment> environment)
    : releaseChannel(releaseChannel), maturity(maturity),
      appVersion(appVersionText ? validAppVersion(*appVersionText) : std::nullopt),
      buildID(buildText ? validBuildID(*buildText) : std::nullopt), platform(platform),
      environment(environment) {}

std::optional<std::string> UsageAnalyticsContext::validAppVersion(std::string_view text) {
    static const platform::Regex pattern(
        R"(\A[0-9]{1,5}\.[0-9]{1,5}\.[0-9]{1,8}(?:\.[0-9]{1,5})?(?:-beta-[0-9]{1,6}\.[0-9]{1,8})?\z)");
    if (text.size() > maximumAppVersionLength || !pattern.contains(text)) {
        return std::nullopt;
    }
    return std::string(text);
}

std::optional<std::int64_t> UsageAnalyticsContext::validBuildID(std::string_view text) {
    static const platform::Regex pattern(R"(\A[0-9]{1,10}\z)");
    if (!pattern.contains(text)) {
        return std::nullopt;
    }
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 1 || value > maximumBuildID) {
        return std::nullopt;
    }
    return value;
}

UsageAnalyticsContext UsageAnalyticsContext::current(const platform::Json& info) {
    return UsageAnalyticsContext(wordValue(info, "QVReleaseChannel", releaseChannelWords),
                                 wordValue(info, "QVReleaseMaturity", maturityWords),
                                 textValue(info, "CFBundleShortVersionString"),
                                 textValue(info, "CFBundleVersion"), UsageAnalyticsPlatform::macOS,
                                 wordValue(info, "QVUsageAnalyticsEnvironment", environmentWords));
}

UsageAnalyticsContext UsageAnalyticsContext::current(const platform::BundleInfo& bundle) {
    return current(bundle.info());
}

// ---- Facade ----

UsageAnalytics::UsageAnalytics(std::shared_ptr<platform::UserDefaults> defaults,
                               std::shared_ptr<UsageAnalyticsBackend> backend, UsageAnalyticsContext context,
                               Clock now)
    : defaults_(std::move(defaults)), backend_(std::move(backend)), generation_{platform::Uuid::random()},
      context_(std::move(context)), now_(std::move(now)) {
    windowStart_ = now_();
    if (consentHoldsLocked()) {
        if (backend_->start()) {
            defaults_->remove(localRandomIDKey);
            active_ = true;
        }
    } else {
        defaults_->remove(localRandomIDKey);
    }
}

std::shared_ptr<UsageAnalytics> UsageAnalytics::shared() {
    static const std::shared_ptr<UsageAnalytics> instance = std::make_shared<UsageAnalytics>(
        std::make_shared<platform::UserDefaults>(platform::UserDefaults::standardFile()), std::make_shared<HostedUsageAnalyticsBackend>(),
        UsageAnalyticsContext::current(platform::BundleInfo::main()));
    return instance;
}

bool UsageAnalytics::consentHoldsLocked() const {
    return defaults_->boolValue(optInKey) &&
           defaults_->string(consentVersionKey) == consentVersion;
}

bool UsageAnalytics::isOptedIn() const {
    std::lock_guard lock(mutex_);
    return consentHoldsLocked();
}

bool UsageAnalytics::isServiceAvailable() const {
    std::lock_guard lock(mutex_);
    return backend_->isAvailable();
}

bool UsageAnalytics::isCollecting() const {
    std::lock_guard lock(mutex_);
    return active_ && consentHoldsLocked();
}

std::optional<UsageAnalytics::Epoch> UsageAnalytics::captureEpoch() const {
    std::lock_guard lock(mutex_);
    if (!active_ || !consentHoldsLocked()) {
        return std::nullopt;
    }
    return generation_;
}

UsageAnalyticsPlatform UsageAnalytics::contextPlatform() const {
    std::lock_guard lock(mutex_);
    return context_.platform;
}

void UsageAnalytics::refuseLocked() {
    generation_ = Epoch{platform::Uuid::random()};
    active_ = false;
    count_ = 0;
    windowStart_ = now_();
    defaults_->set(optInKey, false);
    defaults_->remove(consentVersionKey);
    defaults_->remove(localRandomIDKey);
    backend_->withdraw();
}

void UsageAnalytics::setConsent(bool granted) {
    std::lock_guard lock(mutex_);
    if (!granted) {
        refuseLocked();
        return;
    }
    if (consentHoldsLocked()) {
        return;
    }
    generation_ = Epoch{platform::Uuid::random()};
    active_ = false;
    count_ = 0;
    windowStart_ = now_();
    defaults_->set(optInKey, true);
    defaults_->set(consentVersionKey, std::string(consentVersion));
    if (backend_->start()) {
        defaults_->remove(localRandomIDKey);
        active_ = true;
    }
}

void UsageAnalytics::resetChoice() {
    {
        std::lock_guard lock(mutex_);
        refuseLocked();
    }
    std::lock_guard lock(mutex_);
    defaults_->remove(optInKey);
}

bool UsageAnalytics::acceptsLocked(UsageAnalyticsEvent event, const std::optional<Epoch>& epoch,
                                   std::optional<UsageAnalyticsFeature> feature,
                                   std::optional<UsageAnalyticsDirection> direction,
                                   const std::optional<UsageAnalyticsMeasurements>& measurements) const {
    if (!active_ || !consentHoldsLocked()) {
        return false;
    }
    if (!epoch || *epoch != generation_) {
        return false;
    }
    const bool macOS = context_.platform == UsageAnalyticsPlatform::macOS;
    if (feature == Feature::signaturePad && !macOS) {
        return false;
    }
    if (measurements) {
        if (!macOS) {
            return false;
        }
        if (event != Event::featureEnded && event != Event::transferCompleted &&
            event != Event::transferFailed) {
            return false;
        }
        if (!within(measurements->durationMilliseconds, 0, maximumDurationMilliseconds) ||
            !within(measurements->fileCount, 1, maximumFileCount) ||
            !within(measurements->transferBytes, 0, maximumTransferBytes)) {
            return false;
        }
        if ((measurements->fileCount || measurements->transferBytes) &&
            (event != Event::transferCompleted || feature != Feature::files)) {
            return false;
        }
        if (measurements->clipboardFormat &&
            (event != Event::featureEnded || feature != Feature::clipboard)) {
            return false;
        }
    }
    switch (shapeOf(event)) {
    case Shape::workspaceLevel:
        return !feature && !direction;
    case Shape::feature:
        return feature.has_value() && !direction;
    case Shape::transfer:
        return feature == Feature::files && direction.has_value();
    }
    return false;
}

UsageAnalyticsParameters
UsageAnalytics::parametersLocked(std::optional<UsageAnalyticsFeature> feature,
                                 std::optional<UsageAnalyticsDirection> direction,
                                 const std::optional<UsageAnalyticsMeasurements>& measurements) const {
    const auto text = [](std::string_view word) { return UsageAnalyticsValue::string(std::string(word)); };
    UsageAnalyticsParameters parameters;
    parameters.emplace("product_key", text(productKey));
    parameters.emplace("platform", text(toString(context_.platform)));
    parameters.emplace("consent_version", text(consentVersion));
    if (context_.appVersion) {
        parameters.emplace("app_version", text(*context_.appVersion));
    }
    if (context_.buildID) {
        parameters.emplace("build_id", UsageAnalyticsValue::integer(*context_.buildID));
    }
    if (context_.environment) {
        parameters.emplace("environment", text(toString(*context_.environment)));
    }
    if (context_.releaseChannel) {
        parameters.emplace("release_channel", text(toString(*context_.releaseChannel)));
    }
    if (context_.maturity) {
        parameters.emplace("release_maturity", text(toString(*context_.maturity)));
    }
    if (feature) {
        parameters.emplace("feature", text(toString(*feature)));
    }
    if (direction) {
        parameters.emplace("direction", text(toString(*direction)));
    }
    if (measurements) {
        if (measurements->durationMilliseconds) {
            parameters.emplace("duration_ms",
                               UsageAnalyticsValue::integer(*measurements->durationMilliseconds));
        }
        if (measurements->fileCount) {
            parameters.emplace("file_count", UsageAnalyticsValue::integer(*measurements->fileCount));
        }
        if (measurements->transferBytes) {
            parameters.emplace("transfer_bytes", UsageAnalyticsValue::integer(*measurements->transferBytes));
        }
        if (measurements->clipboardFormat) {
            parameters.emplace("clipboard_format", text(toString(*measurements->clipboardFormat)));
        }
    }
    return parameters;
}

void UsageAnalytics::record(UsageAnalyticsEvent event, const std::optional<Epoch>& epoch,
                            std::optional<UsageAnalyticsFeature> feature,
                            std::optional<UsageAnalyticsDirection> direction,
                            const std::optional<UsageAnalyticsMeasurements>& measurements) {
    std::lock_guard lock(mutex_);
    if (!acceptsLocked(event, epoch, feature, direction, measurements)) {
        return;
    }
    const auto now = now_();
    std::int64_t count = count_;
    auto windowStart = windowStart_;
    // A clock set back does not reset the window.
    if (now - windowStart >= windowLength) {
        windowStart = now;
        count = 0;
    }
    if (count >= eventsPerWindow) {
        return; // a dropped event changes nothing
    }
    count_ = count + 1;
    windowStart_ = windowStart;
    backend_->log(std::string(toString(event)), parametersLocked(feature, direction, measurements));
}

} // namespace quandrel
