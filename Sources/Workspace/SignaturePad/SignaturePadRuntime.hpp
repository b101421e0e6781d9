#pragma once

// The signing region's own H.264 stream to the tablet, and the injection of the
// tablet's strokes as left-button pointer events for the application that was
// frontmost when signing started.

#include "Platform/Core/Error.hpp"
#include "Platform/Geometry/Geometry.hpp"
#include "Platform/Input/Input.hpp"
#include "Platform/DesktopWindows/DesktopWindows.hpp"
#include "Core/Display/VirtualDisplayStreamHost.hpp"
#include "Core/SignaturePad/SignaturePadProtocol.hpp"
#include "Workspace/SignaturePad/SignaturePadRegion.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quandrel {

// Streams only the signing region, through a display host of its own (apart
// from the one of screen sharing).
class SignaturePadRuntime {
public:
    explicit SignaturePadRuntime(const std::map<std::string, std::string>& environment);
    virtual ~SignaturePadRuntime() = default;
    SignaturePadRuntime(const SignaturePadRuntime&) = delete;
    SignaturePadRuntime& operator=(const SignaturePadRuntime&) = delete;

    static constexpr std::string_view displayName = "Signature Pad Region";

    // Starts the region stream on `advertisedHost` (this machine's IPv4 address on
    // the workspace connection) with the client admitted in advance; only a
    // connection from `receiverAddress` (the client's IPv4 address there) is
    // served. Blocks until the listener is up (at most 10 s). Host and capture
    // region errors pass unchanged and leave nothing running. Virtual so that
    // tests can stand in for the stream.
    virtual VirtualDisplayStreamHostStartResult
    start(const std::string& sessionID, const std::string& hostDeviceID, const std::string& clientDeviceID,
          const std::string& requestID, const std::string& advertisedHost,
          const SignaturePadRegion& region, std::int64_t targetFPS,
          const std::string& receiverAddress);
    // Stops the started stream (reason "user_stop") and forgets it; with none it
    // shuts the host down. Throws when the host cannot release it, and then keeps
    // it so that a later stop tries again; throws
    // DisplayStreamOperationOwnerError::operationMismatch when the host serves
    // another operation. Virtual so that tests can make the release fail.
    virtual void stop();
    // The phase of the host's operation.
    virtual DisplayStreamOperationPhase previewPhase() const;
    // The display of the started stream; none while none runs.
    std::optional<std::uint32_t> currentDisplayID() const;
    std::optional<VirtualDisplayStreamHostTelemetry> telemetry() const;

    // The display configuration and capture region a start hands the host.
    static VirtualDisplayConfiguration displayConfiguration(const SignaturePadRegion& region,
                                                               std::int64_t targetFPS);
    static DisplayCaptureRegion captureRegion(const SignaturePadRegion& region);

private:
    std::unique_ptr<VirtualDisplayStreamHost> host_;
    mutable std::mutex lock_;
    std::optional<VirtualDisplayStreamHostStartResult> current_;
};

// The pointer left the last injected point during a draft replay: someone moved it.
class SignaturePadPointerInterference : public Error {
public:
    enum class Case { cursorMoved };

    Case kind = Case::cursorMoved;

    static SignaturePadPointerInterference cursorMoved();

    bool operator==(const SignaturePadPointerInterference& other) const { return kind == other.kind; }

private:
    explicit SignaturePadPointerInterference(Case kind);
};

// Turns pen samples into left-button pointer events inside the signing region.
// One batch at a time: a stop waits for the running batch.
class SignaturePadInputInjector {
public:
    // None: XTest, the window manager's active window and the server's pointer,
    // all on $DISPLAY.
    explicit SignaturePadInputInjector(
        std::shared_ptr<platform::InputBackend> backend = nullptr,
        std::shared_ptr<platform::WindowSystem> windows = nullptr,
        std::function<std::optional<platform::Point>()> pointerLocation = nullptr);
    SignaturePadInputInjector(const SignaturePadInputInjector&) = delete;
    SignaturePadInputInjector& operator=(const SignaturePadInputInjector&) = delete;

    static constexpr std::string_view accessibilityRequiredText =
        "Accessibility permission is required for Signature Pad input.";
    static constexpr std::string_view targetChangedPrefix =
        "The active target application changed; Signature Pad input was stopped (expected PID ";
    static constexpr std::string_view outOfOrderText = "Signature Pad input sequence is out of order.";
    static constexpr std::string_view alreadyDownText = "Signature Pad pointer is already down.";
    static constexpr std::string_view moveBeforeDownText = "Signature Pad move arrived before down.";
    static constexpr std::string_view upBeforeDownText = "Signature Pad up arrived before down.";
    static constexpr std::string_view unsupportedEventText = "Unsupported Signature Pad event type.";
    static constexpr std::string_view eventFailedText = "Could not create Signature Pad pointer event.";

    // A draft replay posts at most one sample per this interval.
    static constexpr std::chrono::milliseconds draftSampleInterval{4};
    // Points the pointer may drift from the last injected point during a replay.
    static constexpr double interferenceDistance = 4.0;

    // Whether events can be posted (a reachable X server with XTEST).
    bool isAccessibilityAllowed() const;
    // Asks for the right where the desktop asks (a Wayland desktop's dialog); true once granted.
    bool requestAccessibilityIfNeeded() const;
    // The application of the active window; none when there is none.
    std::optional<platform::FrontmostApplication> frontmostApplication() const;

    // Posts the samples, mapped into `region` (global points), and returns the
    // sequence of the last one applied. `expectedProcessIdentifier` must be the
    // frontmost process (none: any); a "draft" `deliveryMode` replays at most one
    // sample per 4 ms and stops when the pointer was moved. Throws
    // WorkspaceWireError or SignaturePadPointerInterference; samples
    // before the failing one stay applied.
    std::uint64_t apply(const std::vector<SignaturePadInputSample>& samples, const platform::Rect& region,
                        std::optional<std::int32_t> expectedProcessIdentifier,
                        const std::optional<std::string>& deliveryMode);
    // Releases a pressed pen at the last point and resets the sequence. Never fails.
    void stop();

private:
    friend struct SignaturePadInjectorTestAccess; // tests count the replay's pauses

    bool post(platform::PointerEventKind kind, platform::Point point);

    std::shared_ptr<platform::InputBackend> backend_;
    std::shared_ptr<platform::WindowSystem> windows_;
    std::function<std::optional<platform::Point>()> pointerLocation_;
    std::function<void(std::chrono::milliseconds)> pause_;

    std::mutex lock_;
    std::uint64_t lastSequence_ = 0;
    bool pressed_ = false;
    std::optional<platform::Point> lastPoint_;
};

} // namespace quandrel
