#include "Workspace/Input/ControlInjector.hpp"

#include "Platform/Text/Text.hpp"
#include "Workspace/Workspace/WorkspaceWireContracts.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace quandrel {

namespace {

using platform::Point;
using platform::PointerEventKind;
using platform::Rect;
using WireError = WorkspaceWireError;

constexpr double gestureDecisionThreshold = 4.0; // points of pan or spread
constexpr double panWeight = 1.15;
constexpr double scrollFactor = 0.85;
constexpr double scrollLimit = 24.0;
constexpr double zoomFactor = 0.1;
constexpr double zoomLimit = 2.0;

[[noreturn]] void malformed(std::string_view text) {
    throw WireError::malformed(std::string(text));
}
[[noreturn]] void stale(std::string_view text) {
    throw WireError::stale(std::string(text));
}

Point mapped(const Rect& frame, double x, double y) {
    return {frame.origin.x + frame.size.width * x, frame.origin.y + frame.size.height * y};
}

std::vector<platform::CaptureDisplay> currentDisplays() {
    try {
        return platform::listCaptureDisplays();
    } catch (const std::exception&) {
        return {};
    }
}

} // namespace

ControlInjector::ControlInjector(std::shared_ptr<platform::InputBackend> backend,
                                                     std::shared_ptr<platform::CaptureDisplaySource> displays)
    : backend_(backend ? std::move(backend) : platform::makeDesktopInputBackend()),
      displays_(displays ? std::move(displays) : std::make_shared<platform::CachedCaptureDisplays>()) {}

bool ControlInjector::isAccessibilityAllowed() const {
    return backend_->isTrusted();
}

bool ControlInjector::requestAccessibilityIfNeeded() const {
    return backend_->isTrusted() || backend_->requestTrust();
}

platform::InputTrustAnswer
ControlInjector::askForInputIfNeeded(std::optional<std::uint32_t> targetDisplayID) const {
    const auto frame = targetFrame(displays_->displays(), targetDisplayID);
    if (backend_->isTrusted() && (!frame || backend_->reaches(*frame))) {
        return platform::InputTrustAnswer::granted;
    }
    return backend_->askForTrust(frame);
}

// ---------------------------------------------------------------------------
// Displays

std::uint32_t ControlInjector::mainDisplayID() {
    const auto main = platform::mainCaptureDisplay(currentDisplays());
    return main ? main->displayID : 0;
}

std::optional<Rect> ControlInjector::targetFrame(std::optional<std::uint32_t> targetDisplayID) {
    return targetFrame(currentDisplays(), targetDisplayID);
}

std::optional<Rect>
ControlInjector::targetFrame(const std::vector<platform::CaptureDisplay>& displays,
                                       std::optional<std::uint32_t> targetDisplayID) {
    const auto positive = [](const Rect& rect) -> std::optional<Rect> {
        if (rect.size.width > 0 && rect.size.height > 0) {
            return rect;
        }
        return std::nullopt;
    };
    if (targetDisplayID.value_or(0) != 0) {
        for (const auto& display : displays) {
            if (display.displayID == *targetDisplayID) {
                return positive(display.bounds);
            }
        }
        return std::nullopt;
    }
    if (const auto main = platform::mainCaptureDisplay(displays)) {
        return positive(main->bounds);
    }
    return std::nullopt;
}

std::string ControlInjector::rectDescription(const std::optional<Rect>& rect) {
    if (!rect) {
        return "unavailable";
    }
    return "x=" + platform::fixedDecimal(rect->origin.x, 4) +
           ",y=" + platform::fixedDecimal(rect->origin.y, 4) +
           ",w=" + platform::fixedDecimal(rect->size.width, 4) +
           ",h=" + platform::fixedDecimal(rect->size.height, 4);
}

