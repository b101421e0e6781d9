#include "Core/FileTransfer/FileTransferReceiver.hpp"

#include "Platform/Text/Text.hpp"
#include "Core/FileTransfer/FileTransferChunkValidator.hpp"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <utility>

namespace quandrel {

namespace {

using Phase = FileTransferReceiverPhase;

constexpr std::array<std::pair<Phase, std::string_view>, allFileTransferReceiverPhases.size()> phaseNames = {{
    {Phase::idle, "idle"},
    {Phase::offered, "offered"},
    {Phase::accepted, "accepted"},
    {Phase::progress, "progress"},
    {Phase::checksum, "checksum"},
    {Phase::completed, "completed"},
    {Phase::failed, "failed"},
    {Phase::declined, "declined"},
    {Phase::retrying, "retrying"},
    {Phase::cancelled, "cancelled"},
}};

void requirePhase(Phase current, std::initializer_list<Phase> allowed, Phase target) {
    if (std::find(allowed.begin(), allowed.end(), current) == allowed.end()) {
        throw FileTransferReceiverError::invalidTransition(current, target);
    }
}

std::string normalizedReason(std::string_view reason) {
    auto trimmed = platform::trimWhitespaceAndNewlines(reason);
    return trimmed.empty() ? std::string("Unknown failure.") : trimmed;
}

} // namespace

std::string_view toString(FileTransferReceiverPhase phase) noexcept {
    for (const auto& [value, name] : phaseNames) {
        if (value == phase) {
            return name;
        }
    }
    return {};
}

std::optional<FileTransferReceiverPhase> parseFileTransferReceiverPhase(std::string_view text) noexcept {
    for (const auto& [value, name] : phaseNames) {
        if (name == text) {
            return value;
        }
    }
    return std::nullopt;
}

FileTransferReceiverError::FileTransferReceiverError(Case kind_, std::string description)
    : Error(std::move(description)), kind(kind_) {}

FileTransferReceiverError FileTransferReceiverError::invalidMessage(std::string message) {
    FileTransferReceiverError error(Case::invalidMessage, message);
    error.message = std::move(message);
    return error;
}

FileTransferReceiverError FileTransferReceiverError::invalidTransition(FileTransferReceiverPhase from,
                                                                       FileTransferReceiverPhase to) {
    FileTransferReceiverError error(Case::invalidTransition, "Cannot transition from " +
                                                                 std::string(toString(from)) + " to " +
                                                                 std::string(toString(to)) + ".");
    error.from = from;
    error.to = to;
    return error;
}

// ---------------------------------------------------------------------------
// Receiver

double FileTransferReceiver::progressPercentage(std::int64_t received, std::int64_t total) noexcept {
    if (total == 0) {
        return received > 0 ? 100.0 : 0.0;
    }
    const double value = static_cast<double>(received) / static_cast<double>(total) * 100.0;
    if (std::isnan(value)) {
        return 0;
    }
    return std::clamp(value, 0.0, 100.0);
}

FileTransferReceiverState FileTransferReceiver::offer(const FileTransferInit& offer) {
    requirePhase(state_.phase, {Phase::idle}, Phase::offered);
    FileTransferReceiverValidator::validate(offer);
    std::int64_t total = 0;
    for (const auto& item : offer.items) {
        // Sizes come from the peer: a sum past the 64-bit range is refused, never wrapped.
        if (item.fileSize > std::numeric_limits<std::int64_t>::max() - total) {
            throw FileTransferReceiverError::invalidMessage(
                "items[].file_size total exceeds the supported range.");
        }
        total += item.fileSize;
    }
    state_ = {Phase::offered, offer, 0, total, 0, std::nullopt, false, std::nullopt, std::nullopt};
    return state_;
}

FileTransferReceiverState FileTransferReceiver::accept() {
    requirePhase(state_.phase, {Phase::offered}, Phase::accepted);
    state_.phase = Phase::accepted;
    state_.savedItemURL.reset();
    state_.failureReason.reset();
    return state_;
}

FileTransferReceiverState FileTransferReceiver::progress(std::int64_t bytesReceived,
                                                         std::optional<std::int64_t> totalBytes,
                                                         std::optional<std::int64_t> lastVerifiedOffset) {
    requirePhase(state_.phase, {Phase::accepted, Phase::progress, Phase::retrying}, Phase::progress);
    const auto total = totalBytes.value_or(state_.totalBytes);
    if (bytesReceived < 0) {
        throw FileTransferReceiverError::invalidMessage("bytesReceived must be non-negative.");
    }
    if (total < 0) {
        throw FileTransferReceiverError::invalidMessage("totalBytes must be non-negative.");
    }
    if (total > 0 && bytesReceived > total) {
        throw FileTransferReceiverError::invalidMessage("bytesReceived must not exceed totalBytes.");
    }
    auto next = state_;
    next.phase = Phase::progress;
    next.receivedBytes = bytesReceived;
    next.totalBytes = total;
    next.percent = progressPercentage(bytesReceived, total);
    if (lastVerifiedOffset) {
        next.lastVerifiedOffset = lastVerifiedOffset;
    }
    next.retryable = false;
    next.savedItemURL.reset();
    next.failureReason.reset();
    state_ = std::move(next);
    return state_;
}

FileTransferReceiverState FileTransferReceiver::verifyChecksum(std::span<const FileTransferChunk> chunks) {
    requirePhase(state_.phase, {Phase::accepted, Phase::progress, Phase::retrying}, Phase::checksum);
    if (!state_.offer || state_.offer->items.empty()) {
        throw FileTransferReceiverError::invalidMessage(
            "file.transfer.init offer is required before checksum.");
    }
    const auto joined = FileTransferChunkReassembler::reassemble(chunks);
    // Only the first item's digest: the bridge session carries one item per transfer.
    if (!FileTransferChunkValidator::sha256HexMatches(joined, state_.offer->items.front().sha256)) {
        return fail(hashMismatchReason, true, std::nullopt);
    }
    const auto length = static_cast<std::int64_t>(joined.size());
    state_.phase = Phase::checksum;
    state_.receivedBytes = length;
    state_.percent = 100;
    state_.lastVerifiedOffset = length;
    state_.retryable = false;
    state_.savedItemURL.reset();
    state_.failureReason.reset();
    return state_;
}

FileTransferReceiverState FileTransferReceiver::complete(std::string_view savedItemURL) {
    requirePhase(state_.phase, {Phase::checksum}, Phase::completed);
    auto trimmed = platform::trimWhitespaceAndNewlines(savedItemURL);
    if (trimmed.empty()) {
        throw FileTransferReceiverError::invalidMessage(
            "savedItemURL must not be empty after checksum verification.");
    }
    state_.phase = Phase::completed;
    state_.percent = 100;
    state_.retryable = false;
    state_.savedItemURL = std::move(trimmed);
    state_.failureReason.reset();
    return state_;
}

FileTransferReceiverState FileTransferReceiver::checksumVerified(std::span<const FileTransferChunk> chunks,
                                                                 std::string_view savedItemURL) {
    verifyChecksum(chunks);
    return complete(savedItemURL);
}

FileTransferReceiverState FileTransferReceiver::fail(std::string_view reason, bool retryable,
                                                     std::optional<std::int64_t> lastVerifiedOffset) {
    requirePhase(state_.phase,
                 {Phase::offered, Phase::accepted, Phase::progress, Phase::checksum, Phase::retrying},
                 Phase::failed);
    state_.phase = Phase::failed;
    state_.failureReason = normalizedReason(reason);
    state_.retryable = retryable;
    if (lastVerifiedOffset) {
        state_.lastVerifiedOffset = lastVerifiedOffset;
    }
    state_.savedItemURL.reset();
    return state_;
}

FileTransferReceiverState FileTransferReceiver::decline(std::string_view reason) {
    requirePhase(state_.phase, {Phase::offered}, Phase::declined);
    state_.phase = Phase::declined;
    state_.failureReason = normalizedReason(reason);
    state_.savedItemURL.reset();
    return state_;
}

FileTransferReceiverState FileTransferReceiver::cancel() {
    requirePhase(
        state_.phase,
        {Phase::offered, Phase::accepted, Phase::progress, Phase::checksum, Phase::failed, Phase::retrying},
        Phase::cancelled);
    state_.phase = Phase::cancelled;
    state_.failureReason = "cancelled";
    state_.savedItemURL.reset();
    return state_;
}

FileTransferReceiverState FileTransferReceiver::retry() {
    if (state_.phase != Phase::failed || !state_.retryable) {
        throw FileTransferReceiverError::invalidTransition(state_.phase, Phase::retrying);
    }
    state_.phase = Phase::retrying;
    state_.receivedBytes = state_.lastVerifiedOffset.value_or(0);
    state_.percent = progressPercentage(state_.receivedBytes, state_.totalBytes);
    state_.retryable = false;
    state_.savedItemURL.reset();
    state_.failureReason.reset();
    return state_;
}

// ---------------------------------------------------------------------------
// Validator

namespace FileTransferReceiverValidator {

bool isSha256Hex(std::string_view text) noexcept {
    // Any byte of a non-ASCII character fails the digit test, so counting bytes is counting characters.
    return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
           });
}

void validate(const FileTransferInit& offer) {
    const auto fail = [](std::string text) {
        throw FileTransferReceiverError::invalidMessage(std::move(text));
    };
    if (offer.type != "file.transfer.init") {
        fail("Unexpected message type: " + offer.type);
    }
    if (offer.sessionID.empty()) {
        fail("session_id must not be empty.");
    }
    if (offer.transferID.empty()) {
        fail("transfer_id must not be empty.");
    }
    if (offer.items.empty()) {
        fail("items must not be empty.");
    }
    for (const auto& item : offer.items) {
        if (item.fileName.empty()) {
            fail("items[].file_name must not be empty.");
        }
        if (item.fileSize < 0) {
            fail("items[].file_size must be non-negative.");
        }
        if (!isSha256Hex(item.sha256)) {
            fail("items[].sha256 must be 64 hex characters.");
        }
    }
}

} // namespace FileTransferReceiverValidator

} // namespace quandrel
