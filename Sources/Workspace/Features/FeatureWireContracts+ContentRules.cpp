#include "Workspace/Features/FeatureWireContracts+ContentRules.hpp"

#include "Platform/Crypto/Base64.hpp"
#include "Platform/Text/Characters.hpp"
#include "Platform/Text/Text.hpp"
#include "Platform/Text/Unicode.hpp"
#include "Core/Clipboard/ClipboardClientCore.hpp"
#include "Core/FileTransfer/FileTransferChunkValidator.hpp"
#include "Core/FileTransfer/FileTransferReceiver.hpp"

#include <algorithm>
#include <filesystem>
#include <initializer_list>

namespace quandrel::FeatureWireValidator {

namespace {

namespace Contract = FeatureWireContract;
using FileTransferReceiverValidator::isSha256Hex;

constexpr std::int64_t maxClipboardTextBytes = ClipboardOfferFrame::maxTextBytes;

[[noreturn]] void fail(std::string_view text) {
    throw WorkspaceWireError::malformed(std::string(text));
}

char asciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string asciiLowercased(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), asciiLower);
    return out;
}

// Inclusive; NaN is never in range.
bool within(double value, double low, double high) {
    return value >= low && value <= high;
}

bool oneOf(std::string_view word, std::initializer_list<std::string_view> words) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

bool isParticipant(std::string_view deviceID, std::string_view hostDeviceID,
                   std::string_view clientDeviceID) {
    return deviceID == hostDeviceID || deviceID == clientDeviceID;
}

bool digestMatches(ByteView bytes, std::string_view sha256) {
    return FileTransferChunkValidator::sha256HexMatches(bytes, sha256);
}

bool isControlPhase(std::string_view phase) {
    return oneOf(phase, {"began", "moved", "ended", "cancelled"});
}

bool isScreenOperationIDByte(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == ':' || c == '_';
}

void requireScreenOperation(std::string_view screenOperationID) {
    validateControl(screenOperationID, std::nullopt, std::nullopt);
}

} // namespace

// ---- Shared operations ----

std::string text(const ClipboardOfferFrame& offer) {
    if (offer.format != ClipboardClientCore::textPlainFormat || offer.byteLength > maxClipboardTextBytes) {
        fail(clipboardPayloadText);
    }
    const auto bytes = platform::base64Decode(offer.payloadBase64);
    if (!bytes || static_cast<std::int64_t>(bytes->size()) != offer.byteLength ||
        !digestMatches(*bytes, offer.sha256)) {
        fail(clipboardPayloadText);
    }
    std::string decoded = stringOf(*bytes);
    if (!platform::isValidUtf8(decoded)) {
        fail(clipboardPayloadText);
    }
    return decoded;
}

std::optional<std::int64_t> totalBytes(const std::vector<FileTransferItem>& items) noexcept {
    std::int64_t sum = 0;
    for (const auto& item : items) {
        if (item.fileSize < 0 || __builtin_add_overflow(sum, item.fileSize, &sum)) {
            return std::nullopt;
        }
    }
    return sum;
}

std::string manifestHash(const std::vector<FileTransferItem>& items) {
    std::string manifest;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const auto& item = items[i];
        if (i > 0) {
            manifest += '\n';
        }
        manifest += item.fileName;
        manifest += '\0';
        manifest += platform::decimal(item.fileSize);
        manifest += '\0';
        manifest += item.mimeType.value_or("");
        manifest += '\0';
        manifest += asciiLowercased(item.sha256);
    }
    return FileTransferChunkValidator::sha256Hex(bytesOf(manifest));
}