DiagnosticDetails
ControlInjector::displayDiagnosticDetails(std::optional<std::uint32_t> targetDisplayID) {
    const auto displays = currentDisplays();
    std::uint32_t id = 0;
    if (targetDisplayID) {
        id = *targetDisplayID;
    } else if (const auto main = platform::mainCaptureDisplay(displays)) {
        id = main->displayID;
    }
    double pixelWidth = 0;
    double pixelHeight = 0;
    double physicalWidth = 0;
    double physicalHeight = 0;
    if (id != 0) {
        for (const auto& display : displays) {
            if (display.displayID == id) {
                // Root-window pixels are the points here: one pixel a point.
                pixelWidth = display.bounds.size.width;
                pixelHeight = display.bounds.size.height;
                physicalWidth = display.widthMillimeters;
                physicalHeight = display.heightMillimeters;
            }
        }
    }
    const auto frame = targetFrame(displays, targetDisplayID);
    DiagnosticDetails details{
        {"target_display_id", std::to_string(id)},
        {"target_display_pixel_width", std::to_string(static_cast<std::int64_t>(pixelWidth))},
        {"target_display_pixel_height", std::to_string(static_cast<std::int64_t>(pixelHeight))},
        {"target_display_physical_width_mm", platform::fixedDecimal(physicalWidth, 4)},
        {"target_display_physical_height_mm", platform::fixedDecimal(physicalHeight, 4)},
        {"target_display_bounds", rectDescription(frame)},
    };
    if (frame && frame->size.width > 0 && frame->size.height > 0) {
        details["target_display_scale_x"] = platform::fixedDecimal(pixelWidth / frame->size.width, 4);
        details["target_display_scale_y"] = platform::fixedDecimal(pixelHeight / frame->size.height, 4);
    }
    std::string layout;
    for (const auto& display : displays) {
        if (!layout.empty()) {
            layout += ';';
        }
        layout += std::to_string(display.displayID) + ":" + rectDescription(display.bounds) +
                  ":scale=" + platform::fixedDecimal(1.0, 4);
    }
    details["display_layout"] = layout;
    return details;
}

// ---------------------------------------------------------------------------
// Planning

ControlInjector::MobileBatchPlan ControlInjector::planMobileBatchForPointerInjection(
    const std::vector<ControlInputSample>& samples) {
    MobileBatchPlan plan;
    std::map<std::pair<std::uint32_t, std::string>, ControlInputSample> pending;
    const auto flush = [&] {
        std::vector<ControlInputSample> moves;
        moves.reserve(pending.size());
        for (auto& [key, sample] : pending) {
            moves.push_back(std::move(sample));
        }
        std::stable_sort(moves.begin(), moves.end(),
                         [](const auto& a, const auto& b) { return a.eventID < b.eventID; });
        plan.samples.insert(plan.samples.end(), moves.begin(), moves.end());
        pending.clear();
    };
    for (const auto& sample : samples) {
        if (sample.phase == "moved") {
            pending.insert_or_assign({sample.contactID, sample.source}, sample);
        } else {
            flush();
            plan.samples.push_back(sample);
        }
    }
    flush();
    plan.coalescedMoveSampleCount =
        static_cast<std::int64_t>(samples.size()) - static_cast<std::int64_t>(plan.samples.size());
    return plan;
}

// ---------------------------------------------------------------------------
// Display refresh and release

void ControlInjector::post(PointerEventKind kind, Point point) {
    if (!backend_->postPointer(kind, point)) {
        malformed(pointerEventFailedText);
    }
}

void ControlInjector::resetMobileGesture() {
    mobileContacts_.clear();
    mobileGestureMode_ = MobileTouchGestureMode::undecided;
    mobileGestureStartCenter_.reset();
    mobileGestureStartDistance_.reset();
    mobileGestureLastCenter_.reset();
    mobileGestureLastDistance_.reset();
    mobileGestureWasActive_ = false;
    mobilePointerContactID_.reset();
    mobileScrollRemainder_ = {};
    mobileZoomRemainder_ = 0;
}

void ControlInjector::releaseInputForDisplayChange() {
    bool released = true;
    if (pressed_ && lastPoint_) {
        released = backend_->postPointer(PointerEventKind::leftUp, *lastPoint_);
    }
    pressed_ = false;
    lastPoint_.reset();
    resetMobileGesture();
    if (!released) {
        malformed(releaseFailedText);
    }
}

Rect ControlInjector::refreshDisplayOrigin(std::optional<std::uint32_t> targetDisplayID) {
    const auto frame = targetFrame(displays_->displays(), targetDisplayID);
    if (!frame) {
        releaseInputForDisplayChange();
        malformed(displayUnavailableText);
    }
    if (!lastTargetFrame_) {
        lastTargetFrame_ = frame;
        lastTargetDisplayID_ = targetDisplayID;
        return *frame;
    }
    if (targetDisplayID != lastTargetDisplayID_ || frame->size != lastTargetFrame_->size) {
        releaseInputForDisplayChange();
        stale(displayChangedText);
    }
    if (frame->origin != lastTargetFrame_->origin) {
        releaseInputForDisplayChange();
    }
    lastTargetFrame_ = frame;
    lastTargetDisplayID_ = targetDisplayID;
    return *frame;
}

// ---------------------------------------------------------------------------
// Single pointer frames

