#pragma once

// The packet the channel sends without a copy (SecureChannelV1ControlTransport::sendPacket).

#include "Platform/Core/Bytes.hpp"

#include <cstddef>
#include <string>
#include <utility>

namespace quandrel {

// A binary frame built in the buffer it leaves from: the buffer holds `roomBefore`
// free bytes, the frame, then `roomAfter` free bytes, so that a sealed record's
// header and tag fit around the frame without moving it. Only the codec makes one,
// after every check its pack() applies (WorkspaceFileBinaryCodec.hpp); its raw bytes were
// hashed where they lie.
class SecureChannelV1OutgoingPacket {
public:
    SecureChannelV1OutgoingPacket() = default;

    ByteView frame() const { return ByteView(buffer_).subspan(frameOffset_, frameLength_); }
    ByteView raw() const {
        return ByteView(buffer_).subspan(rawOffset_, frameOffset_ + frameLength_ - rawOffset_);
    }
    std::size_t roomBefore() const { return frameOffset_; }
    std::size_t roomAfter() const { return buffer_.size() - frameOffset_ - frameLength_; }
    // Lower-case hex digest of raw(), as its metadata states it: taken of these bytes,
    // or kept by the caller from an earlier read of them.
    const std::string& sha256() const { return sha256_; }
    // The whole buffer, room included, for the one who seals it in place.
    Bytes takeBuffer() && { return std::move(buffer_); }

    bool operator==(const SecureChannelV1OutgoingPacket&) const = default;

private:
    friend struct SecureChannelV1OutgoingPacketMaker;
    Bytes buffer_;
    std::size_t frameOffset_ = 0;
    std::size_t frameLength_ = 0;
    std::size_t rawOffset_ = 0;
    std::string sha256_;
};

} // namespace quandrel
