#pragma once

// Injects the peer's pointer, touch and pencil input on the shared display: maps
// normalized samples onto the display's rectangle, keeps the one virtual left
// button, refuses replayed samples, releases a held button when the display moves
// or goes, and turns two-finger touch into scrolling or zooming.

#include "Platform/Capture/CaptureDisplayCache.hpp"
#include "Platform/Geometry/Geometry.hpp"
#include "Platform/Input/Input.hpp"
#include "Core/Diagnostics/DiagnosticEventLog.hpp"
#include "Workspace/Features/FeatureWireContracts+Control.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quandrel {

class ControlInjector {
public:
    // None: XTest on $DISPLAY and the display list read at most every 200 ms.
    explicit ControlInjector(std::shared_ptr<platform::InputBackend> backend = nullptr,
                                       std::shared_ptr<platform::CaptureDisplaySource> displays = nullptr);
    ControlInjector(const ControlInjector&) = delete;
    ControlInjector& operator=(const ControlInjector&) = delete;

    // Whether input can be posted (a reachable X server with XTEST), without asking.
    bool isAccessibilityAllowed() const;
    // Asks where the system can; X cannot prompt, so this answers as above.
    bool requestAccessibilityIfNeeded() const;
    // The same for input onto the target display (absent or 0: the main one),
    // telling apart the user's refusal in the desktop's own dialog and input the
    // user granted on other screens only.
    platform::InputTrustAnswer askForInputIfNeeded(std::optional<std::uint32_t> targetDisplayID) const;

    // The main display's identifier; 0 when there is none.
    static std::uint32_t mainDisplayID();
    // The target display (absent or 0: the main one) for diagnostics: identifier,
    // pixel and physical size, bounds ("unavailable" without a rectangle), scale
    // (only with a positive rectangle) and the layout of every screen. Never fails.
    static DiagnosticDetails displayDiagnosticDetails(std::optional<std::uint32_t> targetDisplayID);
    // The target display's bounds; none when it has no positive size or there is no screen.
    static std::optional<platform::Rect> targetFrame(std::optional<std::uint32_t> targetDisplayID);
    static std::optional<platform::Rect> targetFrame(const std::vector<platform::CaptureDisplay>& displays,
                                                     std::optional<std::uint32_t> targetDisplayID);
    // "x=...,y=...,w=...,h=..." with four decimals, or "unavailable".
    static std::string rectDescription(const std::optional<platform::Rect>& rect);

    static constexpr std::string_view accessibilityRequiredText =
        "Accessibility permission is required for Control.";
    static constexpr std::string_view replayedEventText = "Control event is replayed or out of order.";
    static constexpr std::string_view replayedBatchText = "Control batch is empty, replayed or out of order.";
    static constexpr std::string_view displayUnavailableText = "The approved display is unavailable.";
    static constexpr std::string_view displayChangedText =
        "The approved display identity or dimensions changed.";
    static constexpr std::string_view releaseFailedText = "Could not release input before a display move.";
    static constexpr std::string_view unsupportedPhaseText = "Unsupported pointer phase.";
    static constexpr std::string_view pointerEventFailedText = "Could not create a pointer event.";
    static constexpr std::string_view unsupportedContactText = "Mobile Control contact id is unsupported.";

    // A batch as it is injected: only the newest move of each contact and source
    // survives between two other samples, moves in ascending event order.
    struct MobileBatchPlan {
        std::vector<ControlInputSample> samples;
        std::int64_t coalescedMoveSampleCount = 0; // samples in minus samples planned
    };
    static MobileBatchPlan
    planMobileBatchForPointerInjection(const std::vector<ControlInputSample>& samples);

    // Posts the samples on the target display (absent: the main one). Throws
    // WorkspaceWireError.
    void apply(const ControlInputFrame& frame, std::optional<std::uint32_t> targetDisplayID);
    void apply(const ControlInputBatchFrame& frame, std::optional<std::uint32_t> targetDisplayID);
    // Releases a held button, resets pointer, event and gesture state, and gives back
    // the desktop's grant, so that the next control asks again. Never fails.
    void stop();

private:
    enum class MobileTouchGestureMode { undecided, scroll, zoom };
    struct MobileContact {
        std::string source;
        platform::Point point;
    };

    platform::Rect refreshDisplayOrigin(std::optional<std::uint32_t> targetDisplayID);
    void releaseInputForDisplayChange();
    void resetMobileGesture();
    bool applyMobileTouchSample(const ControlInputSample& sample, const platform::Rect& frame);
    void emitMobileTouchGesture();
    std::pair<platform::Point, double> mobileTouchGeometry() const;
    void post(platform::PointerEventKind kind, platform::Point point);

    std::shared_ptr<platform::InputBackend> backend_;
    std::shared_ptr<platform::CaptureDisplaySource> displays_;

    std::mutex lock_;
    bool pressed_ = false;
    std::uint64_t lastEventID_ = 0;
    std::optional<platform::Point> lastPoint_;
    std::optional<platform::Rect> lastTargetFrame_;
    std::optional<std::uint32_t> lastTargetDisplayID_;
    std::map<std::uint32_t, MobileContact> mobileContacts_;
    MobileTouchGestureMode mobileGestureMode_ = MobileTouchGestureMode::undecided;
    std::optional<platform::Point> mobileGestureStartCenter_;
    std::optional<double> mobileGestureStartDistance_;
    std::optional<platform::Point> mobileGestureLastCenter_;
    std::optional<double> mobileGestureLastDistance_;
    bool mobileGestureWasActive_ = false;
    std::optional<std::uint32_t> mobilePointerContactID_;
    platform::Point mobileScrollRemainder_;
    double mobileZoomRemainder_ = 0;
};

} // namespace quandrel
