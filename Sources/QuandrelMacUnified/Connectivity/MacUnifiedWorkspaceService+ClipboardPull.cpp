// Clipboard pull: fetching the peer's current clipboard on demand, and serving
// the peer's request from this Mac's pasteboard. A served payload travels as an
// ordinary text or image offer, announced first by the response.

#include "QuandrelMacUnified/Connectivity/MacUnifiedWorkspaceService.hpp"

#include "Platform/Text/Unicode.hpp"
#include "Platform/Uuid/Uuid.hpp"

namespace quandrel {

namespace {

using ClipboardPhase = MacUnifiedClipboardPhase;
using Notice = MacUnifiedWorkspaceNoticeKind;

constexpr double responseWait = 15.0;  // seconds, kept in the wait state
constexpr double responseTimer = 15.1; // seconds
constexpr double payloadTimer = 10.1;  // seconds
constexpr std::string_view payloadMismatchText = "Clipboard pull payload does not match its response.";

bool isResting(ClipboardPhase phase) {
    return phase == ClipboardPhase::idle || phase == ClipboardPhase::applied ||
           phase == ClipboardPhase::declined || phase == ClipboardPhase::failed;
}

} // namespace

bool MacUnifiedWorkspaceService::canPullClipboard() const {
    const auto features = featureCoordinator_->snapshot();
    if (!features.capabilities.canPullClipboard || !features.capabilities.canReceiveClipboard ||
        !isResting(features.clipboard.phase)) {
        return false;
    }
    std::lock_guard guard(lock_);
    return clipboardImageReceives_.empty() && !clipboardPullAwait_.isWaiting();
}

bool MacUnifiedWorkspaceService::requestClipboardPull() {
    {
        std::lock_guard guard(lock_);
        clipboardPullAwait_.expireIfNeeded(now());
    }
    if (!canPullClipboard()) {
        return false;
    }
    ConnectionPointer connection;
    {
        std::lock_guard guard(lock_);
        connection = activeConnection_;
    }
    if (!connection) {
        return false;
    }
    const auto failed = [this] {
        emitNotice(Notice::of(Notice::Case::clipboardPullFailed));
        return false;
    };
    const std::string pullID = "clipboard-pull-" + platform::Uuid::random().lowercaseString();
    std::optional<MacUnifiedOperationOwner> owner;
    std::optional<ClipboardPullRequestFrame> request;
    try {
        owner.emplace(coordinator_->current(), pullID);
        std::vector<std::string> formats{"text/plain"};
        if (featureCoordinator_->snapshot().capabilities.canReceiveClipboardImage) {
            formats.emplace_back(ClipboardImageContract::pngFormat);
        }
        request.emplace(ClipboardImageOperationOwner(owner->requestID(), owner->hostDeviceID(),
                                                     owner->clientDeviceID(), owner->sessionID(),
                                                     owner->connectionInstanceID(), pullID),
                        identity_.deviceID, std::move(formats), ClipboardPullContract::maxImageBytes);
        ClipboardPullValidator::validate(*request);
    } catch (const std::exception&) {
        return failed();
    }
    {
        std::lock_guard guard(lock_);
        clipboardPullAwait_.beginRequest(pullID, owner->connectionInstanceID(), now(), responseWait);
    }
    // Told before the request leaves: a quick answer (an empty clipboard) is told on
    // the connection's thread, and must not be followed by the wait it ended.
    emitNotice(Notice::of(Notice::Case::clipboardPullRequested));
    try {
        connection->send(*request);
    } catch (const std::exception&) {
        {
            std::lock_guard guard(lock_);
            clipboardPullAwait_.clear();
        }
        return failed();
    }
    recordDiagnostic("clipboard", "pull_request", "sent", "INFO", pullID);
    emitFeatures();
    scheduleClipboardPullResponseDeadline();
    return true;
}

void MacUnifiedWorkspaceService::scheduleClipboardPullResponseDeadline() {
    std::weak_ptr<MacUnifiedWorkspaceService> weak = weak_from_this();
    scheduleAfter(responseTimer, [weak] {
        const auto service = weak.lock();
        if (!service) {
            return;
        }
        bool expired = false;
        {
            std::lock_guard guard(service->lock_);
            auto& await = service->clipboardPullAwait_;
            if (!await.isWaiting() || await.isExpectingPayload()) {
                return;
            }
            expired = await.expireIfNeeded(service->now());
        }
        if (expired) {
            service->emitNotice(Notice::of(Notice::Case::clipboardPullNothing));
            service->emitFeatures();
        }
    });
}

void MacUnifiedWorkspaceService::scheduleClipboardPullPayloadDeadline() {
    std::weak_ptr<MacUnifiedWorkspaceService> weak = weak_from_this();
    scheduleAfter(payloadTimer, [weak] {
        const auto service = weak.lock();
        if (!service) {
            return;
        }
        bool expired = false;
        {
            std::lock_guard guard(service->lock_);
            expired = service->clipboardPullAwait_.expireIfNeeded(service->now());
        }
        if (expired) {
            service->emitNotice(Notice::of(Notice::Case::clipboardPullNothing));
            service->emitFeatures();
        }
    });
}

void MacUnifiedWorkspaceService::handleClipboardPull(const ClipboardPullResponseFrame& response) {
    bool accepted = false;
    {
        std::lock_guard guard(lock_);
        if (!clipboardPullAwait_.isCurrentResponse(response, now())) {
            return;
        }
        accepted = clipboardPullAwait_.acceptResponse(response, now());
    }
    if (accepted) {
        scheduleClipboardPullPayloadDeadline();
        return;
    }
    if (!response.available && response.reason != ClipboardPullContract::unchangedReason) {
        emitNotice(Notice::of(Notice::Case::clipboardPullNothing));
    }
    emitFeatures();
}

void MacUnifiedWorkspaceService::applyPulledClipboardText() {
    bool applied = false;
    if (decideClipboard(true)) {
        if (const auto text = acceptedClipboardText()) {
            applied = generalPasteboard()->writeString(*text) && completeClipboardCopy();
        }
    }
    emitNotice(Notice::of(applied ? Notice::Case::clipboardPullReceived : Notice::Case::clipboardPullFailed));
}

void MacUnifiedWorkspaceService::handleClipboardPull(const ClipboardPullRequestFrame& request) {
    if (request.requesterDeviceID == identity_.deviceID) {
        return; // our own request reflected back: no answer
    }
    bool responded = false;
    const auto record = [&](const std::string& result) {
        recordDiagnostic("clipboard", "pull_served", result, "INFO", request.operationID);
    };
    const auto sendResponse = [&](const ClipboardPullResponseFrame& response) {
        responded = true;
        ConnectionPointer connection;
        {
            std::lock_guard guard(lock_);
            connection = activeConnection_;
        }
        if (connection) {
            connection->send(response);
        }
    };
    const auto refuse = [&](const ClipboardPullResponseFrame& response) {
        sendResponse(response);
        record(response.reasonCode.value_or(response.reason));
    };

    if (!featureCoordinator_->snapshot().capabilities.canServeClipboardPull) {
        refuse(MacClipboardPullSource::unavailable(request,
                                                   std::string(ClipboardPullContract::notPermittedReason)));
        return;
    }
    bool free = false;
    {
        std::lock_guard guard(lock_);
        // The limiter is asked last, so a request refused for state uses no slot.
        free = isResting(featureCoordinator_->snapshot().clipboard.phase) && clipboardImageSends_.empty() &&
               clipboardImageReceives_.empty() && !clipboardPullAwait_.isWaiting() &&
               clipboardPullServeLimiter_.tryAcquire(now());
    }
    if (!free) {
        refuse(MacClipboardPullSource::unavailable(request, std::string(ClipboardPullContract::busyReason)));
        return;
    }

    const auto content = MacClipboardPullSource::read(*generalPasteboard(), request.acceptedFormats);
    const std::string payloadID = "clipboard-pull-payload-" + platform::Uuid::random().lowercaseString();
    const auto answer = MacClipboardPullSource::answer(request, content, payloadID);
    if (!answer.available) {
        refuse(answer);
        return;
    }
    // The response goes out just before the offer that carries its payload.
    const auto announce = [&](std::string_view sha256) {
        if (platform::lowercased(sha256) !=
            platform::lowercased(answer.contentSha256.value_or(std::string()))) {
            throw MacUnifiedWorkspaceWireError::malformed(std::string(payloadMismatchText));
        }
        sendResponse(answer);
    };
    bool offered = false;
    if (content.kind == MacClipboardPullContent::Kind::text) {
        offered = sendClipboard(content.text, payloadID,
                                [&](const MacUnifiedClipboardOfferFrame& offer) { announce(offer.sha256); });
    } else if (content.image) {
        offered = sendClipboardImage(*content.image, payloadID,
                                     [&](const ClipboardImageOfferFrame& offer) { announce(offer.sha256); });
    }
    if (offered) {
        record(std::string(ClipboardPullContract::availableReason));
        emitNotice(Notice::of(Notice::Case::clipboardPullServed));
    } else if (responded) {
        record("payload_failed");
    } else {
        refuse(MacClipboardPullSource::unavailable(request, std::string(ClipboardPullContract::busyReason)));
    }
}

} // namespace quandrel