void ControlInjector::apply(const ControlInputFrame& frame,
                                      std::optional<std::uint32_t> targetDisplayID) {
    if (!isAccessibilityAllowed()) {
        malformed(accessibilityRequiredText);
    }
    std::lock_guard guard(lock_);
    if (frame.eventID <= lastEventID_) {
        stale(replayedEventText);
    }
    struct Flush {
        platform::InputBackend& backend;
        ~Flush() { backend.flush(); }
    } flushAfterwards{*backend_};
    const auto rect = refreshDisplayOrigin(targetDisplayID);
    const auto point = mapped(rect, frame.x, frame.y);
    lastPoint_ = point;
    if (frame.phase == "began") {
        pressed_ = true;
        post(PointerEventKind::leftDown, point);
    } else if (frame.phase == "moved") {
        post(pressed_ ? PointerEventKind::leftDragged : PointerEventKind::moved, point);
    } else if (frame.phase == "ended") {
        pressed_ = false;
        post(PointerEventKind::leftUp, point);
    } else if (frame.phase == "cancelled") {
        if (pressed_) {
            (void)backend_->postPointer(PointerEventKind::leftUp, point); // nothing to report if it fails
        }
        pressed_ = false;
    } else {
        malformed(unsupportedPhaseText);
    }
    lastEventID_ = frame.eventID;
}

// ---------------------------------------------------------------------------
// Batches

void ControlInjector::apply(const ControlInputBatchFrame& frame,
                                      std::optional<std::uint32_t> targetDisplayID) {
    if (!isAccessibilityAllowed()) {
        malformed(accessibilityRequiredText);
    }
    std::lock_guard guard(lock_);
    if (frame.samples.empty() || frame.samples.front().eventID <= lastEventID_) {
        stale(replayedBatchText);
    }
    struct Flush {
        platform::InputBackend& backend;
        ~Flush() { backend.flush(); }
    } flushAfterwards{*backend_};
    const auto rect = refreshDisplayOrigin(targetDisplayID);
    const auto plan = planMobileBatchForPointerInjection(frame.samples);
    bool gesturePending = false;
    for (const auto& sample : plan.samples) {
        if (sample.phase != "moved" && gesturePending) {
            emitMobileTouchGesture();
            gesturePending = false;
        }
        if (applyMobileTouchSample(sample, rect)) {
            gesturePending = true;
        }
    }
    if (gesturePending) {
        emitMobileTouchGesture();
    }
}

std::pair<Point, double> ControlInjector::mobileTouchGeometry() const {
    if (mobileContacts_.size() < 2) {
        return {Point{}, 0.0};
    }
    Point sum;
    for (const auto& [id, contact] : mobileContacts_) {
        sum.x += contact.point.x;
        sum.y += contact.point.y;
    }
    const auto count = static_cast<double>(mobileContacts_.size());
    const auto first = mobileContacts_.begin()->second.point;
    const auto second = std::next(mobileContacts_.begin())->second.point;
    return {Point{sum.x / count, sum.y / count}, std::hypot(first.x - second.x, first.y - second.y)};
}

bool ControlInjector::applyMobileTouchSample(const ControlInputSample& sample,
                                                       const Rect& frame) {
    if (sample.eventID <= lastEventID_) {
        stale(replayedEventText);
    }
    if (sample.contactID != 1 && sample.contactID != 2) {
        malformed(unsupportedContactText);
    }
    const auto point = mapped(frame, sample.x, sample.y);
    const auto bothTouch = [&] {
        return mobileContacts_.size() == 2 &&
               std::all_of(mobileContacts_.begin(), mobileContacts_.end(),
                           [](const auto& entry) { return entry.second.source == "touch"; });
    };
    bool gestureAdvanced = false;
    if (sample.phase == "began") {
        if (!mobileContacts_.contains(sample.contactID)) {
            mobileContacts_[sample.contactID] = MobileContact{sample.source, point};
            if (bothTouch()) {
                if (pressed_ && lastPoint_) {
                    (void)backend_->postPointer(PointerEventKind::leftUp, *lastPoint_);
                }
                pressed_ = false;
                mobileGestureMode_ = MobileTouchGestureMode::undecided;
                const auto [center, distance] = mobileTouchGeometry();
                mobileGestureStartCenter_ = center;
                mobileGestureLastCenter_ = center;
                mobileGestureStartDistance_ = distance;
                mobileGestureLastDistance_ = distance;
                mobileGestureWasActive_ = true;
                mobileScrollRemainder_ = {};
                mobileZoomRemainder_ = 0;
            } else if (mobileContacts_.size() == 1) {
                mobilePointerContactID_ = sample.contactID;
                post(PointerEventKind::leftDown, point);
                pressed_ = true;
                lastPoint_ = point;
            }
        }
    } else if (sample.phase == "moved") {
        const auto found = mobileContacts_.find(sample.contactID);
        if (found != mobileContacts_.end() && found->second.source == sample.source) {
            found->second.point = point;
            if (mobileGestureWasActive_ && bothTouch()) {
                gestureAdvanced = true;
            } else if (pressed_ && mobilePointerContactID_ == sample.contactID) {
                post(PointerEventKind::leftDragged, point);
                lastPoint_ = point;
            }
        }
    } else if (sample.phase == "ended" || sample.phase == "cancelled") {
        const auto found = mobileContacts_.find(sample.contactID);
        if (found != mobileContacts_.end() && found->second.source == sample.source) {
            const auto contactPoint = found->second.point;
            mobileContacts_.erase(found);
            if (!mobileGestureWasActive_ && pressed_ && mobilePointerContactID_ == sample.contactID) {
                post(PointerEventKind::leftUp, lastPoint_.value_or(contactPoint));
                pressed_ = false;
            }
            if (mobileContacts_.empty()) {
                resetMobileGesture();
            }
        }
    } else {
        malformed(unsupportedPhaseText);
    }
    lastEventID_ = sample.eventID;
    return gestureAdvanced;
}

