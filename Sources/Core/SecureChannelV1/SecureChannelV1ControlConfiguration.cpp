#include "Core/SecureChannelV1/SecureChannelV1ControlConfiguration.hpp"

#include "Core/SecureChannelV1/SecureChannelV1Wire.hpp"

#include <utility>

namespace quandrel {

namespace {

struct ModeName {
    SecureChannelV1Mode mode;
    std::string_view raw;
};

constexpr std::array<ModeName, 3> modeNames = {{
    {SecureChannelV1Mode::off, "off"},
    {SecureChannelV1Mode::optional, "optional"},
    {SecureChannelV1Mode::required, "required"},
}};

} // namespace

std::string_view toString(SecureChannelV1Mode mode) {
    for (const auto& entry : modeNames) {
        if (entry.mode == mode) {
            return entry.raw;
        }
    }
    return "required";
}

std::optional<SecureChannelV1Mode> parseSecureChannelV1Mode(std::string_view rawValue) {
    for (const auto& entry : modeNames) {
        if (entry.raw == rawValue) {
            return entry.mode;
        }
    }
    return std::nullopt;
}

std::optional<std::size_t> SecureChannelV1LogThrottle::pass(std::string_view reason) {
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(mutex_);
    auto found = entries_.find(reason);
    if (found == entries_.end()) {
        entries_.emplace(std::string(reason), Entry{now, 0});
        return std::size_t{0};
    }
    if (now - found->second.at < std::chrono::seconds(1)) {
        ++found->second.dropped;
        return std::nullopt;
    }
    found->second.at = now;
    return std::exchange(found->second.dropped, 0);
}

SecureChannelV1ControlConfiguration SecureChannelV1ControlConfiguration::unconfigured() {
    return SecureChannelV1ControlConfiguration{};
}

SecureChannelV1ControlConfiguration
SecureChannelV1ControlConfiguration::forBuild(std::string deviceID,
                                              std::shared_ptr<const SecureChannelV1Signer> signer,
                                              SecureChannelV1PinnedFingerprintLookup lookupPinnedFingerprint,
                                              std::vector<std::string> localCapabilities) {
    SecureChannelV1ControlConfiguration configuration;
    configuration.mode = SecureChannelV1BuildConfiguration::mode;
    configuration.deviceID = std::move(deviceID);
    configuration.signer = std::move(signer);
    configuration.lookupPinnedFingerprint = std::move(lookupPinnedFingerprint);
    configuration.localCapabilities = std::move(localCapabilities);
    return configuration;
}

SecureChannelV1ControlConfiguration
SecureChannelV1ControlConfiguration::requiringQRPeer(std::string deviceID, std::string fingerprint) const {
    auto copy = *this;
    copy.mode = SecureChannelV1Mode::required;
    copy.lookupPinnedFingerprint = [pinned = std::move(fingerprint)](
                                       const std::string&) -> std::optional<std::string> { return pinned; };
    copy.pinnedPeerDeviceID = std::move(deviceID);
    return copy;
}

bool SecureChannelV1ControlConfiguration::canHandshake() const {
    return mode != SecureChannelV1Mode::off && signer != nullptr;
}

std::optional<SecureChannelV1Options> SecureChannelV1ControlConfiguration::handshakeOptions() const {
    if (!canHandshake()) {
        return std::nullopt;
    }
    SecureChannelV1Options options;
    options.deviceId = deviceID;
    options.signer = signer;
    options.lanes = {std::string(SecureChannelV1::laneControl)};
    options.enabledLanes = {std::string(SecureChannelV1::laneControl)};
    options.lookupPinnedFingerprint = lookupPinnedFingerprint;
    options.requiredPeerDeviceId = pinnedPeerDeviceID;
    if (entropy) {
        options.entropy = entropy;
    }
    if (random) {
        options.random = random.get(); // the configuration, copied into the transport, keeps it alive
    }
    return options;
}

} // namespace quandrel
