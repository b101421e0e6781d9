#pragma once

// Stand-ins for the control injector's platform: a backend that records what
// would be posted (or refuses, as an untrusted process) and a fixed display list.

#include "Platform/Capture/CaptureDisplayCache.hpp"
#include "Platform/Input/Input.hpp"

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace quandrel::testing {

struct PostedInput {
    enum class Kind { moved, down, dragged, up, scroll, zoomKey };
    Kind kind = Kind::moved;
    platform::Point point;     // pointer events
    std::int32_t vertical = 0; // scroll
    std::int32_t horizontal = 0;
    std::uint16_t keyCode = 0; // zoom key
    bool operator==(const PostedInput&) const = default;
};

inline PostedInput pointerAt(PostedInput::Kind kind, double x, double y) {
    return {kind, {x, y}, 0, 0, 0};
}

// Runtimes post from their own threads: everything is guarded.
class RecordingInputBackend final : public platform::InputBackend {
public:
    explicit RecordingInputBackend(bool trusted = true) : trusted_(trusted) {}

    bool isTrusted() override {
        std::lock_guard guard(mutex_);
        return trusted_;
    }
    bool requestTrust() override {
        std::lock_guard guard(mutex_);
        ++trustRequests_;
        return trusted_;
    }
    platform::InputTrustAnswer askForTrust(std::optional<platform::Rect> area) override {
        if (requestTrust()) {
            std::lock_guard guard(mutex_);
            return area && !reachesLocked(*area) ? platform::InputTrustAnswer::otherScreenChosen
                                                 : platform::InputTrustAnswer::granted;
        }
        std::lock_guard guard(mutex_);
        return refusedByUser_ ? platform::InputTrustAnswer::refusedByUser : platform::InputTrustAnswer::unavailable;
    }
    bool reaches(const platform::Rect& area) override {
        std::lock_guard guard(mutex_);
        return trusted_ && reachesLocked(area);
    }
    bool postPointer(platform::PointerEventKind kind, platform::Point point) override {
        using K = platform::PointerEventKind;
        const auto recorded = kind == K::moved      ? PostedInput::Kind::moved
                              : kind == K::leftDown ? PostedInput::Kind::down
                              : kind == K::leftUp   ? PostedInput::Kind::up
                                                    : PostedInput::Kind::dragged;
        return record({recorded, point, 0, 0, 0});
    }
    bool postScroll(std::int32_t vertical, std::int32_t horizontal) override {
        return record({PostedInput::Kind::scroll, {}, vertical, horizontal, 0});
    }
    bool postZoomKeyPress(std::uint16_t keyCode) override {
        return record({PostedInput::Kind::zoomKey, {}, 0, 0, keyCode});
    }
    void flush() override {
        std::lock_guard guard(mutex_);
        ++flushes_;
    }
    void release() override {
        std::lock_guard guard(mutex_);
        ++releases_;
    }

    void setTrusted(bool trusted) {
        std::lock_guard guard(mutex_);
        trusted_ = trusted;
    }
    // Untrusted requests are then refused by the user, as in a desktop's own dialog.
    void setRefusedByUser(bool refused) {
        std::lock_guard guard(mutex_);
        refusedByUser_ = refused;
    }
    // Input then lands only there, as on the one screen picked in a desktop's dialog.
    void setReachable(std::optional<platform::Rect> area) {
        std::lock_guard guard(mutex_);
        reachable_ = area;
    }
    void setFailing(bool failing) {
        std::lock_guard guard(mutex_);
        failing_ = failing;
    }
    std::vector<PostedInput> take() {
        std::lock_guard guard(mutex_);
        return std::exchange(posted_, {});
    }
    int trustRequests() {
        std::lock_guard guard(mutex_);
        return trustRequests_;
    }
    int flushes() {
        std::lock_guard guard(mutex_);
        return flushes_;
    }
    // How often the desktop's grant was given back.
    int releases() {
        std::lock_guard guard(mutex_);
        return releases_;
    }

private:
    bool reachesLocked(const platform::Rect& area) const {
        if (!reachable_) {
            return true;
        }
        const auto& r = *reachable_;
        return area.origin.x >= r.origin.x && area.origin.y >= r.origin.y &&
               area.origin.x + area.size.width <= r.origin.x + r.size.width &&
               area.origin.y + area.size.height <= r.origin.y + r.size.height;
    }
    bool record(PostedInput input) {
        std::lock_guard guard(mutex_);
        if (failing_) {
            return false;
        }
        posted_.push_back(input);
        return true;
    }

    std::mutex mutex_;
    bool trusted_ = true;
    bool failing_ = false;
    bool refusedByUser_ = false;
    std::optional<platform::Rect> reachable_;
    int trustRequests_ = 0;
    int flushes_ = 0;
    int releases_ = 0;
    std::vector<PostedInput> posted_;
};

class FixedDisplays final : public platform::CaptureDisplaySource {
public:
    explicit FixedDisplays(std::vector<platform::CaptureDisplay> displays = {})
        : displays_(std::move(displays)) {}
    std::vector<platform::CaptureDisplay> displays() override {
        std::lock_guard guard(mutex_);
        return displays_;
    }
    void set(std::vector<platform::CaptureDisplay> displays) {
        std::lock_guard guard(mutex_);
        displays_ = std::move(displays);
    }

private:
    std::mutex mutex_;
    std::vector<platform::CaptureDisplay> displays_;
};

inline platform::CaptureDisplay displayAt(std::uint32_t id, double x, double y, double width, double height,
                                          bool primary = false) {
    platform::CaptureDisplay display;
    display.displayID = id;
    display.name = "display-" + std::to_string(id);
    display.bounds = {{x, y}, {width, height}};
    display.primary = primary;
    return display;
}

} // namespace quandrel::testing
