#pragma once

#include "Platform/Clock/ContinuousClock.hpp"
#include "Core/Discovery/WorkspaceQRInvitation.hpp"

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace quandrel {

// The answers of an admission, in the order they are tested.
namespace WorkspaceQRInvitationAdmission {
inline constexpr std::string_view notCurrent = "not_current";
inline constexpr std::string_view expired = "expired";
inline constexpr std::string_view journeyMismatch = "journey_mismatch";
inline constexpr std::string_view invalidToken = "invalid_token";
inline constexpr std::string_view valid = "valid";
} // namespace WorkspaceQRInvitationAdmission

// The host's memory of the one QR invitation that may admit a peer. Every
// operation holds the registry's lock for its whole body and takes no other
// lock, so callers may call it while holding their own.
class WorkspaceQRInvitationRegistry {
public:
    static constexpr std::chrono::seconds admissionLifetime{300};

    explicit WorkspaceQRInvitationRegistry(
        const platform::ContinuousTimeSource& clock = platform::systemContinuousTime());
    WorkspaceQRInvitationRegistry(const WorkspaceQRInvitationRegistry&) = delete;
    WorkspaceQRInvitationRegistry& operator=(const WorkspaceQRInvitationRegistry&) = delete;

    // Makes the invitation current from `now`, replacing any other.
    void issue(WorkspaceQRInvitation invitation, platform::ContinuousInstant now);
    void revoke();

    // One of the five admission texts for a presented token and the request's
    // journey. The token is compared in constant time.
    std::string_view admissionResult(std::string_view token, const std::optional<std::string>& journey,
                                     platform::ContinuousInstant now) const;
    bool validate(std::string_view token, const std::optional<std::string>& journey,
                  platform::ContinuousInstant now) const;

    // Forgets the current invitation when the token is exactly its token.
    void consume(const std::optional<std::string>& token);

private:
    mutable std::mutex lock_;
    std::optional<WorkspaceQRInvitation> current_;
    platform::ContinuousInstant issued_;
};

} // namespace quandrel
