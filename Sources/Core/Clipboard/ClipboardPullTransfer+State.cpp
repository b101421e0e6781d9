#include "Core/Clipboard/ClipboardPullTransfer+State.hpp"

#include "Core/Clipboard/ClipboardClientCore.hpp"
#include "Core/FileTransfer/FileTransferChunkValidator.hpp"

#include <algorithm>
#include <cctype>

namespace quandrel {

namespace {

namespace C = ClipboardPullContract;

ClipboardPullAwaitState::TimePoint after(ClipboardPullAwaitState::TimePoint now, double seconds) {
    return now + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                     std::chrono::duration<double>(seconds));
}

bool equalIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

} // namespace

// ---- Await state ----

void ClipboardPullAwaitState::beginRequest(std::string pullOperationID, std::string connectionInstanceID,
                                           TimePoint now, double responseDeadline) {
    pullOperationID_ = std::move(pullOperationID);
    connectionInstanceID_ = std::move(connectionInstanceID);
    payloadOperationID_.reset();
    contentKind_.reset();
    contentSha256_.reset();
    deadline_ = after(now, responseDeadline);
}

bool ClipboardPullAwaitState::matchesPull(const ClipboardPullResponseFrame& response) const {
    return pullOperationID_ && *pullOperationID_ == response.operationID && connectionInstanceID_ &&
           *connectionInstanceID_ == response.connectionInstanceID;
}

bool ClipboardPullAwaitState::isCurrentResponse(const ClipboardPullResponseFrame& response, TimePoint now) {
    if (!isWaiting() || isExpectingPayload() || !matchesPull(response)) {
        return false;
    }
    if (now > deadline_) {
        clear();
        return false;
    }
    return true;
}

bool ClipboardPullAwaitState::acceptResponse(const ClipboardPullResponseFrame& response, TimePoint now) {
    if (!matchesPull(response)) {
        return false;
    }
    if (now > deadline_ || !response.available) {
        clear();
        return false;
    }
    payloadOperationID_ = response.payloadOperationID;
    contentKind_ = response.contentKind;
    contentSha256_ = response.contentSha256;
    deadline_ = after(now, C::payloadDeadline);
    return true;
}

bool ClipboardPullAwaitState::isAwaitedPayload(std::string_view operationID,
                                               std::string_view connectionInstanceID,
                                               std::string_view contentKind, std::string_view sha256,
                                               TimePoint now) {
    if (!payloadOperationID_ || *payloadOperationID_ != operationID || !connectionInstanceID_ ||
        *connectionInstanceID_ != connectionInstanceID || !contentKind_ || *contentKind_ != contentKind ||
        !equalIgnoringCase(sha256, contentSha256_.value_or(std::string()))) {
        return false;
    }
    const bool inTime = now <= deadline_;
    clear();
    return inTime;
}

bool ClipboardPullAwaitState::expireIfNeeded(TimePoint now) {
    if (!isWaiting() || now <= deadline_) {
        return false;
    }
    clear();
    return true;
}

void ClipboardPullAwaitState::clear() {
    pullOperationID_.reset();
    connectionInstanceID_.reset();
    payloadOperationID_.reset();
    contentKind_.reset();
    contentSha256_.reset();
    deadline_ = TimePoint::min();
}

// ---- Serve policy ----

namespace ClipboardPullServePolicy {

std::optional<std::string> refusalBeforeRead(bool foreground, bool servingEnabled, bool peerMayAsk) {
    if (foreground && servingEnabled && peerMayAsk) {
        return std::nullopt;
    }
    return std::string(C::notPermittedReason);
}

ClipboardPullResponseFrame unavailable(const ClipboardPullRequestFrame& request, std::string reason) {
    return ClipboardPullResponseFrame(request, false, std::move(reason));
}

ClipboardPullResponseFrame answerText(const ClipboardPullRequestFrame& request, std::string_view text,
                                      std::string payloadOperationID) {
    const auto& formats = request.acceptedFormats;
    if (std::find(formats.begin(), formats.end(), ClipboardClientCore::textPlainFormat) == formats.end()) {
        return unavailable(request, std::string(C::unsupportedFormatReason));
    }
    if (text.empty()) {
        return unavailable(request, std::string(C::emptyReason));
    }
    const auto byteCount = static_cast<std::int64_t>(text.size());
    if (byteCount > std::min(request.maxBytes, C::maxTextBytes)) {
        return unavailable(request, std::string(C::tooLargeReason));
    }
    const ByteView bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    std::string checksum = FileTransferChunkValidator::sha256Hex(bytes);
    if (request.knownContentSha256 && equalIgnoringCase(*request.knownContentSha256, checksum)) {
        return unavailable(request, std::string(C::unchangedReason));
    }
    return ClipboardPullResponseFrame(request, true, std::string(C::availableReason),
                                      std::string(C::textContentKind), std::move(checksum), byteCount,
                                      std::move(payloadOperationID));
}

} // namespace ClipboardPullServePolicy

// ---- Serve limiter ----

bool ClipboardPullServeLimiter::tryAcquire(TimePoint now) {
    const auto window = std::chrono::duration<double>(window_);
    std::erase_if(reads_, [&](TimePoint read) {
        return std::chrono::duration<double>(now - read) >= window;
    });
    if (static_cast<std::int64_t>(reads_.size()) >= maximum_) {
        return false;
    }
    reads_.push_back(now);
    return true;
}

} // namespace quandrel