void ControlInjector::emitMobileTouchGesture() {
    if (!mobileGestureStartCenter_ || !mobileGestureStartDistance_ || !mobileGestureLastCenter_ ||
        !mobileGestureLastDistance_) {
        return;
    }
    const auto [center, distance] = mobileTouchGeometry();
    if (mobileGestureMode_ == MobileTouchGestureMode::undecided) {
        const double pan =
            std::hypot(center.x - mobileGestureStartCenter_->x, center.y - mobileGestureStartCenter_->y);
        const double spread = std::abs(distance - *mobileGestureStartDistance_) / 2.0;
        if (pan >= gestureDecisionThreshold || spread >= gestureDecisionThreshold) {
            const double weighted = panWeight * pan;
            const bool zoom =
                weighted >= gestureDecisionThreshold ? spread > weighted : spread > gestureDecisionThreshold;
            mobileGestureMode_ = zoom ? MobileTouchGestureMode::zoom : MobileTouchGestureMode::scroll;
        }
    }
    if (mobileGestureMode_ == MobileTouchGestureMode::scroll) {
        const auto step = [](double delta, double& remainder) {
            const double value = std::clamp(delta * scrollFactor + remainder, -scrollLimit, scrollLimit);
            const double whole = std::trunc(value);
            remainder = value - whole;
            return static_cast<std::int32_t>(whole);
        };
        const auto vertical = step(center.y - mobileGestureLastCenter_->y, mobileScrollRemainder_.y);
        const auto horizontal = step(center.x - mobileGestureLastCenter_->x, mobileScrollRemainder_.x);
        if (vertical != 0 || horizontal != 0) {
            (void)backend_->postScroll(vertical, horizontal); // skipped silently when it cannot be made
        }
    } else if (mobileGestureMode_ == MobileTouchGestureMode::zoom) {
        const double value =
            std::clamp((distance - *mobileGestureLastDistance_) * zoomFactor + mobileZoomRemainder_,
                       -zoomLimit, zoomLimit);
        const double whole = std::trunc(value);
        mobileZoomRemainder_ = value - whole;
        const auto presses = static_cast<std::int32_t>(whole);
        const auto key = presses > 0 ? platform::zoomInVirtualKeyCode : platform::zoomOutVirtualKeyCode;
        for (std::int32_t count = 0; count < std::abs(presses); ++count) {
            (void)backend_->postZoomKeyPress(key);
        }
    }
    mobileGestureLastCenter_ = center;
    mobileGestureLastDistance_ = distance;
}

// ---------------------------------------------------------------------------
// Stop

void ControlInjector::stop() {
    std::lock_guard guard(lock_);
    if (pressed_ && lastPoint_) {
        if (backend_->postPointer(PointerEventKind::leftUp, *lastPoint_)) {
            backend_->flush();
        }
    }
    pressed_ = false;
    lastEventID_ = 0;
    lastPoint_.reset();
    lastTargetFrame_.reset();
    lastTargetDisplayID_.reset();
    resetMobileGesture();
    // The desktop's grant was for this control: the next one asks again.
    backend_->release();
}

} // namespace quandrel
