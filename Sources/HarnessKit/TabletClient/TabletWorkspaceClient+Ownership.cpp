#include "HarnessKit/TabletClient/TabletWorkspaceClient.hpp"

#include "Platform/Text/Characters.hpp"
#include "Core/Discovery/DisplayServerDiscovery.hpp"

#include <algorithm>
#include <array>

namespace quandrel {

namespace {

constexpr std::array<std::string_view, 10> workspaceStates = {
    "pending",   "allowed", "active", "denied",  "busy",
    "cancelled", "expired", "ended",  "invalid", "identity_changed"};
constexpr std::array<std::string_view, 7> endingStates = {"denied", "busy",    "cancelled",       "expired",
                                                          "ended",  "invalid", "identity_changed"};

template <std::size_t N> bool oneOf(const std::string& word, const std::array<std::string_view, N>& words) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

[[noreturn]] void invalid(const char* text) {
    throw TabletWorkspaceError::invalidFrame(text);
}

// Six characters, each a number in the Unicode sense (other numerals than ASCII pass).
bool isSixDigitChallenge(const std::string& challenge) {
    const auto characters = platform::splitCharacters(challenge);
    return characters.size() == 6 &&
           std::all_of(characters.begin(), characters.end(),
                       [](std::string_view character) { return platform::isNumber(character); });
}

bool present(const std::optional<std::string>& value) {
    return value && !value->empty();
}

} // namespace

void TabletWorkspaceClient::validate(const TabletWorkspaceStateFrame& frame) const {
    if (frame.requestID != requestID_ || frame.hostDeviceID != endpoint_.deviceID() ||
        frame.clientDeviceID != identity_.deviceID) {
        throw TabletWorkspaceError::staleOwner();
    }
    if (frame.type != TabletWorkspaceContract::stateType ||
        frame.protocolVersion != ProtocolConstants::version || !oneOf(frame.state, workspaceStates)) {
        invalid("Workspace state is unsupported.");
    }
    if (frame.requiresPairing && (frame.state == "pending" || frame.state == "allowed")) {
        bool current =
            frame.challenge && isSixDigitChallenge(*frame.challenge) && frame.pairingExpiresAtUnixMS;
        if (current) {
            const std::int64_t expiry = *frame.pairingExpiresAtUnixMS;
            if (endpoint_.qrInvitation) {
                // The host enforces its own challenge lifetime on a scanned invitation.
                current = expiry > 0;
            } else {
                const auto nowMs =
                    std::chrono::duration_cast<std::chrono::milliseconds>(clock_().time_since_epoch())
                        .count();
                current = static_cast<std::int64_t>(nowMs) < expiry;
            }
        }
        if (!current) {
            invalid("Pairing state requires a current six-digit challenge.");
        }
    }
    if ((frame.state == "allowed" || frame.state == "active" || frame.state == "ended") &&
        !(present(frame.sessionID) && present(frame.connectionInstanceID))) {
        invalid("Owned Workspace state requires session and connection identity.");
    }
}

void TabletWorkspaceClient::updateWorkspaceOwner(const TabletWorkspaceStateFrame& frame) {
    if (frame.state == "active") {
        activeSessionID_ = frame.sessionID;
        activeConnectionInstanceID_ = frame.connectionInstanceID;
        return;
    }
    if (!oneOf(frame.state, endingStates)) {
        return;
    }
    activeSessionID_.reset();
    activeConnectionInstanceID_.reset();
    currentScreenOffer_.reset();
    currentControlRequest_.reset();
    controlApprovalActive_ = false;
    controlInputSuspendedForLifecycle_ = false;
    controlInputEpoch_ = platform::Uuid::random();
    currentSignaturePadOffer_.reset();
    pendingSignaturePadReselectionOffer_.reset();
    controlInputActive_ = false;
    controlInputSendInFlightRequest_.reset();
    pendingControlInput_.reset();
    pendingViewerLifecycleRequest_.reset();
    retainedViewerLifecycleRequest_.reset();
    currentCameraRequest_.reset();
    currentCameraStreamID_.reset();
    pendingWorkspaceEnd_.reset();
    locallyClearedScreenOffer_.reset();
}

void TabletWorkspaceClient::validate(const TabletScreenOfferFrame& offer) const {
    if (offer.requestID != requestID_ || offer.hostDeviceID != endpoint_.deviceID() ||
        offer.clientDeviceID != identity_.deviceID) {
        throw TabletWorkspaceError::staleOwner();
    }
    std::optional<std::string> sessionID;
    std::optional<std::string> connectionInstanceID;
    {
        std::lock_guard guard(lock_);
        sessionID = activeSessionID_;
        connectionInstanceID = activeConnectionInstanceID_;
    }
    const auto require = [](bool condition) {
        if (!condition) {
            invalid("Screen offer is incomplete or incompatible.");
        }
    };
    require(offer.type == TabletWorkspaceContract::screenOfferType &&
            offer.protocolVersion == ProtocolConstants::version);
    require(sessionID && *sessionID == offer.sessionID && connectionInstanceID &&
            *connectionInstanceID == offer.connectionInstanceID && !offer.sessionID.empty() &&
            !offer.connectionInstanceID.empty());
    require(!offer.screenOperationID.empty() && !offer.streamID.empty());
    require(!offer.mediaGeneration || *offer.mediaGeneration >= 1);
    require(DisplayServerDiscovery::isSupportedHost(offer.mediaHost));
    require(offer.mediaPort >= 1 && offer.mediaPort <= 65'535);
    require(offer.codec == ProtocolConstants::DisplayCodecs::h264AnnexB &&
            offer.transport == ProtocolConstants::DisplayTransports::lengthPrefixedBinaryDisplayStream);
    require(offer.mode == "mirror" || offer.mode == "extend");
    require(offer.route == (offer.mode == "mirror" ? "capture_primary" : "idd_virtual_display"));
    require(offer.sourceWidth.has_value() == offer.sourceHeight.has_value());
    if (offer.mode == "mirror") {
        require(!offer.sourceWidth);
    } else {
        require(offer.sourceWidth && *offer.sourceWidth >= 1 && *offer.sourceHeight >= 1);
    }
    const bool topologyComplete =
        offer.placement ? (offer.displayBounds && offer.displayBounds->isFiniteAndPositive() &&
                           offer.primaryDisplayBounds && offer.primaryDisplayBounds->isFiniteAndPositive() &&
                           present(offer.topologyGeneration))
                        : (!offer.displayBounds && !offer.primaryDisplayBounds && !offer.topologyGeneration);
    if (!topologyComplete) {
        invalid("Screen topology snapshot is incomplete.");
    }
}

void TabletWorkspaceClient::validate(const SignaturePadOfferFrame& offer) const {
    if (offer.requestID != requestID_ || offer.hostDeviceID != endpoint_.deviceID() ||
        offer.clientDeviceID != identity_.deviceID) {
        throw TabletWorkspaceError::staleOwner();
    }
    SignaturePadProtocolValidator::validate(offer);
    std::lock_guard guard(lock_);
    if (!activeSessionID_ || *activeSessionID_ != offer.sessionID || !activeConnectionInstanceID_ ||
        *activeConnectionInstanceID_ != offer.connectionInstanceID) {
        throw TabletWorkspaceError::staleOwner();
    }
}

void TabletWorkspaceClient::validateCurrentScreen(const TabletScreenOfferFrame& offer) const {
    validate(offer);
    std::lock_guard guard(lock_);
    if (currentScreenOffer_ != offer) {
        throw TabletWorkspaceError::staleOwner();
    }
}

void TabletWorkspaceClient::validateCurrentControl(const TabletControlRequestFrame& request,
                                                        bool requiresActive) const {
    std::string streamID;
    {
        std::lock_guard guard(lock_);
        if (currentControlRequest_ != request || (requiresActive && !controlInputActive_)) {
            throw TabletWorkspaceError::staleOwner();
        }
        streamID = currentScreenOffer_ ? currentScreenOffer_->streamID : std::string();
    }
    std::optional<TabletScreenOfferFrame> offer;
    {
        std::lock_guard guard(lock_);
        offer = currentScreenOffer_;
    }
    if (!offer || offer->requestID != request.requestID || offer->hostDeviceID != request.hostDeviceID ||
        offer->clientDeviceID != request.clientDeviceID || offer->sessionID != request.sessionID ||
        offer->connectionInstanceID != request.connectionInstanceID ||
        offer->screenOperationID != request.screenOperationID || offer->streamID != streamID) {
        throw TabletWorkspaceError::staleOwner();
    }
}

} // namespace quandrel
