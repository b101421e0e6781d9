// The signature pad's start and stop: the user's start, the one stop every ending
// goes through, and what the service's feature stop and destructor release.

#include "Workspace/Connectivity/Rooms/SignaturePad/SignaturePadRoom.hpp"

#include "Platform/Capture/Capture.hpp"

#include <chrono>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace quandrel {

namespace {

using Kind = SignaturePadRejectionKind;
using Phase = SignaturePadPhase;
namespace Texts = SignaturePadRejectionTexts;

constexpr std::string_view stoppingMessage = "Stopping Signature Pad.";
constexpr std::string_view startedMessage = "Waiting for the mobile device to confirm the signing region.";
constexpr std::string_view lockedRegionMessage =
    "The Host locked the signing region; confirm it on the mobile device.";
constexpr std::string_view startFailedPrefix = "Signature Pad could not start: ";
constexpr std::string_view stoppedMessage = "Signature Pad stopped.";
constexpr std::string_view completedMessage =
    "Stroke delivery finished; check and save the original document.";
constexpr std::string_view clearedMessage = "Signature Pad stopped; temporary data was cleared.";
constexpr std::string_view reselectMessage =
    "The mobile device rejected the preview; select the signing region again.";
constexpr std::int64_t regionFramesPerSecond = 30;

// Halves away from zero, as the offer's integers are written.
std::int64_t roundedAwayFromZero(double value) {
    return static_cast<std::int64_t>(std::round(value));
}

// The terminal phase and message of a stop by its effective reason.
std::pair<Phase, std::string_view> terminalOf(std::string_view reason) {
    if (reason == "user_done" || reason == "completed") {
        return {Phase::completed, completedMessage};
    }
    if (reason == "connection_lost" || reason == "injection_failed" || reason == "failed") {
        return {Phase::failed, clearedMessage};
    }
    return {Phase::cancelled, clearedMessage};
}

} // namespace

struct SignaturePadRoom::StartPlan {
    SignaturePadSnapshot before;
    DesktopWorkspaceSnapshot workspace;
    WorkspaceRoomHost::ConnectionPointer connection;
    std::optional<DnsSdWorkspaceIPv4Route> route;
    std::optional<DnsSdWorkspaceIPv4Route> peerRoute;
    std::optional<std::int32_t> target;
};

// Feature and notice handlers run only once the lifecycle lock is released: a
// handler that starts or stops a signature pad again cannot deadlock on it.
struct SignaturePadRoom::PendingEmits {
    bool features = false;
    std::vector<WorkspaceNoticeKind> notices;

    void flush(WorkspaceRoomHost& host) const {
        if (features) {
            host.emitFeatures();
        }
        for (const auto& notice : notices) {
            host.emitNotice(notice);
        }
    }
};

SignaturePadRoom::SignaturePadRoom(WorkspaceRoomHost& host,
                                                       SignaturePadRoomHost& signaturePadHost,
                                                       SignaturePadSystem system,
                                                       std::unique_ptr<SignaturePadRuntime> runtime)
    : host_(host), signaturePadHost_(signaturePadHost), system_(std::move(system)),
      injector_(std::make_unique<SignaturePadInputInjector>(system_.input, system_.windows,
                                                                      system_.pointerLocation)),
      runtime_(std::move(runtime)) {}

// ---------------------------------------------------------------------------
// The machine's answers

