#pragma once

// The host-approved configuration of the next screen broadcast, its progress
// statuses and its stop requests, shared through the application group's
// defaults between the application that negotiated the stream and the broadcast
// process. Every operation reads the shared domain afresh; writes are
// read-modify-writes under the domain's file lock, so two processes writing at
// once lose no key.

#include "Platform/Core/Error.hpp"
#include "Platform/Json/JsonFwd.hpp"
#include "Platform/UserDefaults/UserDefaults.hpp"
#include "Core/Camera/CameraStreamMessages.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace quandrel {

class PhoneBroadcastCameraError : public Error {
public:
    enum class Case {
        appGroupUnavailable,
        invalidConfiguration,
        missingConfiguration,
        expiredConfiguration,
        invalidTransition,
        missingPixelBuffer
    };
    Case kind;

    static PhoneBroadcastCameraError appGroupUnavailable() {
        return PhoneBroadcastCameraError(Case::appGroupUnavailable);
    }
    static PhoneBroadcastCameraError invalidConfiguration() {
        return PhoneBroadcastCameraError(Case::invalidConfiguration);
    }
    static PhoneBroadcastCameraError missingConfiguration() {
        return PhoneBroadcastCameraError(Case::missingConfiguration);
    }
    static PhoneBroadcastCameraError expiredConfiguration() {
        return PhoneBroadcastCameraError(Case::expiredConfiguration);
    }
    static PhoneBroadcastCameraError invalidTransition() {
        return PhoneBroadcastCameraError(Case::invalidTransition);
    }
    static PhoneBroadcastCameraError missingPixelBuffer() {
        return PhoneBroadcastCameraError(Case::missingPixelBuffer);
    }
    bool operator==(const PhoneBroadcastCameraError& other) const { return kind == other.kind; }

private:
    explicit PhoneBroadcastCameraError(Case c);
};

struct PhoneBroadcastCameraConfiguration {
    static constexpr std::int64_t defaultLifetimeNs = 300'000'000'000;

    std::string windowsHost; // kept exactly as given
    CameraStreamStart start;
    std::int64_t createdAtNs = 0;
    std::int64_t expiresAtNs = 0;

    // Throws the start's CameraProtocolError, or invalidConfiguration for a blank
    // host, a start that is no screen, or an expiry not after the creation.
    PhoneBroadcastCameraConfiguration(std::string windowsHost, CameraStreamStart start,
                                    std::int64_t createdAtNs,
                                    std::optional<std::int64_t> expiresAtNs = std::nullopt);

    const std::string& operationID() const { return start.cameraOperationId; }
    static std::int64_t unixEpochNanosecondsNow();

    bool operator==(const PhoneBroadcastCameraConfiguration&) const = default;
    platform::Json toJson() const;
    // Reads the stored form without judging it.
    static PhoneBroadcastCameraConfiguration fromJson(const platform::Json& json);

private:
    PhoneBroadcastCameraConfiguration() = default;
};

enum class PhoneBroadcastCameraPhase { prepared, starting, streaming, stopping, stopped, failed };

namespace PhoneBroadcastCameraPhases {
inline constexpr std::array allCases = {PhoneBroadcastCameraPhase::prepared,  PhoneBroadcastCameraPhase::starting,
                                        PhoneBroadcastCameraPhase::streaming, PhoneBroadcastCameraPhase::stopping,
                                        PhoneBroadcastCameraPhase::stopped,   PhoneBroadcastCameraPhase::failed};
}
std::string_view toString(PhoneBroadcastCameraPhase phase);
std::optional<PhoneBroadcastCameraPhase> parsePhoneBroadcastCameraPhase(std::string_view text);
bool isTerminal(PhoneBroadcastCameraPhase phase); // stopped, failed
bool isActive(PhoneBroadcastCameraPhase phase);   // starting, streaming, stopping

