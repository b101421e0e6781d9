#pragma once

// Turns the H.264 Annex B access units of one incoming camera stream into NV12
// pictures, one packet in and at most one picture out, synchronously. The session
// is made from the first SPS and PPS and kept for the stream's life.

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Video/H264DecoderSession.hpp"
#include "Platform/Video/PixelBuffer.hpp"
#include "Core/Camera/CameraStreamMessages.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace quandrel {

// One decoded camera picture.
struct CameraDecodedFrame {
    // NV12 in a memory file, written once by the decoder. The decoder writes a
    // later picture into it again only once every copy of this one is gone.
    platform::PixelBuffer pixelBuffer;
    std::uint64_t sequence = 0;
    std::int64_t timestampNs = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::optional<CameraContentRect> contentRect; // only when it fits the picture
    std::uint32_t pixelFormat = platform::pixelFormatCode420v; // '420f' for a full-range stream
};

// Reads as its case name, a status in parentheses: "decode(-1094995529)".
class CameraVideoDecoderError : public Error {
public:
    enum class Case { formatDescription, decompressionSession, blockBuffer, sampleBuffer, decode, invalidAnnexB };

    Case kind;
    std::int32_t status = 0;

    static CameraVideoDecoderError formatDescription(std::int32_t status) {
        return {Case::formatDescription, status};
    }
    static CameraVideoDecoderError decompressionSession(std::int32_t status) {
        return {Case::decompressionSession, status};
    }
    static CameraVideoDecoderError blockBuffer(std::int32_t status) { return {Case::blockBuffer, status}; }
    static CameraVideoDecoderError sampleBuffer(std::int32_t status) { return {Case::sampleBuffer, status}; }
    static CameraVideoDecoderError decode(std::int32_t status) { return {Case::decode, status}; }
    static CameraVideoDecoderError invalidAnnexB() { return {Case::invalidAnnexB, 0}; }

    bool operator==(const CameraVideoDecoderError& other) const {
        return kind == other.kind && status == other.status;
    }
    std::int64_t diagnosticCode() const noexcept override { return status; }

private:
    CameraVideoDecoderError(Case c, std::int32_t s);
};

class CameraVideoDecoder {
public:
    // How many unused picture buffers the decoder keeps for later pictures.
    static constexpr std::size_t idlePictureBuffers = 6;

    // Makes the platform session; tests give one that fails on purpose.
    using SessionFactory = std::function<std::unique_ptr<platform::H264DecoderSession>(
        const platform::H264FormatDescription&, platform::H264DecoderSession::OutputHandler)>;

    // The NV12 memory files pictures are written into. One pool may serve the
    // streams of an operation one after another, so a restart maps nothing new.
    static std::shared_ptr<platform::PixelBufferPool> makePictureBufferPool();

    // Throws the contract's CameraProtocolError for an unacceptable start.
    // `pictures`: a pool from `makePictureBufferPool`; none: one of its own.
    explicit CameraVideoDecoder(CameraStreamStart start, SessionFactory factory = {},
                                          std::shared_ptr<platform::PixelBufferPool> pictures = {});
    ~CameraVideoDecoder();
    CameraVideoDecoder(const CameraVideoDecoder&) = delete;
    CameraVideoDecoder& operator=(const CameraVideoDecoder&) = delete;

    // Nothing when this packet gave no new picture. Throws
    // CameraVideoDecoderError, the contract's CameraProtocolError, or
    // CameraStreamBinaryReceiverError::staleOwner for another stream's packet.
    std::optional<CameraDecodedFrame> decode(const CameraStreamPacket& packet, ByteView payload);

    // Releases the session; the parameter sets stay. Later decodes fail. Idempotent.
    void invalidate();

    bool hasSession() const;
    // How many picture buffers its pool has had to make (the rest were reused).
    std::size_t pictureBuffersMade() const;
    const std::shared_ptr<platform::PixelBufferPool>& pictureBuffers() const { return pictures_; }

private:
    struct OutputBox {
        std::mutex lock;
        platform::PixelBuffer picture;
        std::optional<std::int32_t> errorStatus;
        std::uint64_t generation = 0;
    };
    struct Unit {
        std::uint8_t type = 0;
        std::size_t offset = 0;
        std::size_t length = 0;
    };

    platform::H264DecoderSession* ensureSession();

    mutable std::mutex lock_;
    const CameraStreamStart start_;
    SessionFactory factory_;
    std::shared_ptr<OutputBox> output_;
    const std::shared_ptr<platform::PixelBufferPool> pictures_; // NV12 memory files, reused
    std::optional<Bytes> sps_;
    std::optional<Bytes> pps_;
    std::optional<platform::H264FormatDescription> formatDescription_;
    std::unique_ptr<platform::H264DecoderSession> session_;
    std::uint64_t deliveredGeneration_ = 0;
    bool invalidated_ = false;
    // Reused from packet to packet: the start codes found, the NAL units and the
    // length-prefixed sample.
    std::vector<std::pair<std::size_t, std::size_t>> codes_;
    std::vector<Unit> units_;
    Bytes sample_;
};

} // namespace quandrel
