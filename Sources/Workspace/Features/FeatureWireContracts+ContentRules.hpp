#pragma once

// The content rules of received feature frames, applied after the frame passed its
// ownership check. Each rule returns or throws the single text of its rule (as
// WorkspaceWireError::malformed unless noted); its checks run in order
// and the first failure ends it. Pure; safe from any thread.

#include "Core/Clipboard/ClipboardImageTransfer.hpp"
#include "Core/Protocol/ProtocolModels.hpp"
#include "Core/SignaturePad/SignaturePadProtocol.hpp"
#include "Workspace/Features/FeatureWireContracts+Clipboard.hpp"
#include "Workspace/Features/FeatureWireContracts+Control.hpp"
#include "Workspace/Features/FeatureWireContracts+Files.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quandrel::FeatureWireValidator {

inline constexpr std::string_view clipboardPayloadText = "Clipboard payload failed validation.";
inline constexpr std::string_view clipboardSenderOrPreviewText = "Clipboard sender or preview is invalid.";
inline constexpr std::string_view clipboardStateText = "Clipboard state is unsupported.";
inline constexpr std::string_view clipboardImageProgressText = "Image Clipboard progress is out of range.";
inline constexpr std::string_view fileOfferText = "File offer failed validation.";
inline constexpr std::string_view fileChunkText = "File chunk failed validation.";
inline constexpr std::string_view fileProgressText = "File progress is invalid.";
inline constexpr std::string_view fileChecksumText = "File checksum state is invalid.";
inline constexpr std::string_view fileCompletionText = "File completion is invalid.";
inline constexpr std::string_view fileCancelText = "File cancellation reason is required.";
inline constexpr std::string_view controlScreenText = "Control does not identify a valid Screen operation.";
inline constexpr std::string_view controlRequesterText =
    "Only the current Client may request pointer Control.";
inline constexpr std::string_view controlStateText = "Control state is unsupported.";
inline constexpr std::string_view controlInputText = "Control input is invalid.";
inline constexpr std::string_view controlBatchSizeText = ControlSampleRule::batchSizeText;
inline constexpr std::string_view controlSamplesText = ControlSampleRule::samplesText;
inline constexpr std::string_view controlStopText = "Control Stop must identify a Workspace participant.";
inline constexpr std::string_view signaturePadStateText = "Signature Pad state is unsupported.";
inline constexpr std::string_view signaturePadStopText =
    "Signature Pad Stop must identify a Workspace participant.";

inline constexpr std::size_t maxFileNameBytes = 255;
inline constexpr std::size_t maxScreenOperationIDLength = 128;

// ---- Shared operations ----

// The text of a clipboard offer: format "text/plain", at most 65,536 bytes, strict
// base64 of exactly byte_length bytes whose SHA-256 matches (either letter case),
// valid UTF-8. Throws clipboardPayloadText.
std::string text(const ClipboardOfferFrame& offer);

// The sum of the sizes in item order; absent as soon as a size is negative or the sum overflows.
std::optional<std::int64_t> totalBytes(const std::vector<FileTransferItem>& items) noexcept;

// SHA-256 (lower-case hex) of the lines "name U+0000 size U+0000 mime-or-empty
// U+0000 lower-case sha256", joined by line feeds. The modification time takes no part.
std::string manifestHash(const std::vector<FileTransferItem>& items);

// A name to save a received file under: valid UTF-8 of at most 255 bytes, and
// trimmed of white space and line breaks not empty, not "." or "..", no "/" or "\",
// no U+0000 (the manifest's separator, and the end of the name for every path call),
// and its own last path component; its disk form fits in 255 bytes as well.
bool safeFileName(std::string_view name);

// The name a received file is saved under: every control, direction mark, override,
// isolate and other invisible code point replaced by "_", so that what a file manager
// shows (and the suffix it goes by) is what the bytes say.
std::string diskFileName(std::string_view name);

// 1 to 128 characters, each an ASCII letter, digit, "-", ":" or "_".
bool validScreenOperationID(std::string_view screenOperationID) noexcept;

// The screen operation identifier, then each coordinate given, within 0 to 1. Throws controlScreenText.
void validateControl(std::string_view screenOperationID, std::optional<double> x, std::optional<double> y);

// 1 to 64 samples (controlBatchSizeText), each with a larger event identifier than
// the one before (the first at least 1), contact 1 or 2, a known source and phase,
// finite coordinates, pressure, altitude and azimuth in range, a timestamp of at
// least 1, and pressure on every pencil sample (controlSamplesText).
void validateControlSamples(const std::vector<ControlInputSample>& samples);

// ---- One rule per frame ----

void validateContent(const ClipboardOfferFrame& frame);
void validateContent(const ClipboardStateFrame& frame);
// Throws ClipboardImageError::malformed(clipboardImageProgressText).
void validateContent(const ClipboardImageProgressFrame& frame);
void validateContent(const FileOfferFrame& frame);
void validateContent(const FileChunkFrame& frame);
void validateContent(const FileProgressFrame& frame);
void validateContent(const FileChecksumFrame& frame);
void validateContent(const FileCompleteFrame& frame);
void validateContent(const FileCancelFrame& frame);
void validateContent(const ControlRequestFrame& frame);
void validateContent(const ControlStateFrame& frame);
void validateContent(const ControlInputFrame& frame);
void validateContent(const ControlInputBatchFrame& frame);
void validateContent(const ControlStopFrame& frame);
void validateContent(const SignaturePadStateFrame& frame);
void validateContent(const SignaturePadStopFrame& frame);

} // namespace quandrel::FeatureWireValidator
