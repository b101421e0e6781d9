#pragma once

// The casting window's behaviour without its drawing: who owns it, the newest
// frame waiting for the main executor, the generation that makes a drain or a
// teardown overtaken by `begin` or `end` do nothing, the menu and the user's
// stop. The window itself is a port (Qt draws it; tests record it).

#include "Platform/Dispatch/SerialExecutor.hpp"
#include "Platform/Video/PixelBuffer.hpp"
#include "App/Presentation/Kit/CastingDeviceFrame.hpp"
#include "App/Presentation/Kit/DeviceCastingWindow.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace quandrel {

// What the window is made with.
struct CastingSurfaceSpec {
    std::string title;       // "<peer> — Device casting"
    bool decoration = false; // the drawn camera of a phone or tablet
    bool notch = false;
    bool tablet = false;
    CastingSize contentSize{440, 650};
    CastingSize minimumSize = CastingDeviceFrame::windowMinimumSize;

    bool operator==(const CastingSurfaceSpec&) const = default;
};

// The window; main thread only. Calls back into the core for the user's actions.
class CastingSurfaceWindow {
public:
    virtual ~CastingSurfaceWindow() = default;
    // A BGRA picture of the frame size; it stays valid while the surface keeps it.
    virtual void setImage(const platform::PixelBuffer& bgra) = 0;
    virtual void clearImage() = 0;
    virtual void applyBezelLook(const CastingBezelLook& look) = 0;
    virtual CastingWindowFacts facts() const = 0;
    // The usable area of the window's screen (root coordinates).
    virtual CastingRect visibleArea() const = 0;
    virtual void setFrame(const CastingRect& frame) = 0;
    virtual void center() = 0;
    // Shows the window without taking the keyboard.
    virtual void orderFront() = 0;
    // Restores, raises and asks for activation; whether it is then shown and not minimised.
    virtual bool showAgain() = 0;
    virtual bool pinned() const = 0;
    virtual void setPinned(bool pinned) = 0;
    virtual void toggleFullscreen() = 0;
    virtual void minimize() = 0;
    // Closes an open controls menu without a choice.
    virtual void cancelMenu() = 0;
    virtual void close() = 0;
};

enum class CastingMenuAction { none, togglePin, toggleFullscreen, minimize, stop };

struct CastingMenuItem {
    bool separator = false;
    std::string title;
    bool enabled = false;
    std::string tooltip;
    CastingMenuAction action = CastingMenuAction::none;

    bool operator==(const CastingMenuItem&) const = default;
};

class DeviceCastingWindowCore final : public DeviceCastingWindow,
                                         public std::enable_shared_from_this<DeviceCastingWindowCore> {
public:
    using SurfaceFactory = std::function<std::unique_ptr<CastingSurfaceWindow>(
        const CastingSurfaceSpec& spec, std::weak_ptr<DeviceCastingWindowCore> core)>;

    // `mainExecutor` runs the drains and teardowns (the GUI thread in the app).
    static std::shared_ptr<DeviceCastingWindowCore> make(Configuration configuration,
                                                            std::shared_ptr<platform::SerialExecutor> mainExecutor,
                                                            SurfaceFactory makeSurface);
    ~DeviceCastingWindowCore() override;

    // Any thread.
    void begin(std::string_view operationID, std::string_view streamID) override;
    bool publish(const CameraDecodedFrame& frame, std::string_view operationID,
                 std::string_view streamID) override;
    void end(const std::optional<std::string>& expectedOperationID,
             const std::optional<std::string>& expectedStreamID) override;

    // Main thread.
    void setControlInterrupted() override;
    bool showAgain() override;
    std::vector<CastingMenuItem> controlsMenu() const;
    void perform(CastingMenuAction action);
    void togglePin();
    void toggleFullscreen();
    void minimizeWindow();
    void stopSharing();
    // The user's close: ends the operation; the window goes with the teardown.
    bool windowShouldClose();
    CastingSize windowWillResize(const CastingSize& proposed);
    void windowWillEnterFullScreen();
    void windowDidExitFullScreen();
    void windowDidFailToEnterFullScreen() { windowDidExitFullScreen(); }

    // The device kind shown in the menu: "iPad", "Android tablet", "iPhone", ...
    std::string deviceKind() const;
    std::string title() const;
    const CastingFrameState& frameState() const { return state_; }
    bool hasWindow() const { return surface_ != nullptr; }
    CastingSurfaceWindow* surface() const { return surface_.get(); }

    // The picture a frame shows: BGRA, cropped to a content rectangle that fits
    // (top-left origin); none for a picture of a size no stream may carry or one
    // that cannot be converted. `geometry` tells whether the rectangle was used.
    // From `pictures` when given (a stream's pictures reuse their memory).
    static std::optional<platform::PixelBuffer> image(const CameraDecodedFrame& frame, bool& geometry,
                                                      platform::PixelBufferPool* pictures = nullptr);

private:
    struct Owner {
        std::string operationID;
        std::string streamID;
        bool operator==(const Owner&) const = default;
    };

    DeviceCastingWindowCore(Configuration configuration, std::shared_ptr<platform::SerialExecutor> mainExecutor,
                               SurfaceFactory makeSurface);
    void drain(std::uint64_t generation);
    void teardown(std::uint64_t generation);
    void createWindow();
    void applyLook();
    void fitWindow();
    std::optional<Owner> currentOwner() const;

    const std::shared_ptr<platform::SerialExecutor> main_;
    const SurfaceFactory makeSurface_;

    mutable std::mutex lock_;
    std::optional<Owner> owner_;
    std::optional<CameraDecodedFrame> pending_;
    bool scheduled_ = false;
    bool presented_ = false;
    std::uint64_t generation_ = 0;

    // Main thread only.
    platform::PixelBufferPool pictures_{platform::PixelFormat::bgra, platform::PixelStorage::heap, 2};
    CastingFrameState state_;
    std::unique_ptr<CastingSurfaceWindow> surface_;
    std::optional<std::string> liveStatus_;
    std::optional<std::string> liveStatusTooltip_;
    bool internallyClosing_ = false;
};

} // namespace quandrel
