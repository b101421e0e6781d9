#pragma once

// Where the frames of an incoming camera go: the interface every output
// implements, and the virtual camera's sink stream. Until the virtual camera
// exists no sink stream is ever found.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quandrel {

// One decoded camera picture.
struct MacUnifiedCameraDecodedFrame {
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::uint64_t generation = 0;

    bool operator==(const MacUnifiedCameraDecodedFrame&) const = default;
};

class MacUnifiedCameraFramePublishing {
public:
    virtual ~MacUnifiedCameraFramePublishing() = default;
    // Claims the output for one camera operation and stream; throws when it cannot.
    virtual void begin(std::string_view operationID, std::string_view streamID) = 0;
    // True when the frame was taken, false when it was dropped; throws on failure.
    virtual bool publish(const MacUnifiedCameraDecodedFrame& frame, std::string_view operationID,
                         std::string_view streamID) = 0;
    // Releases the output if it still belongs to the owner given (both absent: any
    // owner); a stale call is ignored. Never fails.
    virtual void end(const std::optional<std::string>& expectedOperationID,
                     const std::optional<std::string>& expectedStreamID) = 0;
};

class MacUnifiedCameraSinkPublisher : public MacUnifiedCameraFramePublishing {
public:
    // The virtual camera's sink publisher when its device and stream are found; none otherwise.
    static std::shared_ptr<MacUnifiedCameraSinkPublisher> current();
};

} // namespace quandrel
