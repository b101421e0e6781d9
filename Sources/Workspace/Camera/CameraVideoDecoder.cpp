#include "Workspace/Camera/CameraVideoDecoder.hpp"

#include "Platform/Video/H264ParameterSets.hpp"
#include "Core/Camera/CameraProtocolContract.hpp"
#include "Core/Camera/CameraStreamBinaryFrameCodec.hpp"

#include <array>
#include <cstring>
#include <string>

namespace quandrel {

namespace {

constexpr std::array caseNames = {"formatDescription", "decompressionSession", "blockBuffer",
                                  "sampleBuffer",      "decode",               "invalidAnnexB"};

template <class Message> bool sameOwner(const Message& m, const CameraStreamStart& s) {
    return m.requestId == s.requestId && m.hostDeviceId == s.hostDeviceId && m.clientDeviceId == s.clientDeviceId &&
           m.sessionId == s.sessionId && m.connectionInstanceId == s.connectionInstanceId &&
           m.cameraOperationId == s.cameraOperationId && m.cameraStreamId == s.cameraStreamId;
}

} // namespace

CameraVideoDecoderError::CameraVideoDecoderError(Case c, std::int32_t s)
    : kind(c), status(s) {
    std::string text = caseNames.at(static_cast<std::size_t>(c));
    if (c != Case::invalidAnnexB) text.append(1, '(').append(std::to_string(s)).append(1, ')');
    setDescription(std::move(text));
}

std::shared_ptr<platform::PixelBufferPool> CameraVideoDecoder::makePictureBufferPool() {
    return std::make_shared<platform::PixelBufferPool>(platform::PixelFormat::nv12,
                                                       platform::PixelStorage::memfd, idlePictureBuffers);
}

CameraVideoDecoder::CameraVideoDecoder(
    CameraStreamStart start, SessionFactory factory, std::shared_ptr<platform::PixelBufferPool> pictures)
    : start_((CameraProtocolContract::validate(start), std::move(start))), factory_(std::move(factory)),
      output_(std::make_shared<OutputBox>()),
      pictures_(pictures ? std::move(pictures) : makePictureBufferPool()) {}

CameraVideoDecoder::~CameraVideoDecoder() {
    invalidate();
}

bool CameraVideoDecoder::hasSession() const {
    std::lock_guard guard(lock_);
    return session_ != nullptr;
}

std::size_t CameraVideoDecoder::pictureBuffersMade() const {
    return pictures_->madeCount();
}

void CameraVideoDecoder::invalidate() {
    std::unique_ptr<platform::H264DecoderSession> session;
    {
        std::lock_guard guard(lock_);
        if (invalidated_) return;
        invalidated_ = true;
        formatDescription_.reset();
        session = std::move(session_);
    }
    if (session) session->invalidate();
}

platform::H264DecoderSession* CameraVideoDecoder::ensureSession() {
    if (session_) return session_.get();
    if (!sps_ || !pps_) return nullptr;
    // The stream start fixed the picture size; a peer announcing another one
    // would make every picture as large as it likes.
    const auto size = platform::h264PictureSize(*sps_);
    if (!size || size->width != start_.width || size->height != start_.height) {
        throw CameraVideoDecoderError::decode(platform::h264InvalidDataStatus);
    }
    platform::H264FormatDescription description;
    if (const auto status = platform::makeH264FormatDescription(*sps_, *pps_, 4, description); status != 0) {
        throw CameraVideoDecoderError::formatDescription(status);
    }
    std::weak_ptr<OutputBox> weakBox = output_;
    platform::H264DecoderSession::OutputHandler handler = [weakBox](std::int32_t status,
                                                                    platform::PixelBuffer picture, std::int64_t) {
        auto box = weakBox.lock();
        if (!box) return;
        std::lock_guard guard(box->lock);
        if (status == 0 && picture) {
            box->picture = std::move(picture);
            ++box->generation;
        } else {
            box->errorStatus = status != 0 ? status : -1;
        }
    };
    try {
        session_ = factory_ ? factory_(description, std::move(handler))
                            : std::make_unique<platform::H264DecoderSession>(description, platform::PixelFormat::nv12,
                                                                             std::move(handler),
                                                                             platform::PixelStorage::memfd);
    } catch (const platform::VideoError& error) {
        throw CameraVideoDecoderError::decompressionSession(error.status != 0 ? error.status : -1);
    }
    if (!session_) throw CameraVideoDecoderError::decompressionSession(-1);
    // Reusing buffers spares a new memory file, its mapping and its page faults per picture.
    session_->setPictureSource([pictures = pictures_](int width, int height, int lumaRows) {
        return pictures->take(width, height, lumaRows);
    });
    formatDescription_ = std::move(description);
    return session_.get();
}

std::optional<CameraDecodedFrame> CameraVideoDecoder::decode(const CameraStreamPacket& packet,
                                                                                 ByteView payload) {
    std::lock_guard guard(lock_);
    if (invalidated_) throw CameraVideoDecoderError::invalidAnnexB();
    CameraProtocolContract::validate(packet);
    if (!sameOwner(packet, start_)) throw CameraStreamBinaryReceiverError::staleOwner();

    // Split into NAL units behind 3- or 4-byte start codes.
    const std::uint8_t* const bytes = payload.data();
    const std::size_t n = payload.size();
    codes_.clear();
    for (std::size_t i = 0; i + 3 <= n;) {
        // A start code begins with two zero bytes; find the next zero quickly.
        const void* zero = std::memchr(bytes + i, 0, n - i - 2);
        if (zero == nullptr)
            break;
        i = std::size_t(static_cast<const std::uint8_t*>(zero) - bytes);
        if (i + 4 <= n && bytes[i + 1] == 0 && bytes[i + 2] == 0 && bytes[i + 3] == 1) {
            codes_.emplace_back(i, 4);
            i += 4;
        } else if (bytes[i + 1] == 0 && bytes[i + 2] == 1) {
            codes_.emplace_back(i, 3);
            i += 3;
        } else {
            ++i;
        }
    }
    units_.clear();
    for (std::size_t k = 0; k < codes_.size(); ++k) {
        const std::size_t begin = codes_[k].first + codes_[k].second;
        const std::size_t end = k + 1 < codes_.size() ? codes_[k + 1].first : n;
        if (end > begin)
            units_.push_back({static_cast<std::uint8_t>(bytes[begin] & 0x1F), begin, end - begin});
    }
    if (units_.empty())
        throw CameraVideoDecoderError::invalidAnnexB();

    for (const auto& unit : units_) {
        if (unit.type == 7)
            sps_ = Bytes(bytes + unit.offset, bytes + unit.offset + unit.length);
        if (unit.type == 8)
            pps_ = Bytes(bytes + unit.offset, bytes + unit.offset + unit.length);
    }

    auto* session = ensureSession();
    if (!session || !formatDescription_) return std::nullopt;

    sample_.clear();
    bool hasSlice = false;
    for (const auto& unit : units_) {
        if (unit.type == 7 || unit.type == 8) continue;
        hasSlice = hasSlice || unit.type == 1 || unit.type == 5;
        const auto length = static_cast<std::uint32_t>(unit.length);
        sample_.push_back(static_cast<std::uint8_t>(length >> 24));
        sample_.push_back(static_cast<std::uint8_t>(length >> 16));
        sample_.push_back(static_cast<std::uint8_t>(length >> 8));
        sample_.push_back(static_cast<std::uint8_t>(length));
        sample_.insert(sample_.end(), bytes + unit.offset, bytes + unit.offset + unit.length);
    }
    if (!hasSlice) return std::nullopt;

    const std::int64_t presentation = packet.timestampNs - start_.startedAtNs;
    if (const auto status = session->decode(sample_, presentation < 1 ? 0 : presentation, packet.durationNs);
        status != 0) {
        throw CameraVideoDecoderError::decode(status);
    }
    if (const auto status = session->waitForAsynchronousFrames(); status != 0) {
        throw CameraVideoDecoderError::decode(status);
    }

    platform::PixelBuffer picture;
    std::optional<std::int32_t> errorStatus;
    std::uint64_t generation = 0;
    {
        std::lock_guard boxGuard(output_->lock);
        picture = std::move(output_->picture); // held here no longer, so its buffer can come back
        errorStatus = output_->errorStatus;
        generation = output_->generation;
    }
    if (errorStatus) throw CameraVideoDecoderError::decode(*errorStatus);
    if (generation <= deliveredGeneration_ || !picture) return std::nullopt;
    deliveredGeneration_ = generation;

    CameraDecodedFrame frame;
    frame.pixelBuffer = std::move(picture);
    frame.sequence = packet.sequence;
    frame.timestampNs = packet.timestampNs;
    frame.width = frame.pixelBuffer.width();
    frame.height = frame.pixelBuffer.height();
    if (packet.contentRect && packet.contentRect->fits(frame.width, frame.height)) {
        frame.contentRect = packet.contentRect;
    }
    frame.pixelFormat = platform::pixelFormatCode(frame.pixelBuffer);
    return frame;
}

} // namespace quandrel
