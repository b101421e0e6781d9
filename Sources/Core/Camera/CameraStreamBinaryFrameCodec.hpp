#pragma once

// The typed binary frames of a camera stream, inside the 4-byte length framing:
// one kind byte (1 start, 2 packet, 3 stop, 4 heartbeat), the metadata length as
// 4 big-endian bytes (1 to 16,384), the JSON metadata, and for a packet only the
// raw H.264 Annex-B bytes of one encoded frame. Nothing here keeps state.

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Error.hpp"
#include "Core/Camera/CameraStreamMessages.hpp"
#include "Core/Display/X264AnnexBEncoder.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace quandrel {

enum class CameraStreamBinaryFrameKind : std::uint8_t { start = 1, packet = 2, stop = 3, heartbeat = 4 };

inline constexpr std::size_t cameraStreamMaxMetadataBytes = 16'384;

// Refusals on the receiving side. Only invalidEnvelope carries a message.
class CameraStreamBinaryReceiverError : public Error {
public:
    enum class Case {
        invalidEnvelope,
        noncontiguousSequence,
        staleHeartbeat,
        unexpectedFrame,
        staleOwner,
        terminal
    };

    Case kind;
    std::string message;        // invalidEnvelope
    std::uint64_t expected = 0; // noncontiguousSequence, staleHeartbeat
    std::uint64_t actual = 0;

    static CameraStreamBinaryReceiverError invalidEnvelope(std::string message);
    static CameraStreamBinaryReceiverError noncontiguousSequence(std::uint64_t expected,
                                                                 std::uint64_t actual);
    static CameraStreamBinaryReceiverError staleHeartbeat(std::uint64_t expected, std::uint64_t actual);
    static CameraStreamBinaryReceiverError unexpectedFrame();
    static CameraStreamBinaryReceiverError staleOwner();
    static CameraStreamBinaryReceiverError terminal();

    bool operator==(const CameraStreamBinaryReceiverError& other) const {
        return kind == other.kind && message == other.message && expected == other.expected &&
               actual == other.actual;
    }

private:
    CameraStreamBinaryReceiverError(Case c, std::string description);
};

// Refusals on the sending side.
class CameraStreamBinaryTcpSenderError : public Error {
public:
    enum class Case { invalidBinaryFrame, invalidTransition, receiverDisconnected };

    Case kind;
    std::string message; // invalidBinaryFrame

    static CameraStreamBinaryTcpSenderError invalidBinaryFrame(std::string message);
    static CameraStreamBinaryTcpSenderError invalidTransition();
    static CameraStreamBinaryTcpSenderError receiverDisconnected();

    bool operator==(const CameraStreamBinaryTcpSenderError& other) const {
        return kind == other.kind && message == other.message;
    }

private:
    CameraStreamBinaryTcpSenderError(Case c, std::string message, std::string description);
};

// A packet frame: its metadata and the raw payload.
struct CameraStreamBinaryPacketFrame {
    CameraStreamPacket metadata;
    Bytes payload;
    bool operator==(const CameraStreamBinaryPacketFrame&) const = default;
};

using CameraStreamBinaryDecodedFrame =
    std::variant<CameraStreamStart, CameraStreamBinaryPacketFrame, CameraStreamHeartbeat, CameraStreamStop>;

// Each returns the complete frame, length prefix included. The message is
// validated first (CameraProtocolError passes through); the binary layer throws
// CameraStreamBinaryTcpSenderError::invalidBinaryFrame; the framing its own error.
struct CameraStreamBinaryFrameCodec {
    Bytes encodeStart(const CameraStreamStart& start) const;
    Bytes encodePacket(const CameraStreamPacket& packet, ByteView payload) const;
    Bytes encodeHeartbeat(const CameraStreamHeartbeat& heartbeat) const;
    Bytes encodeStop(const CameraStreamStop& stop) const;
};

// Takes one complete frame, length prefix included. Throws the framing's errors,
// JsonReadError, CameraProtocolError or CameraStreamBinaryReceiverError::invalidEnvelope.
struct CameraStreamBinaryFrameDecoder {
    CameraStreamBinaryDecodedFrame decode(ByteView frame) const;
};

// The stream counters add without wrapping: a sum past 2^64 - 1 stays there.
inline std::uint64_t cameraStreamSaturatingAdd(std::uint64_t a, std::uint64_t b) noexcept {
    std::uint64_t sum = 0;
    return __builtin_add_overflow(a, b, &sum) ? ~std::uint64_t(0) : sum;
}

// 00 00 01 or 00 00 00 01 at the front.
bool startsWithAnnexBStartCode(ByteView payload) noexcept;

namespace CameraStreamPacketFactory {
// The validated packet metadata of one encoded frame of the stream. A content
// rectangle that does not fit the start's picture is dropped.
CameraStreamPacket make(const CameraStreamStart& start, std::uint64_t sequence,
                        const EncodedH264AnnexBFrame& frame);
} // namespace CameraStreamPacketFactory

namespace CameraScreenSampleOrientation {
// The clockwise turn for an EXIF orientation: 3 -> 180, 6 -> 270, 8 -> 90, else 0.
int clockwiseDegrees(std::optional<int> exif) noexcept;
} // namespace CameraScreenSampleOrientation

} // namespace quandrel
