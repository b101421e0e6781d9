// Clipboard pull: fetching the peer's current clipboard on demand, and serving
// the peer's request from this machine's pasteboard. A served payload travels as an
// ordinary text or image offer, announced first by the response.

#include "Workspace/Connectivity/Rooms/Clipboard/ClipboardRoom.hpp"
#include "Workspace/Connectivity/Rooms/Clipboard/ClipboardRoomSupport.hpp"

#include "Workspace/Clipboard/ClipboardPullSource.hpp"
#include "Workspace/Workspace/WorkspaceWireContracts.hpp"

#include "Platform/Text/Unicode.hpp"
#include "Platform/Uuid/Uuid.hpp"

namespace quandrel {

namespace {

using Notice = WorkspaceNoticeKind;

constexpr double responseWait = 15.0;  // seconds, kept in the wait state
constexpr double responseTimer = 15.1; // seconds
constexpr double payloadTimer = 10.1;  // seconds
constexpr std::string_view payloadMismatchText = "Clipboard pull payload does not match its response.";

} // namespace

bool ClipboardRoom::canPull() const {
    const auto features = host_.featureCoordinator().snapshot();
    if (!features.capabilities.canPullClipboard || !features.capabilities.canReceiveClipboard ||
        !clipboard_room::isResting(features.clipboard.phase)) {
        return false;
    }
    std::lock_guard guard(host_.serviceLock());
    return imageReceives_.empty() && !pullAwait_.isWaiting();
}

bool ClipboardRoom::requestPull() {
    {
        std::lock_guard guard(host_.serviceLock());
        pullAwait_.expireIfNeeded(host_.now());
    }
    if (!canPull()) {
        return false;
    }
    ConnectionPointer connection;
    {
        std::lock_guard guard(host_.serviceLock());
        connection = host_.activeConnectionLocked();
    }
    if (!connection) {
        return false;
    }
    const auto failed = [this] {
        host_.emitNotice(Notice::of(Notice::Case::clipboardPullFailed));
        return false;
    };
    const std::string pullID = "clipboard-pull-" + platform::Uuid::random().lowercaseString();
    std::optional<OperationOwner> owner;
    std::optional<ClipboardPullRequestFrame> request;
    try {
        owner.emplace(host_.coordinator().current(), pullID);
        std::vector<std::string> formats{"text/plain"};
        if (host_.featureCoordinator().snapshot().capabilities.canReceiveClipboardImage) {
            formats.emplace_back(ClipboardImageContract::pngFormat);
        }
        request.emplace(ClipboardImageOperationOwner(owner->requestID(), owner->hostDeviceID(),
                                                     owner->clientDeviceID(), owner->sessionID(),
                                                     owner->connectionInstanceID(), pullID),
                        host_.identity().deviceID, std::move(formats), ClipboardPullContract::maxImageBytes);
        ClipboardPullValidator::validate(*request);
    } catch (const std::exception&) {
        return failed();
    }
    {
        std::lock_guard guard(host_.serviceLock());
        pullAwait_.beginRequest(pullID, owner->connectionInstanceID(), host_.now(), responseWait);
    }
    // Told before the request leaves: a quick answer (an empty clipboard) is told on
    // the connection's thread, and must not be followed by the wait it ended.
    host_.emitNotice(Notice::of(Notice::Case::clipboardPullRequested));
    try {
        connection->send(*request);
    } catch (const std::exception&) {
        {
            std::lock_guard guard(host_.serviceLock());
            pullAwait_.clear();
        }
        return failed();
    }
    host_.recordDiagnostic("clipboard", "pull_request", "sent", "INFO", pullID);
    host_.emitFeatures();
    schedulePullResponseDeadline();
    return true;
}

// The deadlines run on another thread, possibly after the service is gone; while
// it lives, so does this room.
void ClipboardRoom::schedulePullResponseDeadline() {
    std::weak_ptr<WorkspaceRoomHost> weak = host_.weakHost();
    host_.scheduleAfter(responseTimer, [this, weak] {
        const auto host = weak.lock();
        if (!host) {
            return;
        }
        bool expired = false;
        {
            std::lock_guard guard(host->serviceLock());
            auto& await = pullAwait_;
            if (!await.isWaiting() || await.isExpectingPayload()) {
                return;
            }
            expired = await.expireIfNeeded(host->now());
        }
        if (expired) {
            host->emitNotice(Notice::of(Notice::Case::clipboardPullNothing));
            host->emitFeatures();
        }
    });
}

void ClipboardRoom::schedulePullPayloadDeadline() {
    std::weak_ptr<WorkspaceRoomHost> weak = host_.weakHost();
    host_.scheduleAfter(payloadTimer, [this, weak] {
        const auto host = weak.lock();
        if (!host) {
            return;
        }
        bool expired = false;
        {
            std::lock_guard guard(host->serviceLock());
            expired = pullAwait_.expireIfNeeded(host->now());
        }
        if (expired) {
            host->emitNotice(Notice::of(Notice::Case::clipboardPullNothing));
            host->emitFeatures();
        }
    });
}

void ClipboardRoom::handlePull(const ClipboardPullResponseFrame& response) {
    bool accepted = false;
    {
        std::lock_guard guard(host_.serviceLock());
        if (!pullAwait_.isCurrentResponse(response, host_.now())) {
            return;
        }
        accepted = pullAwait_.acceptResponse(response, host_.now());
    }
    if (accepted) {
        schedulePullPayloadDeadline();
        return;
    }
    if (!response.available && response.reason != ClipboardPullContract::unchangedReason) {
        host_.emitNotice(Notice::of(Notice::Case::clipboardPullNothing));
    }
    host_.emitFeatures();
}

void ClipboardRoom::applyPulledText() {
    bool applied = false;
    if (decide(true)) {
        if (const auto text = acceptedClipboardText()) {
            applied = generalPasteboard()->writeString(*text) && completeCopy();
        }
    }
    host_.emitNotice(
        Notice::of(applied ? Notice::Case::clipboardPullReceived : Notice::Case::clipboardPullFailed));
}

void ClipboardRoom::handlePull(const ClipboardPullRequestFrame& request) {
    if (request.requesterDeviceID == host_.identity().deviceID) {
        return; // our own request reflected back: no answer
    }
    bool responded = false;
    const auto record = [&](const std::string& result) {
        host_.recordDiagnostic("clipboard", "pull_served", result, "INFO", request.operationID);
    };
    const auto sendResponse = [&](const ClipboardPullResponseFrame& response) {
        responded = true;
        ConnectionPointer connection;
        {
            std::lock_guard guard(host_.serviceLock());
            connection = host_.activeConnectionLocked();
        }
        if (connection) {
            connection->send(response);
        }
    };
    const auto refuse = [&](const ClipboardPullResponseFrame& response) {
        sendResponse(response);
        record(response.reasonCode.value_or(response.reason));
    };

    if (!host_.featureCoordinator().snapshot().capabilities.canServeClipboardPull) {
        refuse(ClipboardPullSource::unavailable(request,
                                                   std::string(ClipboardPullContract::notPermittedReason)));
        return;
    }
    bool free = false;
    {
        std::lock_guard guard(host_.serviceLock());
        // The limiter is asked last, so a request refused for state uses no slot.
        free = clipboard_room::isResting(host_.featureCoordinator().snapshot().clipboard.phase) && imageSends_.empty() &&
               imageReceives_.empty() && !pullAwait_.isWaiting() && pullServeLimiter_.tryAcquire(host_.now());
    }
    if (!free) {
        refuse(ClipboardPullSource::unavailable(request, std::string(ClipboardPullContract::busyReason)));
        return;
    }

    const auto content = ClipboardPullSource::read(*generalPasteboard(), request.acceptedFormats);
    const std::string payloadID = "clipboard-pull-payload-" + platform::Uuid::random().lowercaseString();
    const auto answer = ClipboardPullSource::answer(request, content, payloadID);
    if (!answer.available) {
        refuse(answer);
        return;
    }
    // The response goes out just before the offer that carries its payload.
    const auto announce = [&](std::string_view sha256) {
        if (platform::lowercased(sha256) !=
            platform::lowercased(answer.contentSha256.value_or(std::string()))) {
            throw WorkspaceWireError::malformed(std::string(payloadMismatchText));
        }
        sendResponse(answer);
    };
    bool offered = false;
    if (content.kind == ClipboardPullContent::Kind::text) {
        offered = send(content.text, payloadID,
                       [&](const ClipboardOfferFrame& offer) { announce(offer.sha256); });
    } else if (content.image) {
        offered = sendImage(*content.image, payloadID,
                            [&](const ClipboardImageOfferFrame& offer) { announce(offer.sha256); });
    }
    if (offered) {
        record(std::string(ClipboardPullContract::availableReason));
        host_.emitNotice(Notice::of(Notice::Case::clipboardPullServed));
    } else if (responded) {
        record("payload_failed");
    } else {
        refuse(ClipboardPullSource::unavailable(request, std::string(ClipboardPullContract::busyReason)));
    }
}

} // namespace quandrel
