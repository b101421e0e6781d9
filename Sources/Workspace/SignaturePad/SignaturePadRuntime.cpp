#include "Workspace/SignaturePad/SignaturePadRuntime.hpp"

#include "Platform/Capture/Capture.hpp"
#include "Workspace/Workspace/WorkspaceWireContracts.hpp"

#include <cmath>
#include <thread>
#include <utility>

namespace quandrel {

namespace {

using platform::Point;
using platform::PointerEventKind;
using WireError = WorkspaceWireError;

constexpr double startupTimeout = 10.0;
constexpr std::string_view stopReason = "user_stop";
constexpr std::string_view draftDeliveryMode = "draft";

[[noreturn]] void malformed(std::string_view text) {
    throw WireError::malformed(std::string(text));
}
[[noreturn]] void stale(std::string_view text) {
    throw WireError::stale(std::string(text));
}

} // namespace

// ---------------------------------------------------------------------------
// Region stream

SignaturePadRuntime::SignaturePadRuntime(
    const std::map<std::string, std::string>& environment)
    : host_(std::make_unique<VirtualDisplayStreamHost>(environment, false)) {}

VirtualDisplayConfiguration
SignaturePadRuntime::displayConfiguration(const SignaturePadRegion& region,
                                                    std::int64_t targetFPS) {
    VirtualDisplayConfiguration configuration;
    configuration.name = std::string(displayName);
    // A region lies inside one display, so its size fits.
    configuration.width = static_cast<std::uint32_t>(region.pixelWidth);
    configuration.height = static_cast<std::uint32_t>(region.pixelHeight);
    configuration.refreshRate = static_cast<double>(targetFPS);
    configuration.physicalWidthMillimeters = 344.0;
    configuration.physicalHeightMillimeters = 194.0;
    configuration.hiDPI = false;
    return configuration;
}

DisplayCaptureRegion SignaturePadRuntime::captureRegion(const SignaturePadRegion& region) {
    return DisplayCaptureRegion(region.displayID, region.sourceRect, region.pixelWidth, region.pixelHeight);
}

VirtualDisplayStreamHostStartResult SignaturePadRuntime::start(
    const std::string& sessionID, const std::string& hostDeviceID, const std::string& clientDeviceID,
    const std::string& requestID, const std::string& advertisedHost, const SignaturePadRegion& region,
    std::int64_t targetFPS, const std::string& receiverAddress) {
    const VirtualDisplayConfiguration configuration = displayConfiguration(region, targetFPS);
    const DisplayCaptureRegion capture = captureRegion(region);
    const DisplayPreapprovedReceiver receiver{clientDeviceID, requestID, false, receiverAddress};
    VirtualDisplayStreamHostStartResult result =
        host_->start(sessionID, hostDeviceID, advertisedHost, 0, DisplayStreamHostMode::signatureRegionCapture,
                     configuration, targetFPS, capture, startupTimeout, receiver, false, std::nullopt);
    std::lock_guard guard(lock_);
    current_ = result;
    return result;
}

void SignaturePadRuntime::stop() {
    std::optional<VirtualDisplayStreamHostStartResult> running;
    {
        std::lock_guard guard(lock_);
        running = current_;
    }
    if (!running) {
        host_->shutdown(std::string(stopReason));
        return;
    }
    const DisplayStreamOperationSnapshot snapshot = host_->snapshot();
    const DisplayStreamOperationToken token =
        snapshot.current ? *snapshot.current : snapshot.terminal ? *snapshot.terminal : running->operation;
    if (token.localID != running->operation.localID) {
        throw DisplayStreamOperationOwnerError::operationMismatch(running->operation.displayOperationID(),
                                                                     token.displayOperationID());
    }
    host_->stop(token.sessionID, token.receiverDeviceID, token.displayOperationID(), std::string(stopReason));
    std::lock_guard guard(lock_);
    current_.reset();
}

DisplayStreamOperationPhase SignaturePadRuntime::previewPhase() const {
    return host_->snapshot().phase;
}

std::optional<std::uint32_t> SignaturePadRuntime::currentDisplayID() const {
    std::lock_guard guard(lock_);
    if (!current_) {
        return std::nullopt;
    }
    return current_->display.displayID;
}

std::optional<VirtualDisplayStreamHostTelemetry> SignaturePadRuntime::telemetry() const {
    return host_->telemetry();
}

// ---------------------------------------------------------------------------
// Input injection

SignaturePadPointerInterference::SignaturePadPointerInterference(Case kind)
    : Error("cursorMoved"), kind(kind) {}

SignaturePadPointerInterference SignaturePadPointerInterference::cursorMoved() {
    return SignaturePadPointerInterference(Case::cursorMoved);
}

SignaturePadInputInjector::SignaturePadInputInjector(
    std::shared_ptr<platform::InputBackend> backend, std::shared_ptr<platform::WindowSystem> windows,
    std::function<std::optional<Point>()> pointerLocation)
    : backend_(backend ? std::move(backend) : platform::makeDesktopInputBackend()),
      windows_(windows ? std::move(windows) : platform::x11WindowSystem()),
      pointerLocation_(pointerLocation ? std::move(pointerLocation) : []() -> std::optional<Point> {
          // An unreadable pointer cannot tell a move: the replay goes on.
          try {
              return platform::currentPointerPosition();
          } catch (const std::exception&) {
              return std::nullopt;
          }
      }),
      pause_([](std::chrono::milliseconds interval) { std::this_thread::sleep_for(interval); }) {}

bool SignaturePadInputInjector::isAccessibilityAllowed() const {
    return backend_->isTrusted();
}

bool SignaturePadInputInjector::requestAccessibilityIfNeeded() const {
    return backend_->isTrusted() || backend_->requestTrust();
}

std::optional<platform::FrontmostApplication> SignaturePadInputInjector::frontmostApplication() const {
    return windows_->frontmostApplication();
}

bool SignaturePadInputInjector::post(PointerEventKind kind, Point point) {
    if (!backend_->postPointer(kind, point)) {
        return false;
    }
    backend_->flush();
    return true;
}

std::uint64_t SignaturePadInputInjector::apply(const std::vector<SignaturePadInputSample>& samples,
                                                         const platform::Rect& region,
                                                         std::optional<std::int32_t> expectedProcessIdentifier,
                                                         const std::optional<std::string>& deliveryMode) {
    if (!isAccessibilityAllowed()) {
        malformed(accessibilityRequiredText);
    }
    const std::optional<platform::FrontmostApplication> frontmost = frontmostApplication();
    if (!frontmost || (expectedProcessIdentifier && *expectedProcessIdentifier != frontmost->processIdentifier)) {
        std::string text(targetChangedPrefix);
        text += expectedProcessIdentifier ? std::to_string(*expectedProcessIdentifier) : "any";
        text += ", frontmost ";
        if (frontmost) {
            text += std::to_string(frontmost->processIdentifier) + " (" +
                    frontmost->bundleIdentifier.value_or("unknown bundle") + ")";
        } else {
            text += "none";
        }
        text += ").";
        stale(text);
    }

    std::lock_guard guard(lock_);
    const bool draft = deliveryMode == draftDeliveryMode;
    for (const SignaturePadInputSample& sample : samples) {
        if (sample.sequence <= lastSequence_) {
            stale(outOfOrderText);
        }
        if (draft) {
            if (lastSequence_ != 0) {
                pause_(draftSampleInterval);
            }
            if (pressed_ && lastPoint_) {
                if (const std::optional<Point> pointer = pointerLocation_()) {
                    const double distance =
                        std::hypot(pointer->x - lastPoint_->x, pointer->y - lastPoint_->y);
                    if (distance > interferenceDistance) {
                        // Released where the pointer is now: the stroke must not jump back.
                        post(PointerEventKind::leftUp, *pointer);
                        pressed_ = false;
                        lastPoint_.reset();
                        throw SignaturePadPointerInterference::cursorMoved();
                    }
                }
            }
        }
        const Point point{region.origin.x + sample.u * region.size.width,
                          region.origin.y + sample.v * region.size.height};
        if (sample.eventType == "pointer_down") {
            if (pressed_) {
                malformed(alreadyDownText);
            }
            pressed_ = true;
            if (!post(PointerEventKind::leftDown, point)) {
                malformed(eventFailedText);
            }
        } else if (sample.eventType == "pointer_move") {
            if (!pressed_) {
                malformed(moveBeforeDownText);
            }
            if (!post(PointerEventKind::leftDragged, point)) {
                malformed(eventFailedText);
            }
        } else if (sample.eventType == "pointer_up") {
            if (!pressed_) {
                malformed(upBeforeDownText);
            }
            pressed_ = false;
            if (!post(PointerEventKind::leftUp, point)) {
                malformed(eventFailedText);
            }
        } else if (sample.eventType == "cancel") {
            if (pressed_) {
                post(PointerEventKind::leftUp, point);
            }
            pressed_ = false;
        } else {
            malformed(unsupportedEventText);
        }
        lastPoint_ = point;
        lastSequence_ = sample.sequence;
    }
    return lastSequence_;
}

void SignaturePadInputInjector::stop() {
    std::lock_guard guard(lock_);
    if (pressed_ && lastPoint_) {
        post(PointerEventKind::leftUp, *lastPoint_);
    }
    pressed_ = false;
    lastPoint_.reset();
    lastSequence_ = 0;
}

} // namespace quandrel
