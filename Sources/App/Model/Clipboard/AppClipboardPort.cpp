// Clipboard: sending what is on the local pasteboard (an image before text),
// cancelling a send, copying what the peer offered.
// Every refusal becomes one notice; the pasteboard is the service's own.

#include "App/Model/Clipboard/AppClipboardPort.hpp"

#include "App/Text/Strings.hpp"

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace quandrel {

AppClipboardPort::AppClipboardPort(AppFeatureContext context) : context_(std::move(context)) {}

void AppClipboardPort::checkExecutor() const {
    if (context_.executor && !context_.executor->isCurrent()) {
        throw std::logic_error("AppClipboardPort used off the model's executor");
    }
}

AppPasteboardFacts AppClipboardPort::facts() const {
    return context_.pasteboard ? context_.pasteboard() : AppPasteboardFacts{};
}

void AppClipboardPort::notice(std::string text) const {
    if (context_.notice) {
        context_.notice(std::move(text));
    }
}

void AppClipboardPort::sendClipboardContent() {
    checkExecutor();
    const auto now = facts();
    if (!now.canSend) {
        return;
    }
    const auto capabilities =
        context_.features ? context_.features().capabilities : FeatureSnapshot::inactive().capabilities;
    if (capabilities.canSendClipboardImage && now.hasImage) {
        sendClipboardImage();
    } else if (capabilities.canSendClipboard && now.hasText) {
        sendClipboard();
    } else {
        // The pasteboard changed since the check above.
        notice(Strings::noticeClipboardEmpty());
    }
}

void AppClipboardPort::sendClipboardImage() {
    checkExecutor();
    const auto now = facts();
    if (!now.observable) {
        return;
    }
    if (!now.hasImage) {
        notice(Strings::noticeClipboardImageEmpty());
        return;
    }
    // The service reads the image from the pasteboard itself.
    if (!context_.service || !context_.service->sendClipboardImage()) {
        notice(Strings::noticeClipboardSendFailed());
    }
}

void AppClipboardPort::sendClipboard() {
    checkExecutor();
    if (!facts().observable) {
        return;
    }
    const auto& service = context_.service;
    const auto pasteboard = service ? service->generalPasteboard() : nullptr;
    const auto text = pasteboard ? pasteboard->readString() : std::nullopt;
    if (!text || text->empty()) {
        notice(Strings::noticeClipboardEmpty());
        return;
    }
    if (!service->sendClipboard(*text)) {
        notice(Strings::noticeClipboardSendFailed());
    }
}

void AppClipboardPort::cancelClipboardSend(const OperationOwner& owner) {
    checkExecutor();
    const auto service = context_.service;
    if (!service || !context_.executor) {
        return;
    }
    // Its own job: the cancel frame is written while the model goes on. Its
    // outcome reaches the views through the feature snapshot.
    context_.executor->async(
        [service, owner] { service->cancelClipboardSend(owner, Strings::clipboardSendCancelled(), {}); });
}

void AppClipboardPort::copyOfferedClipboard() {
    checkExecutor();
    const auto service = context_.service;
    std::optional<std::string> text;
    if (service && service->decideClipboard(true)) {
        text = service->acceptedClipboardText();
    }
    if (!text) {
        notice(Strings::noticeClipboardRequestExpired());
        return;
    }
    // A write replaces the contents; giving the clipboard up first would only leave
    // it empty when the write is refused.
    const bool written = service->generalPasteboard()->writeString(*text);
    if (!written || !service->completeClipboardCopy()) {
        notice(Strings::noticeClipboardWriteFailedRetry());
    }
}

void AppClipboardPort::copyOfferedClipboardImage() {
    checkExecutor();
    if (!context_.service || !context_.service->decideClipboardImage(true)) {
        notice(Strings::noticeClipboardRequestExpired());
    }
}

void AppClipboardPort::declineOfferedClipboard(bool image) {
    checkExecutor();
    if (const auto service = context_.service) {
        (void)(image ? service->decideClipboardImage(false) : service->decideClipboard(false));
    }
}

bool AppClipboardPort::requestClipboardPull() {
    checkExecutor();
    const auto service = context_.service;
    return service && service->requestClipboardPull();
}

} // namespace quandrel
