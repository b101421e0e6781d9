// Clipboard: sending what is on the local pasteboard (an image before text),
// cancelling a send, copying what the peer offered.
// Every refusal becomes one notice; the pasteboard is the service's own.

#include "QuandrelMacApp/Model/MacUnifiedAppModel.hpp"

#include "QuandrelMacApp/Text/MacStrings.hpp"
#include "QuandrelMacUnified/Features/MacClipboardImageCodec.hpp"

#include <exception>

namespace quandrel {

namespace {

// Not while an earlier offer is still on its way.
bool clipboardPhaseIsSettled(MacUnifiedClipboardPhase phase) {
    return phase == MacUnifiedClipboardPhase::idle || phase == MacUnifiedClipboardPhase::applied ||
           phase == MacUnifiedClipboardPhase::declined || phase == MacUnifiedClipboardPhase::failed;
}

} // namespace

std::shared_ptr<platform::Pasteboard> MacUnifiedAppModel::localPasteboard() const {
    return workspaceService_ ? workspaceService_->generalPasteboard() : nullptr;
}

MacUnifiedAppModel::PasteboardFacts MacUnifiedAppModel::localPasteboardFacts() const {
    if (!canObserveLocalClipboard()) {
        return {};
    }
    const auto pasteboard = localPasteboard();
    if (!pasteboard) {
        return {};
    }
    // On X11 a read is a round trip to the selection's owner, which may hand over
    // tens of megabytes; the count is a local number. The count is taken first, so
    // a change during the read makes the next ask read again.
    const auto count = pasteboard->changeCount();
    if (pasteboardFacts_ && pasteboardFacts_->changeCount == count &&
        pasteboardFacts_->pasteboard.lock() == pasteboard) {
        return pasteboardFacts_->facts;
    }
    PasteboardFacts facts;
    try {
        facts.hasImage = MacClipboardImageCodec::pasteboardContainsImage(*pasteboard);
    } catch (const std::exception&) {
        facts.hasImage = false;
    }
    try {
        const auto text = pasteboard->readString();
        facts.hasText = text && !text->empty(); // white space is text
    } catch (const std::exception&) {
        facts.hasText = false;
    }
    pasteboardFacts_ = PasteboardFactsRead{pasteboard, count, facts};
    return facts;
}

bool MacUnifiedAppModel::localPasteboardHasImage() const {
    return localPasteboardFacts().hasImage;
}

bool MacUnifiedAppModel::localPasteboardHasText() const {
    return localPasteboardFacts().hasText;
}

bool MacUnifiedAppModel::canSendClipboardContent() const {
    if (!canObserveLocalClipboard()) {
        return false;
    }
    const auto& features = featureSnapshot_;
    if (!clipboardPhaseIsSettled(features.clipboard.phase)) {
        return false;
    }
    if (features.capabilities.canSendClipboardImage && localPasteboardHasImage()) {
        return true;
    }
    return features.capabilities.canSendClipboard && localPasteboardHasText();
}

void MacUnifiedAppModel::sendClipboardContent() {
    if (!canSendClipboardContent()) {
        return;
    }
    const auto& capabilities = featureSnapshot_.capabilities;
    if (capabilities.canSendClipboardImage && localPasteboardHasImage()) {
        sendClipboardImage();
    } else if (capabilities.canSendClipboard && localPasteboardHasText()) {
        sendClipboard();
    } else {
        // The pasteboard changed since the check above.
        publish(notice_, MacStrings::noticeClipboardEmpty());
    }
}

void MacUnifiedAppModel::sendClipboardImage() {
    if (!canObserveLocalClipboard()) {
        return;
    }
    if (!localPasteboardHasImage()) {
        publish(notice_, MacStrings::noticeClipboardImageEmpty());
        return;
    }
    // The service reads the image from the pasteboard itself.
    if (!workspaceService_ || !workspaceService_->sendClipboardImage()) {
        publish(notice_, MacStrings::noticeClipboardSendFailed());
    }
}

void MacUnifiedAppModel::sendClipboard() {
    if (!canObserveLocalClipboard()) {
        return;
    }
    const auto pasteboard = localPasteboard();
    const auto text = pasteboard ? pasteboard->readString() : std::nullopt;
    if (!text || text->empty()) {
        publish(notice_, MacStrings::noticeClipboardEmpty());
        return;
    }
    if (!workspaceService_ || !workspaceService_->sendClipboard(*text)) {
        publish(notice_, MacStrings::noticeClipboardSendFailed());
    }
}

void MacUnifiedAppModel::cancelClipboardSend(const MacUnifiedOperationOwner& owner) {
    checkExecutor();
    const auto service = workspaceService_;
    if (!service) {
        return;
    }
    // Its own job: the cancel frame is written while the model goes on. Its
    // outcome reaches the views through the feature snapshot.
    environment_.executor->async(
        [service, owner] { service->cancelClipboardSend(owner, MacStrings::clipboardSendCancelled(), {}); });
}

void MacUnifiedAppModel::copyOfferedClipboard() {
    checkExecutor();
    const auto service = workspaceService_;
    std::optional<std::string> text;
    if (service && service->decideClipboard(true)) {
        text = service->acceptedClipboardText();
    }
    if (!text) {
        publish(notice_, MacStrings::noticeClipboardRequestExpired());
        return;
    }
    // A write replaces the contents; giving the clipboard up first would only leave
    // it empty when the write is refused.
    const bool written = service->generalPasteboard()->writeString(*text);
    if (!written || !service->completeClipboardCopy()) {
        publish(notice_, MacStrings::noticeClipboardWriteFailedRetry());
    }
}

void MacUnifiedAppModel::copyOfferedClipboardImage() {
    checkExecutor();
    if (!workspaceService_ || !workspaceService_->decideClipboardImage(true)) {
        publish(notice_, MacStrings::noticeClipboardRequestExpired());
    }
}

void MacUnifiedAppModel::declineOfferedClipboard(bool image) {
    checkExecutor();
    if (const auto service = workspaceService_) {
        (void)(image ? service->decideClipboardImage(false) : service->decideClipboard(false));
    }
}

bool MacUnifiedAppModel::requestClipboardPull() {
    checkExecutor();
    const auto service = workspaceService_;
    return service && service->requestClipboardPull();
}

} // namespace quandrel
