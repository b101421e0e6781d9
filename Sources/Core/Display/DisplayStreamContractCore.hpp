#pragma once

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Error.hpp"
#include "Core/Protocol/ProtocolModels.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quandrel {

// The one error of the display-stream rules, thrown by the contract and by
// every sender and receiver that finds the same fault itself.
class DisplayStreamContractError : public Error {
public:
    enum class Case {
        invalidByteLength,
        invalidDimension,
        invalidDuration,
        invalidFpsTarget,
        invalidSha256,
        invalidTimescale,
        invalidTimestamp,
        missingField,
        nonContiguousSequence,
        nonContiguousCursorSequence,
        payloadLengthMismatch,
        unsupportedCodec,
        invalidCursorCoordinate,
        invalidCursorDimensions,
        unsupportedCursorKind,
        unsupportedCursorMode,
        unsupportedFallback,
        unsupportedStopReason,
        unsupportedTransport,
        unsupportedType,
        emptyPacketSequence,
        invalidPayloadBase64,
        missingAnnexBStartCode,
        sha256Mismatch,
        streamIdentityMismatch,
        invalidCursorImage,
    };

    Case kind;
    std::string field;          // invalidDimension, missingField, invalidCursorCoordinate
    std::string text;           // the rejected word or digest of the unsupported... cases, invalidSha256
    std::int64_t value = 0;     // the rejected integer; `expected` of payloadLengthMismatch
    std::int64_t actual = 0;    // payloadLengthMismatch
    std::uint64_t sequence = 0; // nonContiguousSequence, nonContiguousCursorSequence
    double coordinate = 0;      // invalidCursorCoordinate
    double width = 0;           // invalidCursorDimensions
    double height = 0;

    static DisplayStreamContractError invalidByteLength(std::int64_t n);
    static DisplayStreamContractError invalidDimension(std::string field, std::int64_t value);
    static DisplayStreamContractError invalidDuration(std::int64_t n);
    static DisplayStreamContractError invalidFpsTarget(std::int64_t n);
    static DisplayStreamContractError invalidSha256(std::string s);
    static DisplayStreamContractError invalidTimescale(std::int64_t n);
    static DisplayStreamContractError invalidTimestamp(std::int64_t n);
    static DisplayStreamContractError missingField(std::string field);
    static DisplayStreamContractError nonContiguousSequence(std::uint64_t n);
    static DisplayStreamContractError nonContiguousCursorSequence(std::uint64_t n);
    static DisplayStreamContractError payloadLengthMismatch(std::int64_t expected, std::int64_t actual);
    static DisplayStreamContractError unsupportedCodec(std::string s);
    static DisplayStreamContractError invalidCursorCoordinate(std::string field, double value);
    static DisplayStreamContractError invalidCursorDimensions(double width, double height);
    static DisplayStreamContractError unsupportedCursorKind(std::string s);
    static DisplayStreamContractError unsupportedCursorMode(std::string s);
    static DisplayStreamContractError unsupportedFallback(std::string s);
    static DisplayStreamContractError unsupportedStopReason(std::string s);
    static DisplayStreamContractError unsupportedTransport(std::string s);
    static DisplayStreamContractError unsupportedType(std::string s);
    static DisplayStreamContractError emptyPacketSequence();
    static DisplayStreamContractError invalidPayloadBase64();
    static DisplayStreamContractError missingAnnexBStartCode();
    static DisplayStreamContractError sha256Mismatch();
    static DisplayStreamContractError streamIdentityMismatch();
    static DisplayStreamContractError invalidCursorImage();

    // Same case and equal payloads (a NaN coordinate equals nothing, as doubles do).
    bool operator==(const DisplayStreamContractError& other) const;

private:
    explicit DisplayStreamContractError(Case kind);
    DisplayStreamContractError&& described() &&;
};

// The rules every display-stream message satisfies. Each validator checks its
// rules in a fixed order, throws the first one broken and changes nothing.
// Stateless; callable from any thread.
namespace DisplayStreamContractCore {

inline constexpr std::int64_t maxPacketBytes = 1'048'576;
inline constexpr std::int64_t maxCursorImageBytes = 131'072;

inline constexpr std::string_view fallbackMessageType = "display.frame";
inline constexpr std::array<std::string_view, 4> knownStopReasons = {"user_stop", "end_of_stream",
                                                                     "fallback_to_display_frame", "error"};

void validate(const DisplayStreamStart& start);
void validate(const DisplayStreamPacket& packet);
// The same checks for a packet just built from `payload`: its Base64 text and digest
// were made from those bytes here, so they are neither decoded nor hashed again.
void validateBuilt(const DisplayStreamPacket& packet, ByteView payload);
void validate(const DisplayStreamStop& stop);
void validate(const DisplayStreamCursor& cursor);

// Order and identity of a whole stream; the per-message rules are the caller's.
void validateSequence(const DisplayStreamStart& start, const std::vector<DisplayStreamPacket>& packets,
                      const DisplayStreamStop& stop);

// Decode one JSON object with the shared protocol decoder (its JsonReadError
// passes unchanged), then validate.
DisplayStreamStart parseStart(ByteView data);
DisplayStreamPacket parsePacket(ByteView data);
DisplayStreamStop parseStop(ByteView data);
DisplayStreamCursor parseCursor(ByteView data);

// True when the payload is at least 4 bytes and begins 00 00 01 or 00 00 00 01.
bool payloadHasAnnexBStartCode(ByteView payload);

} // namespace DisplayStreamContractCore

} // namespace quandrel