namespace {

// Characters that hide or reorder what a file manager shows of a name: controls,
// direction marks, embeddings, overrides and isolates, and the code points Unicode
// asks renderers not to draw (zero-width, joiners, variation selectors, tags, ...).
bool hidesInFileName(char32_t c) noexcept {
    static constexpr std::pair<char32_t, char32_t> ranges[] = {
        {0x0000, 0x001F},   {0x007F, 0x009F},   {0x00AD, 0x00AD},   {0x034F, 0x034F},
        {0x061C, 0x061C},   {0x115F, 0x1160},   {0x17B4, 0x17B5},   {0x180B, 0x180F},
        {0x200B, 0x200F},   {0x2028, 0x202E},   {0x2060, 0x206F},   {0x3164, 0x3164},
        {0xFE00, 0xFE0F},   {0xFEFF, 0xFEFF},   {0xFFA0, 0xFFA0},   {0xFFF0, 0xFFFB},
        {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0000, 0xE0FFF},
    };
    return std::any_of(std::begin(ranges), std::end(ranges),
                       [c](const auto& range) { return c >= range.first && c <= range.second; });
}

} // namespace

std::string diskFileName(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (const char32_t c : platform::unicodeScalars(name)) {
        platform::appendUtf8(out, hidesInFileName(c) ? U'_' : c);
    }
    return out;
}

bool safeFileName(std::string_view name) {
    // The sender's name travels in JSON and lands on disk: it must be text.
    if (!platform::isValidUtf8(name) || name.size() > maxFileNameBytes) {
        return false;
    }
    const std::string candidate = platform::trimWhitespaceAndNewlines(name);
    if (candidate.empty() || candidate == "." || candidate == "..") {
        return false;
    }
    if (candidate.find_first_of(std::string_view("/\\\0", 3)) != std::string::npos) {
        return false;
    }
    if (std::filesystem::path(candidate).filename().native() != candidate) {
        return false;
    }
    // What is saved is the disk form of the whole name: it must fit too.
    const std::string saved = diskFileName(name);
    return saved.size() <= maxFileNameBytes && saved != "." && saved != "..";
}

bool validScreenOperationID(std::string_view screenOperationID) noexcept {
    return !screenOperationID.empty() && screenOperationID.size() <= maxScreenOperationIDLength &&
           std::all_of(screenOperationID.begin(), screenOperationID.end(), isScreenOperationIDByte);
}

void validateControl(std::string_view screenOperationID, std::optional<double> x, std::optional<double> y) {
    if (!validScreenOperationID(screenOperationID) || (x && !within(*x, 0, 1)) || (y && !within(*y, 0, 1))) {
        fail(controlScreenText);
    }
}

void validateControlSamples(const std::vector<ControlInputSample>& samples) {
    if (const auto failure = ControlSampleRule::firstFailure(samples)) {
        fail(*failure);
    }
}

// ---- Clipboard ----

void validateContent(const ClipboardOfferFrame& frame) {
    (void)text(frame);
    if (!isParticipant(frame.senderDeviceID, frame.hostDeviceID, frame.clientDeviceID) ||
        ClipboardClientCore::previewCodePointCount(frame.previewText) >
            ClipboardClientCore::previewScalarLimit) {
        fail(clipboardSenderOrPreviewText);
    }
}

void validateContent(const ClipboardStateFrame& frame) {
    if (!oneOf(frame.state, {"applied", "declined", "failed"})) {
        fail(clipboardStateText);
    }
}

void validateContent(const ClipboardImageProgressFrame& frame) {
    if (frame.totalBytes < 1 || frame.totalBytes > ClipboardImageContract::maxImageBytes ||
        frame.bytesSent < 0 || frame.bytesSent > frame.totalBytes || !within(frame.percent, 0, 100)) {
        throw ClipboardImageError::malformed(std::string(clipboardImageProgressText));
    }
}

// ---- Files ----

void validateContent(const FileOfferFrame& frame) {
    const auto count = static_cast<std::int64_t>(frame.items.size());
    if (!isParticipant(frame.senderDeviceID, frame.hostDeviceID, frame.clientDeviceID) || count < 1 ||
        count > Contract::maxFileCount) {
        fail(fileOfferText);
    }
    const auto sum = totalBytes(frame.items);
    if (!sum || frame.totalBytes != *sum || frame.totalBytes > Contract::maxTransferBytes ||
        frame.manifestSha256 != manifestHash(frame.items)) {
        fail(fileOfferText);
    }
    for (const auto& item : frame.items) {
        if (!safeFileName(item.fileName) || item.fileSize < 0 || !isSha256Hex(item.sha256)) {
            fail(fileOfferText);
        }
    }
}

