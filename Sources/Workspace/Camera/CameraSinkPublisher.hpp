#pragma once

// Where the frames of an incoming camera go: the interface every output
// implements, and the virtual camera's sink stream, reached over the virtual
// camera's socket and fed one memory-file picture per frame.

#include "Platform/Core/Error.hpp"
#include "Platform/Video/PixelBuffer.hpp"
#include "Workspace/Camera/CameraVideoDecoder.hpp"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace quandrel {

namespace platform {
class VirtualCameraConnection;
}

class CameraFramePublishing {
public:
    virtual ~CameraFramePublishing() = default;
    // Claims the output for one camera operation and stream; throws when it cannot.
    virtual void begin(std::string_view operationID, std::string_view streamID) = 0;
    // True when the frame was taken, false when it was dropped; throws on failure.
    virtual bool publish(const CameraDecodedFrame& frame, std::string_view operationID,
                         std::string_view streamID) = 0;
    // Releases the output if it still belongs to the owner given (both absent: any
    // owner); a stale call is ignored. Never fails.
    virtual void end(const std::optional<std::string>& expectedOperationID,
                     const std::optional<std::string>& expectedStreamID) = 0;
};

// Reads as its case name, a status in parentheses: "queue(11)". Statuses are errno values.
class CameraSinkPublisherError : public Error {
public:
    enum class Case { property, queue, start, sampleBuffer, unavailable, invalidOwner, staleOwner, unsupportedFrame };

    Case kind;
    std::int32_t status = 0;

    static CameraSinkPublisherError property(std::int32_t s) { return {Case::property, s}; }
    static CameraSinkPublisherError queue(std::int32_t s) { return {Case::queue, s}; }
    static CameraSinkPublisherError start(std::int32_t s) { return {Case::start, s}; }
    static CameraSinkPublisherError sampleBuffer(std::int32_t s) { return {Case::sampleBuffer, s}; }
    static CameraSinkPublisherError unavailable() { return {Case::unavailable, 0}; }
    static CameraSinkPublisherError invalidOwner() { return {Case::invalidOwner, 0}; }
    static CameraSinkPublisherError staleOwner() { return {Case::staleOwner, 0}; }
    static CameraSinkPublisherError unsupportedFrame() { return {Case::unsupportedFrame, 0}; }

    bool operator==(const CameraSinkPublisherError& other) const {
        return kind == other.kind && status == other.status;
    }
    std::int64_t diagnosticCode() const noexcept override { return status; }

private:
    CameraSinkPublisherError(Case c, std::int32_t s);
};

class CameraSinkPublisher : public CameraFramePublishing {
public:
    // The virtual camera device's fixed UID.
    static constexpr std::string_view deviceUID = "C631642B-8D9C-4E47-B17A-A27C76AE38E1";

    // `socketFolder`: where the virtual camera's device sockets are.
    explicit CameraSinkPublisher(std::filesystem::path socketFolder = defaultSocketFolder());
    ~CameraSinkPublisher() override;
    CameraSinkPublisher(const CameraSinkPublisher&) = delete;
    CameraSinkPublisher& operator=(const CameraSinkPublisher&) = delete;

    // A publisher when the sink stream is found; none otherwise.
    static std::shared_ptr<CameraSinkPublisher> current(
        const std::filesystem::path& socketFolder = defaultSocketFolder());
    static bool isAvailable(const std::filesystem::path& socketFolder = defaultSocketFolder());

    void begin(std::string_view operationID, std::string_view streamID) override;
    bool publish(const CameraDecodedFrame& frame, std::string_view operationID,
                 std::string_view streamID) override;
    void end(const std::optional<std::string>& expectedOperationID,
             const std::optional<std::string>& expectedStreamID) override;

    static std::filesystem::path defaultSocketFolder();

private:
    struct Owner {
        std::string operationID;
        std::string streamID;
    };
    struct Sink {
        std::unique_ptr<platform::VirtualCameraConnection> connection;
        std::uint32_t streamID = 0;
        std::uint32_t capacity = 0;
    };

    static std::optional<Sink> locateSink(const std::filesystem::path& socketFolder);
    void ensureSinkStartedLocked(const CameraDecodedFrame& frame);
    void stopSinkLocked();

    std::mutex lock_;
    const std::filesystem::path socketFolder_;
    std::optional<Owner> owner_;
    std::optional<Sink> sink_;
    std::uint64_t nextSequence_ = 1;
    std::uint64_t enqueued_ = 0;
    std::uint64_t consumed_ = 0;
    // Pictures the virtual camera may still read: kept (never rewritten) until released.
    std::map<std::uint64_t, platform::PixelBuffer> lent_;
};

} // namespace quandrel
