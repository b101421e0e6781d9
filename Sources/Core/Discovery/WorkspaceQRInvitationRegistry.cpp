#include "Core/Discovery/WorkspaceQRInvitationRegistry.hpp"

#include "Platform/Crypto/Crypto.hpp"

namespace quandrel {

namespace {

// The message of the keyed-hash comparison; any fixed 16-character text serves.
constexpr std::string_view comparisonLabel = "qr-token-compare";
static_assert(comparisonLabel.size() == 16);

constexpr std::size_t tokenLength = 22;

} // namespace

WorkspaceQRInvitationRegistry::WorkspaceQRInvitationRegistry(const platform::ContinuousTimeSource& clock)
    : issued_(clock.now()) {}

void WorkspaceQRInvitationRegistry::issue(WorkspaceQRInvitation invitation, platform::ContinuousInstant now) {
    std::lock_guard guard(lock_);
    current_ = std::move(invitation);
    issued_ = now;
}

void WorkspaceQRInvitationRegistry::revoke() {
    std::lock_guard guard(lock_);
    current_.reset();
}

std::string_view WorkspaceQRInvitationRegistry::admissionResult(std::string_view token,
                                                                const std::optional<std::string>& journey,
                                                                platform::ContinuousInstant now) const {
    namespace Admission = WorkspaceQRInvitationAdmission;
    std::lock_guard guard(lock_);
    if (!current_) {
        return Admission::notCurrent;
    }
    if (now >= issued_ + admissionLifetime) {
        return Admission::expired;
    }
    if (current_->journeyHint() && journey != current_->journeyHint()) {
        return Admission::journeyMismatch;
    }
    if (!WorkspaceQRInvitationRules::isToken(token, tokenLength)) {
        return Admission::invalidToken;
    }
    // Equal keys give equal codes, so this accepts exactly the current token, in
    // time that does not depend on where two tokens first differ.
    const Bytes label = bytesOf(comparisonLabel);
    const Bytes expected = platform::hmacSha256(bytesOf(current_->invitationID()), label);
    const Bytes presented = platform::hmacSha256(bytesOf(token), label);
    return platform::constantTimeEqual(expected, presented) ? Admission::valid : Admission::invalidToken;
}

bool WorkspaceQRInvitationRegistry::validate(std::string_view token,
                                             const std::optional<std::string>& journey,
                                             platform::ContinuousInstant now) const {
    return admissionResult(token, journey, now) == WorkspaceQRInvitationAdmission::valid;
}

void WorkspaceQRInvitationRegistry::consume(const std::optional<std::string>& token) {
    if (!token) {
        return;
    }
    std::lock_guard guard(lock_);
    if (current_ && current_->invitationID() == *token) {
        current_.reset();
    }
}

} // namespace quandrel
