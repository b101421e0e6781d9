#pragma once

// The window that shows a peer's camera or screen on this computer in place of
// the virtual camera: a camera frame output the workspace service feeds, which
// reports its first shown frame and the user's stop back to whoever made it.
// The drawing lives with the application's views; this is the part the model
// and the service hold.

#include "Workspace/Camera/CameraSinkPublisher.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quandrel {

class DeviceCastingWindow : public CameraFramePublishing {
public:
    // Called with the operation and stream that own the window, on the main
    // thread and never under the window's lock.
    using Handler = std::function<void(const std::string& operationID, const std::string& streamID)>;

    struct Configuration {
        std::string peer;          // first line of the controls and start of the title
        bool tablet = false;       // the source is a tablet
        bool phone = false;        // the source is a phone
        bool apple = false;        // the source runs an Apple platform
        bool screenSource = false; // the peer's screen, not its camera
        Handler onStop;            // the user stopped sharing or closed the window
        Handler onPresented;       // the first frame of an owner is on screen

        // The device kind from the peer's platform word and capability words: a
        // tablet or a phone only when exactly one of the two source words is there.
        static Configuration make(std::string peer, std::string_view platformWord,
                                  const std::vector<std::string>& capabilities, bool screenSource,
                                  Handler onStop, Handler onPresented);
    };

    static constexpr std::string_view tabletSourceCapability = "camera.source.tablet.v1";
    static constexpr std::string_view phoneSourceCapability = "camera.source.phone.v1";

    explicit DeviceCastingWindow(Configuration configuration) : configuration_(std::move(configuration)) {}

    const Configuration& configuration() const { return configuration_; }
    const std::string& peer() const { return configuration_.peer; }
    bool tablet() const { return configuration_.tablet; }
    bool phone() const { return configuration_.phone; }
    bool apple() const { return configuration_.apple; }
    bool screenSource() const { return configuration_.screenSource; }
    const Handler& onStop() const { return configuration_.onStop; }
    const Handler& onPresented() const { return configuration_.onPresented; }

    // begin, publish and end (CameraFramePublishing) come from the
    // camera receiver's queue; the two below from the main thread.

    // Marks the window: the picture still arrives but control, files and the
    // clipboard stopped with the connection.
    virtual void setControlInterrupted() = 0;
    // Brings a window that shows an owner's frame back to the front as the key
    // window; true only when it is then visible and key.
    virtual bool showAgain() = 0;

private:
    Configuration configuration_;
};

using DeviceCastingWindowFactory = std::function<std::shared_ptr<DeviceCastingWindow>(
    DeviceCastingWindow::Configuration configuration)>;

// The casting window where no view can draw one (no display, no interface): it
// takes no stream, so the service reports the camera as failed instead of
// feeding frames nowhere.
class UnavailableCastingWindow final : public DeviceCastingWindow {
public:
    using DeviceCastingWindow::DeviceCastingWindow;

    void begin(std::string_view operationID, std::string_view streamID) override;
    bool publish(const CameraDecodedFrame& frame, std::string_view operationID,
                 std::string_view streamID) override;
    void end(const std::optional<std::string>& expectedOperationID,
             const std::optional<std::string>& expectedStreamID) override;
    void setControlInterrupted() override {}
    bool showAgain() override { return false; }
};

} // namespace quandrel
