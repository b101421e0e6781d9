#pragma once

// The text clipboard contract of the PC bridge session: a Windows host offers its
// clipboard text ("clipboard.offer"), this Mac shows a preview and, only after the
// user asks for it, answers with a "clipboard.request". Its format word and
// preview rule also serve the workspace's text clipboard.

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Error.hpp"
#include "Core/ClientShell/ClipboardClientState.hpp"
#include "Core/Protocol/ClientIdentity.hpp"
#include "Core/Protocol/ProtocolModels.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quandrel {

class ClipboardClientError : public Error {
public:
    enum class Case {
        invalidByteLength,
        invalidSha256,
        invalidTimestamp,
        missingField,
        payloadLengthMismatch,
        previewTooLong,
        unsupportedAcceptedFormats,
        unsupportedFormat,
        unsupportedType,
        duplicateAcceptedFormats,
        emptyAcceptedFormats,
        generatedRequestMismatch,
        artifactStateMismatch,
        invalidPayloadBase64,
        invalidPayloadText,
        sha256Mismatch,
        userActionRequired,
    };

    Case kind;
    std::int64_t value = 0;  // byte length, timestamp, preview count, or the expected length
    std::int64_t actual = 0; // payloadLengthMismatch only
    std::string text;        // sha256, field name, format or type
    std::vector<std::string> formats;

    static ClipboardClientError invalidByteLength(std::int64_t byteLength);
    static ClipboardClientError invalidSha256(std::string sha256);
    static ClipboardClientError invalidTimestamp(std::int64_t timestampNs);
    static ClipboardClientError missingField(std::string field);
    static ClipboardClientError payloadLengthMismatch(std::int64_t expected, std::int64_t actual);
    static ClipboardClientError previewTooLong(std::int64_t count);
    static ClipboardClientError unsupportedAcceptedFormats(std::vector<std::string> formats);
    static ClipboardClientError unsupportedFormat(std::string format);
    static ClipboardClientError unsupportedType(std::string type);
    static ClipboardClientError duplicateAcceptedFormats();
    static ClipboardClientError emptyAcceptedFormats();
    static ClipboardClientError generatedRequestMismatch();
    static ClipboardClientError artifactStateMismatch();
    static ClipboardClientError invalidPayloadBase64();
    static ClipboardClientError invalidPayloadText();
    static ClipboardClientError sha256Mismatch();
    static ClipboardClientError userActionRequired();

    bool operator==(const ClipboardClientError& other) const {
        return kind == other.kind && value == other.value && actual == other.actual && text == other.text &&
               formats == other.formats;
    }

private:
    ClipboardClientError(Case c, std::string description);
};

namespace ClipboardClientCore {

inline constexpr std::string_view offerType = "clipboard.offer";
inline constexpr std::string_view requestType = "clipboard.request";
inline constexpr std::string_view textPlainFormat = "text/plain";
inline constexpr std::int64_t maxByteLength = 65'536;
// Most Unicode scalars a preview holds, the ellipsis included.
inline constexpr std::size_t maxPreviewCodePoints = 160;
inline constexpr std::size_t previewScalarLimit = maxPreviewCodePoints;
// Most user-perceived characters of an offer's "preview_text".
inline constexpr std::size_t maxPreviewTextCharacters = 80;

// Read with the protocol's shared reader (its JsonReadError passes unchanged),
// then validated.
ClipboardOffer parseOffer(ByteView data);
ClipboardRequest parseRequest(ByteView data);

// Throw the first failing rule's ClipboardClientError.
void validate(const ClipboardOffer& offer);
void validate(const ClipboardRequest& request);

// The offered text: validates, then decodes; invalidPayloadText when the bytes are
// not UTF-8.
std::string payloadText(const ClipboardOffer& offer);

// The text itself when it has at most 160 Unicode scalars; otherwise its first
// 159 scalars followed by "…" (U+2026). The cut counts scalars, so it may fall
// inside a character built of several scalars.
std::string preview(std::string_view text);

// The number of Unicode scalar values of a UTF-8 text.
std::size_t previewCodePointCount(std::string_view text) noexcept;

// The request the user's action sends for a validated offer.
ClipboardRequest makeUserActionRequest(const ClipboardOffer& offer, std::string_view requestId,
                                       std::int64_t timestampNs);

} // namespace ClipboardClientCore

} // namespace quandrel