struct PhoneBroadcastCameraStatus {
    std::string operationID;
    PhoneBroadcastCameraPhase phase = PhoneBroadcastCameraPhase::prepared;
    std::uint64_t sampleCount = 0;
    std::uint64_t encodedFrameCount = 0;
    std::string message;
    std::int64_t updatedAtNs = 0;
    std::optional<std::map<std::string, std::string>> qualityDetails;
    std::optional<std::string> streamID;

    bool operator==(const PhoneBroadcastCameraStatus&) const = default;
    platform::Json toJson() const;
    static PhoneBroadcastCameraStatus fromJson(const platform::Json& json); // throws JsonReadError
};

class PhoneBroadcastCameraConfigurationStore {
public:
    static constexpr std::string_view appGroupIdentifier = "group.com.vornik.quandrel";
    static constexpr std::string_view preferredExtensionBundleIdentifier = "com.vornik.quandrel.broadcast";
    static constexpr std::string_view stopNotificationName = "com.vornik.quandrel.broadcast.stop.v1";
    static constexpr std::size_t statusRetention = 32;

    static constexpr std::string_view configurationKey = "camera.broadcast.configuration.v1";
    static constexpr std::string_view statusKeyPrefix = "camera.broadcast.status.v2.";
    static constexpr std::string_view stopKeyPrefix = "camera.broadcast.stop.v2.";
    static constexpr std::string_view legacyStatusKey = "camera.broadcast.status.v1";
    static constexpr std::string_view stopOperationKey = "camera.broadcast.stop-operation.v1";
    static constexpr std::string_view stopStreamKey = "camera.broadcast.stop-stream.v1";

    enum class ControlState { current, stopRequested, retired };

    using Clock = std::function<std::int64_t()>; // Unix epoch nanoseconds

    // Opens the shared domain of the suite; throws appGroupUnavailable.
    explicit PhoneBroadcastCameraConfigurationStore(
        std::string_view suiteName = appGroupIdentifier,
        Clock now = &PhoneBroadcastCameraConfiguration::unixEpochNanosecondsNow);
    PhoneBroadcastCameraConfigurationStore(const PhoneBroadcastCameraConfigurationStore&) = delete;
    PhoneBroadcastCameraConfigurationStore& operator=(const PhoneBroadcastCameraConfigurationStore&) = delete;

    // The 64 lower-case hex digits of the SHA-256 of the configuration's JSON with sorted keys.
    static std::string storageIdentifier(const PhoneBroadcastCameraConfiguration& configuration);

    void stage(const PhoneBroadcastCameraConfiguration& configuration);
    PhoneBroadcastCameraConfiguration loadCurrent(std::int64_t nowNs) const;
    void mark(std::string_view operationID, PhoneBroadcastCameraPhase phase, std::uint64_t sampleCount,
              std::uint64_t encodedFrameCount, std::string_view message,
              std::optional<std::map<std::string, std::string>> qualityDetails = std::nullopt,
              std::optional<std::string> expectedStreamID = std::nullopt,
              std::optional<CameraStreamStart> expectedStart = std::nullopt,
              std::optional<PhoneBroadcastCameraConfiguration> expectedConfiguration = std::nullopt) noexcept;
    std::optional<PhoneBroadcastCameraStatus> currentStatus() const;
    void requestStop(std::string_view operationID,
                     std::optional<std::string> expectedStreamID = std::nullopt) noexcept;
    ControlState controlState(const PhoneBroadcastCameraConfiguration& configuration) const;
    bool shouldStop(std::string_view operationID) const;
    void clear(std::string_view expectedOperationID,
               std::optional<std::string> expectedStreamID = std::nullopt,
               std::optional<CameraStreamStart> expectedStart = std::nullopt,
               std::optional<PhoneBroadcastCameraConfiguration> expectedConfiguration = std::nullopt) noexcept;

    platform::UserDefaults& defaults() { return *defaults_; }

private:
    std::unique_ptr<platform::UserDefaults> defaults_;
    Clock now_;
    mutable std::mutex lock_;
};

} // namespace quandrel
