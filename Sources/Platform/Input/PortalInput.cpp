#include "Platform/Capture/DesktopPortal.hpp"
#include "Platform/Input/Input.hpp"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <string_view>

namespace quandrel::platform {
namespace {

constexpr std::int32_t evdevLeftButton = 0x110;
constexpr std::int32_t portalKeysymEqual = 0x003d;
constexpr std::int32_t portalKeysymMinus = 0x002d;
constexpr std::int32_t portalKeysymControlLeft = 0xffe3;

class PortalInputBackend final : public InputBackend {
public:
    bool isTrusted() override {
        std::lock_guard lock(mutex_);
        return session_ && session_->isOpen() && session_->allowsPointer();
    }

    bool requestTrust() override { return askForTrust() == InputTrustAnswer::granted; }

    InputTrustAnswer askForTrust() override {
        std::lock_guard lock(mutex_);
        if (session_ && session_->isOpen() && session_->allowsPointer()) {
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
        return session_->allowsPointer() ? InputTrustAnswer::granted : InputTrustAnswer::refusedByUser;
    }

    bool postPointer(PointerEventKind kind, Point point) override {
        std::lock_guard lock(mutex_);
        if (!session_) {
            return false;
        }
        const PortalStream* target = nullptr;
        for (const PortalStream& stream : session_->streams()) {
            const Rect& b = stream.bounds;
            if (point.x >= b.origin.x && point.y >= b.origin.y && point.x < b.origin.x + b.size.width &&
                point.y < b.origin.y + b.size.height) {
                target = &stream;
                break;
            }
        }
        if (target == nullptr) {
            target = &session_->streams().front();
        }
        const Rect& b = target->bounds;
        const double x = std::clamp(point.x - b.origin.x, 0.0, std::max(0.0, b.size.width - 1));
        const double y = std::clamp(point.y - b.origin.y, 0.0, std::max(0.0, b.size.height - 1));
        if (!session_->pointerMotionAbsolute(target->node, x, y)) {
            return false;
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
    std::mutex mutex_;
    std::unique_ptr<DesktopPortalSession> session_;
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
