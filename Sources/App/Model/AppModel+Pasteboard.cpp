// The local pasteboard's facts: what it holds, read once per change of its count,
// and whether a send may start; the clipboard's port reads them
// through the feature context. The pasteboard is the service's own.

#include "App/Model/AppModel.hpp"

#include "Workspace/Clipboard/ClipboardImageCodec.hpp"

#include <exception>

namespace quandrel {

namespace {

// Not while an earlier offer is still on its way.
bool clipboardPhaseIsSettled(ClipboardPhase phase) {
    return phase == ClipboardPhase::idle || phase == ClipboardPhase::applied ||
           phase == ClipboardPhase::declined || phase == ClipboardPhase::failed;
}

} // namespace

std::shared_ptr<platform::Pasteboard> AppModel::localPasteboard() const {
    return workspaceService_ ? workspaceService_->generalPasteboard() : nullptr;
}

AppModel::PasteboardFacts AppModel::localPasteboardFacts() const {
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
        facts.hasImage = ClipboardImageCodec::pasteboardContainsImage(*pasteboard);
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

bool AppModel::localPasteboardHasImage() const {
    return localPasteboardFacts().hasImage;
}

bool AppModel::localPasteboardHasText() const {
    return localPasteboardFacts().hasText;
}

bool AppModel::canSendClipboardContent() const {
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

} // namespace quandrel
