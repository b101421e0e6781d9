#pragma once

// Marking the part of the screen the tablet shows and signs into: an overlay on
// every target monitor, a drag on one of them, and the rectangle reported in
// root coordinates with the monitor's id and the process owning the frontmost
// ordinary window under its centre; or a cancel. The application's own windows
// step aside meanwhile. The overlay panels and the windows are a port (Qt draws
// them; tests record them); coordinates are root-window pixels, y downwards.

#include "Platform/Geometry/Geometry.hpp"
#include "Platform/DesktopWindows/DesktopWindows.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quandrel {

struct SignaturePadRegionSelection {
    platform::Rect rect;      // root coordinates, at least 24 x 24
    std::uint32_t displayID = 0; // the monitor's name atom, never 0
    std::optional<std::int32_t> targetProcessIdentifier;

    bool operator==(const SignaturePadRegionSelection&) const = default;
};

// A target screen: a RandR monitor.
struct SignaturePadSelectorScreen {
    std::optional<std::uint32_t> displayID; // none: the screen gets no panel
    platform::Rect frame;                   // root coordinates

    bool operator==(const SignaturePadSelectorScreen&) const = default;
};

// One panel's drag, in the panel's own coordinates (origin at its top-left).
class SignaturePadRegionSelectorView {
public:
    static constexpr double minimumSide = 24;
    static constexpr double instructionOffset = 64; // the instruction's bottom, below the top
    static constexpr double labelGap = 8;           // the label's bottom above the selection, and its inset

    SignaturePadRegionSelectorView(std::function<void()> onCancel,
                                      std::function<void(const platform::Rect&)> onSelection)
        : onCancel_(std::move(onCancel)), onSelection_(std::move(onSelection)) {}

    void press(platform::Point point);
    void drag(platform::Point point);
    void release();
    void cancel();

    const std::optional<platform::Point>& anchor() const { return anchor_; }
    const std::optional<platform::Rect>& selection() const { return selection_; }

    // Where the texts go for a view of `bounds` size and text of `textSize`: the
    // instruction without a selection, the label with one.
    static platform::Rect instructionRect(platform::Size bounds, platform::Size textSize);
    static platform::Rect labelRect(const platform::Rect& selection, platform::Size textSize);

private:
    std::function<void()> onCancel_;
    std::function<void(const platform::Rect&)> onSelection_;
    std::optional<platform::Point> anchor_;
    std::optional<platform::Rect> selection_;
};

// The windows and panels; main thread only.
class SignaturePadRegionSelectorPort {
public:
    using WindowID = std::uintptr_t;
    struct OwnWindow {
        WindowID id = 0;
        std::string title;
    };

    virtual ~SignaturePadRegionSelectorPort() = default;
    // The application's visible windows (the panels left out), in its window order.
    virtual std::vector<OwnWindow> visibleApplicationWindows() = 0;
    virtual void hideWindow(WindowID window) = 0;
    virtual void showWindow(WindowID window) = 0;
    virtual void activateWindow(WindowID window) = 0;
    // A full-screen panel on the screen over `view`; false when none could be made.
    virtual bool makePanel(const SignaturePadSelectorScreen& screen,
                           std::shared_ptr<SignaturePadRegionSelectorView> view) = 0;
    // Shows the panels made since the last removal, the last one active.
    virtual void showPanels() = 0;
    virtual void removePanels() = 0;
    virtual std::optional<std::vector<platform::WindowListEntry>> onScreenWindows() = 0;
    virtual std::int32_t ownProcessIdentifier() = 0;
};

class SignaturePadRegionSelector {
public:
    // The window restoring activates first, among those it brings back.
    static constexpr const char* mainWindowTitle = "Zorvalis";

    explicit SignaturePadRegionSelector(std::shared_ptr<SignaturePadRegionSelectorPort> port)
        : port_(std::move(port)) {}
    ~SignaturePadRegionSelector() { dismiss(); }
    SignaturePadRegionSelector(const SignaturePadRegionSelector&) = delete;
    SignaturePadRegionSelector& operator=(const SignaturePadRegionSelector&) = delete;

    // Shows the overlay and returns; later exactly one callback runs, once. With
    // no panel made, `onCancel` runs before this returns. A later `present` or
    // `dismiss` drops a pending selection without calling either.
    void present(const std::vector<SignaturePadSelectorScreen>& targetScreens, std::function<void()> onCancel,
                 std::function<void(const SignaturePadRegionSelection&)> onSelection);
    void dismiss();
    bool isPresented() const { return panelCount_ > 0; }

    // The frontmost ordinary window of another process that contains the centre.
    static std::optional<std::int32_t>
    processIdentifier(const platform::Rect& rect, const std::optional<std::vector<platform::WindowListEntry>>& windows,
                      std::int32_t ownProcessIdentifier);

private:
    void hideApplicationWindows();
    void restoreApplicationWindows();
    void report(const SignaturePadSelectorScreen& screen, const platform::Rect& viewRect);

    std::shared_ptr<SignaturePadRegionSelectorPort> port_;
    std::vector<SignaturePadRegionSelectorPort::OwnWindow> hiddenApplicationWindows_;
    std::size_t panelCount_ = 0;
    std::uint64_t session_ = 0; // callbacks of an overlay that was replaced do nothing
    std::function<void()> onCancel_;
    std::function<void(const SignaturePadRegionSelection&)> onSelection_;
};

} // namespace quandrel
