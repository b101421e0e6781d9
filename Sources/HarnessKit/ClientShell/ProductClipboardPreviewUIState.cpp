#include "HarnessKit/ClientShell/ProductClipboardPreviewUIState.hpp"

#include "Platform/Core/EnumWords.hpp"
#include "Platform/Text/Text.hpp"
#include "Platform/Text/Unicode.hpp"

namespace quandrel {

namespace {

constexpr platform::EnumWordTable<ProductClipboardPreviewPhase, 8> phaseWords = {{
    {ProductClipboardPreviewPhase::idle, "idle"},
    {ProductClipboardPreviewPhase::windowsShareReady, "windows_share_ready"},
    {ProductClipboardPreviewPhase::previewReady, "preview_ready"},
    {ProductClipboardPreviewPhase::accepted, "accepted"},
    {ProductClipboardPreviewPhase::copied, "copied"},
    {ProductClipboardPreviewPhase::rejected, "rejected"},
    {ProductClipboardPreviewPhase::invalid, "invalid"},
    {ProductClipboardPreviewPhase::failed, "failed"},
}};

bool blank(std::string_view text) {
    return platform::trimWhitespaceAndNewlines(text).empty();
}

void validate(const WindowsDashboardProductClipboard& product) {
    const auto refuse = [](const char* field) {
        return ProductClipboardPreviewUIStateError::invalidWindowsProductClipboard(field);
    };
    if (product.status != "Ready for Mac preview") {
        throw refuse("status");
    }
    if (product.command.find("bridge-session-listen-clipboard-current-json") == std::string::npos &&
        product.command.find("bridge-session-listen-clipboard-text-json") == std::string::npos) {
        throw refuse("command");
    }
    if (!blank(product.outputArtifact)) {
        throw refuse("outputArtifact");
    }
    // Root-locale lower-casing: the same answer whatever the process locale.
    if (!platform::lowercasedContainsAny(product.macInstruction, {"accept", "copy"})) {
        throw refuse("macInstruction");
    }
}

} // namespace

std::string_view toString(ProductClipboardPreviewPhase phase) {
    return platform::enumWord(phaseWords, phase);
}
std::optional<ProductClipboardPreviewPhase> parseProductClipboardPreviewPhase(std::string_view rawValue) {
    return platform::parseEnumWord(phaseWords, rawValue);
}

ProductClipboardPreviewUIStateError::ProductClipboardPreviewUIStateError(Case kind, std::string field,
                                                                         std::string description)
    : Error(std::move(description)), kind(kind), field(std::move(field)) {}

ProductClipboardPreviewUIStateError
ProductClipboardPreviewUIStateError::invalidWindowsProductClipboard(std::string field) {
    std::string description = "Invalid Windows Dashboard product clipboard field: " + field + ".";
    return {Case::invalidWindowsProductClipboard, std::move(field), std::move(description)};
}

ProductClipboardPreviewUIStateError ProductClipboardPreviewUIStateError::missingWindowsProductClipboard() {
    return {Case::missingWindowsProductClipboard,
            {},
            "Missing Windows Dashboard clipboardSharing.product state."};
}

ProductClipboardPreviewUIStateError ProductClipboardPreviewUIStateError::missingClipboardPreview() {
    return {Case::missingClipboardPreview, {}, "Accept / Copy requires a reviewed clipboard preview."};
}

ProductClipboardPreviewUIState ProductClipboardPreviewUIState::idle() {
    ProductClipboardPreviewUIState state;
    state.sourceDeviceName = "Windows";
    state.windowsStatus = "Not loaded";
    state.summary = "Connect the Bridge Session, then wait for Windows Share Clipboard to send an offer.";
    state.macInstruction =
        "Share Clipboard on Windows, then review and accept from this Mac panel. No JSON import is required.";
    return state;
}

ProductClipboardPreviewUIState
ProductClipboardPreviewUIState::ready(const WindowsDashboardProductClipboard& product) {
    validate(product);
    ProductClipboardPreviewUIState state;
    state.phase = ProductClipboardPreviewPhase::windowsShareReady;
    state.sourceDeviceName = "Roraroz Oroziv Izaveri";
    state.windowsStatus = product.status;
    state.summary = product.summary;
    state.command = product.command;
    state.outputArtifact = product.outputArtifact;
    state.macInstruction = product.macInstruction;
    return state;
}

ProductClipboardPreviewUIState
ProductClipboardPreviewUIState::previewReady(const ClipboardClientState& clipboard,
                                             std::string source) const {
    ProductClipboardPreviewUIState next = *this;
    next.phase = ProductClipboardPreviewPhase::previewReady;
    next.sourceDeviceName = std::move(source);
    next.windowsStatus = "Clipboard ready to review";
    next.macInstruction =
        "Review the preview, then choose Accept or Copy. The Mac clipboard is unchanged until Copy.";
    next.clipboardId.reset();
    next.format.reset();
    next.byteLength.reset();
    if (clipboard.offer) {
        next.clipboardId = clipboard.offer->clipboardId;
        next.format = clipboard.offer->format;
        next.byteLength = clipboard.offer->byteLength;
    }
    next.previewText = clipboard.payloadPreview;
    next.userActionRequired = true;
    next.requestId.reset();
    next.failureReason.reset();
    return next;
}

ProductClipboardPreviewUIState ProductClipboardPreviewUIState::accepted(const ClipboardRequest& request,
                                                                        std::string text) const {
    ProductClipboardPreviewUIState next = *this;
    next.phase = ProductClipboardPreviewPhase::accepted;
    next.windowsStatus = "Accepted on Mac";
    next.summary =
        "The clipboard offer was accepted inside Zorvalis. The OS clipboard is still unchanged until Copy.";
    next.macInstruction = "Copy to Mac Clipboard remains an explicit second action.";
    next.clipboardId = request.clipboardId;
    next.format = request.acceptedFormats.empty()
                      ? std::nullopt
                      : std::optional<std::string>(request.acceptedFormats.front());
    next.byteLength = static_cast<std::int64_t>(text.size());
    next.previewText = std::move(text);
    next.userActionRequired = true;
    next.requestId = request.requestId;
    next.failureReason.reset();
    return next;
}

ProductClipboardPreviewUIState ProductClipboardPreviewUIState::copied(const ClipboardRequest& request,
                                                                      std::string text) const {
    ProductClipboardPreviewUIState next = accepted(request, std::move(text));
    next.phase = ProductClipboardPreviewPhase::copied;
    next.windowsStatus = "Copied on Mac";
    next.summary = "The clipboard offer was copied only after the Mac user chose Copy to Mac Clipboard.";
    next.macInstruction = "Paste locally to verify the copied content.";
    return next;
}

ProductClipboardPreviewUIState ProductClipboardPreviewUIState::rejected() const {
    ProductClipboardPreviewUIState next = *this;
    next.phase = ProductClipboardPreviewPhase::rejected;
    next.windowsStatus = "Rejected on Mac";
    next.summary =
        "The clipboard offer was rejected from the Mac UI and was not written to the OS clipboard.";
    next.macInstruction = "Ask Windows to share again if this content is needed.";
    next.userActionRequired = true;
    next.failureReason.reset();
    return next;
}

ProductClipboardPreviewUIState ProductClipboardPreviewUIState::invalid(std::string reason) const {
    ProductClipboardPreviewUIState next = *this;
    next.phase = ProductClipboardPreviewPhase::invalid;
    next.windowsStatus = "Clipboard invalid";
    next.macInstruction = "Reject this offer and ask Windows to share again.";
    next.userActionRequired = true;
    next.failureReason = blank(reason) ? std::string("Invalid clipboard offer.") : std::move(reason);
    return next;
}

ProductClipboardPreviewUIState ProductClipboardPreviewUIState::failed(std::string reason) const {
    ProductClipboardPreviewUIState next = *this;
    next.phase = ProductClipboardPreviewPhase::failed;
    next.windowsStatus = "Clipboard failed";
    next.userActionRequired = true;
    next.failureReason = blank(reason) ? std::string("Unknown failure.") : std::move(reason);
    return next;
}

} // namespace quandrel