void validateContent(const FileChunkFrame& frame) {
    if (frame.itemIndex < 0 || frame.chunkIndex < 0 || frame.offset < 0 || frame.length < 0 ||
        frame.totalChunks < 1) {
        fail(fileChunkText);
    }
    // A chunk that came as a binary packet is judged on its raw bytes alone, where
    // they lie.
    if (const auto raw = frame.rawView()) {
        if (static_cast<std::int64_t>(raw->size()) != frame.length || frame.length > Contract::chunkBytes ||
            !frame.rawMatchesSha256()) {
            fail(fileChunkText);
        }
        return;
    }
    const auto payload = frame.payload();
    if (!payload || static_cast<std::int64_t>(payload->size()) != frame.length ||
        frame.length > Contract::chunkBytes || !digestMatches(*payload, frame.sha256)) {
        fail(fileChunkText);
    }
}

void validateContent(const FileProgressFrame& frame) {
    if (frame.bytesSent < 0 || frame.totalBytes < frame.bytesSent ||
        frame.totalBytes > Contract::maxTransferBytes || !within(frame.percent, 0, 100)) {
        fail(fileProgressText);
    }
}

void validateContent(const FileChecksumFrame& frame) {
    if (!isSha256Hex(frame.manifestSha256) || frame.verifiedBytes < 0 ||
        frame.verifiedBytes > Contract::maxTransferBytes) {
        fail(fileChecksumText);
    }
}

void validateContent(const FileCompleteFrame& frame) {
    if (!isSha256Hex(frame.manifestSha256) || frame.fileCount < 1 ||
        frame.fileCount > Contract::maxFileCount ||
        static_cast<std::int64_t>(frame.savedFileNames.size()) != frame.fileCount || frame.totalBytes < 0 ||
        frame.totalBytes > Contract::maxTransferBytes ||
        !std::all_of(frame.savedFileNames.begin(), frame.savedFileNames.end(),
                     [](const std::string& name) { return safeFileName(name); })) {
        fail(fileCompletionText);
    }
}

void validateContent(const FileCancelFrame& frame) {
    if (platform::trimWhitespaceAndNewlines(frame.reason).empty()) {
        fail(fileCancelText);
    }
}

// ---- Control ----

void validateContent(const ControlRequestFrame& frame) {
    requireScreenOperation(frame.screenOperationID);
    if (frame.requesterDeviceID != frame.clientDeviceID ||
        !Contract::isSupportedControlInputKind(frame.inputKind)) {
        fail(controlRequesterText);
    }
}

void validateContent(const ControlStateFrame& frame) {
    requireScreenOperation(frame.screenOperationID);
    if (!oneOf(frame.state, {"active", "denied", "stopped", "failed"})) {
        fail(controlStateText);
    }
}

void validateContent(const ControlInputFrame& frame) {
    validateControl(frame.screenOperationID, frame.x, frame.y);
    if (!isControlPhase(frame.phase) || frame.timestampNs < 0) {
        fail(controlInputText);
    }
}

void validateContent(const ControlInputBatchFrame& frame) {
    requireScreenOperation(frame.screenOperationID);
    validateControlSamples(frame.samples);
}

void validateContent(const ControlStopFrame& frame) {
    requireScreenOperation(frame.screenOperationID);
    if (!isParticipant(frame.stoppedByDeviceID, frame.hostDeviceID, frame.clientDeviceID)) {
        fail(controlStopText);
    }
}

// ---- Signature pad ----

void validateContent(const SignaturePadStateFrame& frame) {
    // White space counts as a message here.
    if (!oneOf(frame.state,
               {"waiting_client_confirmation", "ready", "signing", "stopping", "completed", "failed"}) ||
        frame.message.empty()) {
        fail(signaturePadStateText);
    }
}

void validateContent(const SignaturePadStopFrame& frame) {
    if (!isParticipant(frame.stoppedByDeviceID, frame.hostDeviceID, frame.clientDeviceID) ||
        frame.reason.empty()) {
        fail(signaturePadStopText);
    }
}

} // namespace quandrel::FeatureWireValidator