bool SignaturePadRoom::screenCaptureAllowed() const {
    if (system_.screenCaptureAllowed) {
        return system_.screenCaptureAllowed();
    }
    try {
        platform::checkCaptureAccess();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

SignaturePadRegion SignaturePadRoom::resolveRegion(const platform::Rect& rect,
                                                                       std::uint32_t displayID) const {
    return system_.displays ? SignaturePadRegion::fromDisplay(rect, displayID, *system_.displays)
                            : SignaturePadRegion::fromDisplay(rect, displayID);
}

bool SignaturePadRoom::isCurrentTopology(const SignaturePadRegion& region) const {
    return system_.displays ? region.isCurrentDisplayTopology(*system_.displays)
                            : region.isCurrentDisplayTopology();
}

std::int64_t SignaturePadRoom::nowNanosecondsSince1970() const {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(host_.now().time_since_epoch()).count();
}

// ---------------------------------------------------------------------------
// Start

std::optional<SignaturePadTransition>
SignaturePadRoom::checkStart(StartPlan& plan,
                                       std::optional<std::int32_t> targetProcessIdentifier) const {
    const auto features = host_.featureCoordinator().snapshot();
    plan.before = features.signaturePad;
    plan.workspace = host_.coordinator().current();
    const auto& workspace = plan.workspace;
    const auto refuse = [&plan](Kind kind, std::string_view text) {
        return Transition{false, plan.before, std::string(text), kind};
    };

    if (workspace.status != DesktopWorkspaceStatus::active ||
        workspace.localRole != DesktopWorkspaceRole::host || plan.before.offer ||
        !features.capabilities.canHostSignaturePad) {
        return refuse(Kind::noSignaturePadClient, Texts::noSignaturePadClient);
    }
    if (host_.screenCoordinator().snapshot().phase != ScreenPhase::stopped) {
        return refuse(Kind::screenShareMustStopFirst, Texts::screenShareMustStopFirst);
    }
    if (!screenCaptureAllowed()) {
        return refuse(Kind::screenRecordingPermissionRequired, Texts::screenRecordingPermissionRequired);
    }
    if (!injector_->isAccessibilityAllowed() && !injector_->requestAccessibilityIfNeeded()) {
        return refuse(Kind::accessibilityPermissionRequired, Texts::accessibilityPermissionRequired);
    }
    plan.connection = host_.activeConnection();
    // The region stream is served on this end's address of the workspace
    // connection, to the peer's address there only.
    if (plan.connection) {
        plan.route = plan.connection->currentLocalIPv4Route();
        plan.peerRoute = plan.connection->currentRemoteIPv4Route();
    }
    if (!plan.route || !plan.peerRoute || !workspace.requestID || !workspace.hostDeviceID ||
        !workspace.clientDeviceID || !workspace.sessionID || !workspace.connectionInstanceID ||
        *workspace.hostDeviceID != host_.identity().deviceID) {
        return refuse(Kind::noLocalMediaRoute, Texts::noLocalMediaRoute);
    }
    plan.target = targetProcessIdentifier;
    if (!plan.target) {
        if (const auto frontmost = injector_->frontmostApplication()) {
            plan.target = frontmost->processIdentifier;
        }
    }
    if (!plan.target) {
        return refuse(Kind::noForegroundTargetApp, Texts::noForegroundTargetApp);
    }
    return std::nullopt;
}

void SignaturePadRoom::beginStart(const StartPlan& plan, const platform::Rect& region,
                                            std::uint32_t displayID) {
    const auto& workspace = plan.workspace;
    const auto& localDeviceID = host_.identity().deviceID;
    const auto resolved = resolveRegion(region, displayID);
    const auto started =
        runtime_->start(*workspace.sessionID, localDeviceID, *workspace.clientDeviceID, *workspace.requestID,
                        plan.route->host, resolved, regionFramesPerSecond, plan.peerRoute->host);
    SignaturePadOfferFrame offer;
    offer.requestID = *workspace.requestID;
    offer.hostDeviceID = *workspace.hostDeviceID;
    offer.clientDeviceID = *workspace.clientDeviceID;
    offer.sessionID = *workspace.sessionID;
    offer.connectionInstanceID = *workspace.connectionInstanceID;
    offer.signatureOperationID = started.operation.displayOperationID();
    offer.regionTargetID = "mac-primary-" + offer.signatureOperationID;
    offer.regionX = roundedAwayFromZero(region.origin.x);
    offer.regionY = roundedAwayFromZero(region.origin.y);
    offer.regionWidth = roundedAwayFromZero(region.size.width);
    offer.regionHeight = roundedAwayFromZero(region.size.height);
    offer.coordinateSpace = std::string(SignaturePadProtocolValues::macGlobalPoints);
    offer.sourceWidth = started.display.width;
    offer.sourceHeight = started.display.height;
    offer.orientation =
        std::string(region.size.height <= region.size.width ? SignaturePadProtocolValues::landscape
                                                            : SignaturePadProtocolValues::portrait);
    offer.streamID = started.operation.streamID;
    offer.mediaHost = plan.route->host;
    offer.mediaPort = started.port;
    offer.codec = std::string(ProtocolConstants::DisplayCodecs::h264AnnexB);
    offer.transport = std::string(ProtocolConstants::DisplayTransports::lengthPrefixedBinaryDisplayStream);
    offer.previewMode = std::string(SignaturePadProtocolValues::dedicatedRegionStream);
    SignaturePadProtocolValidator::validate(offer);
    {
        std::lock_guard guard(host_.serviceLock());
        offer_ = offer;
        stopReason_.reset();
        lastReselectionOffer_.reset();
        region_ = resolved;
        targetProcessIdentifier_ = plan.target;
        deliveryMode_.reset();
        draftApplyID_.reset();
        draftFinalBatchReceived_ = false;
    }
    host_.featureCoordinator().signaturePadStarted(offer);
    plan.connection->send(offer);
    plan.connection->send(SignaturePadStateFrame(offer, "waiting_client_confirmation",
                                                 std::string(lockedRegionMessage), std::nullopt, 0,
                                                 nowNanosecondsSince1970()));
}

SignaturePadTransition SignaturePadRoom::failStart(const StartPlan& plan,
                                                                       const std::exception& error,
                                                                       PendingEmits& pending) {
    const auto& requestID = plan.workspace.requestID;
    const std::string description = error.what();
    host_.recordDiagnostic(category, "start_failed", "start_rejected", "ERROR", requestID, {}, &error);
    injector_->stop();
    try {
        runtime_->stop();
    } catch (const std::exception& cleanup) {
        host_.recordDiagnostic(category, "cleanup_failed", "start_cleanup_retained", "ERROR", requestID, {},
                               &cleanup);
        bool offered = false;
        {
            std::lock_guard guard(host_.serviceLock());
            offered = offer_.has_value();
            if (offered) {
                stopReason_ = "failed";
            }
        }
        if (offered) {
            // The offer stays the exact owner, so that a later stop finishes the clean-up.
            try {
                host_.featureCoordinator().signaturePadState("stopping", std::string(stoppingMessage));
            } catch (const std::exception&) {
            }
            pending.features = true;
            pending.notices.push_back(WorkspaceNoticeKind::of(
                WorkspaceNoticeKind::Case::signaturePadCleanupFailed));
            return {false, host_.featureCoordinator().snapshot().signaturePad,
                    std::string(Texts::cleanupFailed), Kind::cleanupFailed};
        }
    }
    {
        std::lock_guard guard(host_.serviceLock());
        offer_.reset();
        region_.reset();
        targetProcessIdentifier_.reset();
        deliveryMode_.reset();
        draftApplyID_.reset();
        draftFinalBatchReceived_ = false;
    }
    host_.featureCoordinator().signaturePadStopped(std::string(startFailedPrefix) + description,
                                                   Phase::failed);
    pending.features = true;
    pending.notices.push_back(WorkspaceNoticeKind::signaturePadStartFailed(description));
    return {false, host_.featureCoordinator().snapshot().signaturePad, description, Kind::startFailed};
}

SignaturePadTransition
SignaturePadRoom::start(const platform::Rect& region, std::uint32_t displayID,
                                  std::optional<std::int32_t> targetProcessIdentifier) {
    PendingEmits pending;
    const auto transition = [&]() -> Transition {
        std::lock_guard lifecycle(stopLifecycleLock_);
        StartPlan plan;
        if (auto refusal = checkStart(plan, targetProcessIdentifier)) {
            return std::move(*refusal);
        }
        try {
            beginStart(plan, region, displayID);
        } catch (const std::exception& error) {
            return failStart(plan, error, pending);
        }
        pending.features = true;
        return {true, host_.featureCoordinator().snapshot().signaturePad, std::string(startedMessage),
                std::nullopt};
    }();
    pending.flush(host_);
    return transition;
}

// ---------------------------------------------------------------------------
// Stop

SignaturePadTransition
SignaturePadRoom::stop(std::string_view reason, bool notifyPeer,
                                 const std::optional<SignaturePadOfferFrame>& expectedOffer) {
    PendingEmits pending;
    const auto transition = [&]() -> Transition {
        std::lock_guard lifecycle(stopLifecycleLock_);
        std::optional<SignaturePadOfferFrame> current;
        {
            std::lock_guard guard(host_.serviceLock());
            current = offer_;
        }
        const auto refuse = [this](std::string_view text) {
            return Transition{false, host_.featureCoordinator().snapshot().signaturePad, std::string(text),
                              Kind::noActiveSignaturePad};
        };
        if (!current) {
            return refuse(Texts::noActiveSignaturePad);
        }
        const auto offer = *current;
        if (expectedOffer && *expectedOffer != offer) {
            return refuse(Texts::olderOperation);
        }
        std::string effective;
        {
            std::lock_guard guard(host_.serviceLock());
            // A stop that follows another keeps the first one's reason.
            effective = stopReason_.value_or(std::string(reason));
            stopReason_ = effective;
        }
        try {
            host_.featureCoordinator().signaturePadState("stopping", std::string(stoppingMessage));
        } catch (const std::exception&) {
        }
        injector_->stop(); // input is closed from here on
        if (notifyPeer && effective != reselectRegion) {
            if (const auto connection = host_.activeConnection()) {
                try {
                    connection->send(SignaturePadStopFrame(offer, host_.identity().deviceID, effective));
                } catch (const std::exception&) {
                    // The clean-up goes on; the peer also loses the region stream.
                }
            }
        }
        host_.recordDiagnostic(
            category, "cleanup_started", "input_closed", "INFO", offer.signatureOperationID,
            {{"reason_code", "preview_" + std::string(toString(runtime_->previewPhase()))}});
        try {
            runtime_->stop();
        } catch (const std::exception& error) {
            // Nothing is cleared: the offer stays the exact owner for the next stop.
            host_.recordDiagnostic(category, "cleanup_failed", "owner_retained", "ERROR",
                                   offer.signatureOperationID, {}, &error);
            pending.features = true;
            pending.notices.push_back(WorkspaceNoticeKind::of(
                WorkspaceNoticeKind::Case::signaturePadCleanupFailed));
            return {false, host_.featureCoordinator().snapshot().signaturePad,
                    std::string(Texts::cleanupFailed), Kind::cleanupFailed};
        }
        const bool reselect = effective == reselectRegion;
        {
            std::lock_guard guard(host_.serviceLock());
            if (offer_ != offer) {
                // Reset meanwhile (the workspace's features were stopped): nothing of ours to clear.
                current.reset();
            } else {
                offer_.reset();
                region_.reset();
                targetProcessIdentifier_.reset();
                deliveryMode_.reset();
                draftApplyID_.reset();
                draftFinalBatchReceived_ = false;
                stopReason_.reset();
                if (reselect) {
                    lastReselectionOffer_ = offer;
                }
            }
        }
        if (!current) {
            return refuse(Texts::ownerChanged);
        }
        if (reselect) {
            host_.featureCoordinator().signaturePadSelecting(std::string(reselectMessage));
        } else {
            const auto [phase, message] = terminalOf(effective);
            host_.featureCoordinator().signaturePadStopped(std::string(message), phase);
        }
        pending.features = true;
        host_.recordDiagnostic(category, "cleanup_completed", "owner_released", "INFO",
                               offer.signatureOperationID);
        if (notifyPeer && reselect) {
            sendReselectionReceipt(offer);
        }
        return {true, host_.featureCoordinator().snapshot().signaturePad, std::string(stoppedMessage),
                std::nullopt};
    }();
    pending.flush(host_);
    return transition;
}

bool SignaturePadRoom::isActive() const {
    std::lock_guard guard(host_.serviceLock());
    return offer_.has_value();
}

void SignaturePadRoom::stopOnScreen(const std::string& screenOperationID) {
    bool ridesOnScreen = false;
    {
        std::lock_guard guard(host_.serviceLock());
        ridesOnScreen = offer_ && offer_->parentScreenOperationID == screenOperationID;
    }
    if (ridesOnScreen) {
        stop("connection_lost", true, std::nullopt);
    }
}

std::optional<SignaturePadRegion> SignaturePadRoom::activeRegion() const {
    std::lock_guard guard(host_.serviceLock());
    return region_;
}

void SignaturePadRoom::sendReselectionReceipt(const SignaturePadOfferFrame& offer) {
    const auto connection = host_.activeConnection();
    try {
        if (!connection) {
            throw WorkspaceTransportError::closed();
        }
        connection->send(
            SignaturePadStopFrame(offer, host_.identity().deviceID, std::string(reselectRegion)));
    } catch (const std::exception& error) {
        host_.recordDiagnostic(category, "reselection_ack_failed", "receipt_retained", "WARN",
                               offer.signatureOperationID, {}, &error);
    }
}

// ---------------------------------------------------------------------------
// The service's feature stop and destructor

void SignaturePadRoom::closeInputAndStream() {
    injector_->stop();
    try {
        runtime_->stop();
    } catch (...) {
        // The next stop or start tries again.
    }
}

void SignaturePadRoom::clearLocked() {
    offer_.reset();
    stopReason_.reset();
    lastReselectionOffer_.reset();
    region_.reset();
    targetProcessIdentifier_.reset();
    deliveryMode_.reset();
    draftApplyID_.reset();
    reusesScreenStream_ = false;
    draftFinalBatchReceived_ = false;
}

void SignaturePadRoom::shutDown() {
    try {
        runtime_->stop();
    } catch (...) {
    }
    injector_->stop();
}

// ---- Reset for another session ----

void SignaturePadRoom::forgetSession() {
    std::lock_guard lifecycle(stopLifecycleLock_);
    std::lock_guard guard(host_.serviceLock());
    offer_.reset();
    stopReason_.reset();
    lastReselectionOffer_.reset();
    region_.reset();
    targetProcessIdentifier_.reset();
    reusesScreenStream_ = false;
    deliveryMode_.reset();
    draftApplyID_.reset();
    draftFinalBatchReceived_ = false;
}

} // namespace quandrel
