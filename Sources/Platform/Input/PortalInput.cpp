#include "Platform/Capture/DesktopPortal.hpp"
#include "Platform/Input/Input.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>
#include <string_view>
#include <thread>

namespace quandrel::platform {
namespace {

constexpr std::int32_t evdevLeftButton = 0x110;
constexpr std::int32_t portalKeysymEqual = 0x003d;
constexpr std::int32_t portalKeysymMinus = 0x002d;
constexpr std::int32_t portalKeysymControlLeft = 0xffe3;
constexpr std::chrono::milliseconds firstPointSettle{40};

// A stream's monitor holds the point; its right and bottom edges count as inside,
// as the peer's normalized 1.0 lands there.
bool holds(const Rect& b, Point point, bool closed) {
    const double right = b.origin.x + b.size.width;
    const double bottom = b.origin.y + b.size.height;
    return point.x >= b.origin.x && point.y >= b.origin.y &&
           (closed ? point.x <= right && point.y <= bottom : point.x < right && point.y < bottom);
}

// Whether the stream's monitor covers the whole area (half a pixel of rounding allowed).
bool covers(const Rect& b, const Rect& area) {
    constexpr double slack = 0.5;
    return area.origin.x >= b.origin.x - slack && area.origin.y >= b.origin.y - slack &&
           area.origin.x + area.size.width <= b.origin.x + b.size.width + slack &&
           area.origin.y + area.size.height <= b.origin.y + b.size.height + slack;
}

class PortalInputBackend final : public InputBackend {
public:
    bool isTrusted() override {
        std::lock_guard lock(mutex_);
        return grantedLocked();
    }

    bool requestTrust() override { return askForTrust(std::nullopt) == InputTrustAnswer::granted; }

    bool reaches(const Rect& area) override {
        std::lock_guard lock(mutex_);
        return grantedLocked() && coversLocked(area);
    }

    InputTrustAnswer askForTrust(std::optional<Rect> area) override {
        std::lock_guard lock(mutex_);
        if (grantedLocked() && (!area || coversLocked(*area))) {
            return InputTrustAnswer::granted;
        }
        session_.reset();
        try {
            DesktopPortalSession::Options options;
            options.kind = DesktopPortalSession::Kind::remoteDesktop;
            options.cursor = DesktopPortalSession::CursorMode::metadata;
            session_ = DesktopPortalSession::start(options);
        } catch (const CaptureError& error) {
            // Cancel in the dialog, or the pointer left unticked there, is the user's answer.
            return error.kind == CaptureError::Case::permissionDenied &&
                           std::string_view(error.what()).find("refused in the desktop's dialog") !=
                               std::string_view::npos
                       ? InputTrustAnswer::refusedByUser
                       : InputTrustAnswer::unavailable;
        }
        if (!session_->allowsPointer()) {
            return InputTrustAnswer::refusedByUser;
        }
        if (area && !coversLocked(*area)) {
            // Input would land on another screen than the one it is meant for.
            session_.reset();
            return InputTrustAnswer::otherScreenChosen;
        }
        // The desktop makes its pointer device when the session's first event comes
        // and loses that event: a motion by nothing makes it now, before any click.
        (void)session_->pointerMotion(0, 0);
        settled_ = false;
        return InputTrustAnswer::granted;
    }

    void release() override {
        std::lock_guard lock(mutex_);
        session_.reset();
    }

    bool postPointer(PointerEventKind kind, Point point) override {
        std::lock_guard lock(mutex_);
        if (!session_) {
            return false;
        }
        const PortalStream* target = nullptr;
        for (const bool closed : {false, true}) {
            for (const PortalStream& stream : session_->streams()) {
                if (target == nullptr && holds(stream.bounds, point, closed)) {
                    target = &stream;
                }
            }
        }
        if (target == nullptr) {
            return false; // on no monitor the user picked: it would land elsewhere
        }
        const Rect& b = target->bounds;
        const double x = std::clamp(point.x - b.origin.x, 0.0, std::max(0.0, b.size.width - 1));
        const double y = std::clamp(point.y - b.origin.y, 0.0, std::max(0.0, b.size.height - 1));
        if (!session_->pointerMotionAbsolute(target->node, x, y)) {
            return false;
        }
        if (!settled_) {
            // The session's first placed point: the desktop takes a moment to put its
            // pointer there, and a press sent at once would go where it was.
            settled_ = true;
            std::this_thread::sleep_for(firstPointSettle);
            if (!session_->pointerMotionAbsolute(target->node, x, y)) {
                return false;
            }
        }
        switch (kind) {
        case PointerEventKind::moved:
        case PointerEventKind::leftDragged:
            return true;
        case PointerEventKind::leftDown:
            return session_->pointerButton(evdevLeftButton, true);
        case PointerEventKind::leftUp:
            return session_->pointerButton(evdevLeftButton, false);
        }
        return false;
    }

    bool postScroll(std::int32_t vertical, std::int32_t horizontal) override {
        std::lock_guard lock(mutex_);
        if (!session_) {
            return false;
        }
        // Positive values move the content as fingers moving down or right do: the
        // wheel turned up or left, which the portal counts negative.
        return session_->pointerAxis(-double(horizontal), -double(vertical));
    }

    bool postZoomKeyPress(std::uint16_t virtualKeyCode) override {
        std::lock_guard lock(mutex_);
        if (!session_ || (virtualKeyCode != zoomInVirtualKeyCode && virtualKeyCode != zoomOutVirtualKeyCode)) {
            return false;
        }
        const std::int32_t key = virtualKeyCode == zoomInVirtualKeyCode ? portalKeysymEqual : portalKeysymMinus;
        const bool ok = session_->keyboardKeysym(portalKeysymControlLeft, true) && session_->keyboardKeysym(key, true) &&
                        session_->keyboardKeysym(key, false);
        // The modifier goes up whatever happened to the key.
        const bool released = session_->keyboardKeysym(portalKeysymControlLeft, false);
        return ok && released;
    }

    void flush() override {} // each event is its own call

private:
    bool grantedLocked() { return session_ && session_->isOpen() && session_->allowsPointer(); }
    bool coversLocked(const Rect& area) {
        const auto& streams = session_->streams();
        return std::any_of(streams.begin(), streams.end(),
                           [&](const PortalStream& stream) { return covers(stream.bounds, area); });
    }

    std::mutex mutex_;
    std::unique_ptr<DesktopPortalSession> session_;
    bool settled_ = true; // false until the session's first point was placed
};

} // namespace

std::shared_ptr<InputBackend> makePortalInputBackend() { return std::make_shared<PortalInputBackend>(); }

std::shared_ptr<InputBackend> makeDesktopInputBackend() {
    return isWaylandSession() ? makePortalInputBackend() : makeXTestInputBackend();
}

bool desktopAsksBeforeInput() { return isWaylandSession(); }

bool desktopInputAvailable() {
    if (isWaylandSession()) {
        return desktopPortalVersion("RemoteDesktop").has_value();
    }
    return makeXTestInputBackend()->isTrusted();
}

} // namespace quandrel::platform
