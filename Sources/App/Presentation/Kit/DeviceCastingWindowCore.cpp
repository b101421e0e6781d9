#include "App/Presentation/Kit/DeviceCastingWindowCore.hpp"

#include "Platform/Text/DisplayText.hpp"
#include "Platform/Video/H264DecoderSession.hpp"
#include "Platform/Video/PixelConversion.hpp"
#include "Core/Camera/CameraProtocolContract.hpp"
#include "App/Text/Strings.hpp"

#include <utility>

namespace quandrel {

std::shared_ptr<DeviceCastingWindowCore>
DeviceCastingWindowCore::make(Configuration configuration, std::shared_ptr<platform::SerialExecutor> mainExecutor,
                                 SurfaceFactory makeSurface) {
    return std::shared_ptr<DeviceCastingWindowCore>(new DeviceCastingWindowCore(
        std::move(configuration), std::move(mainExecutor), std::move(makeSurface)));
}

DeviceCastingWindowCore::DeviceCastingWindowCore(Configuration configuration,
                                                       std::shared_ptr<platform::SerialExecutor> mainExecutor,
                                                       SurfaceFactory makeSurface)
    : DeviceCastingWindow(std::move(configuration)), main_(std::move(mainExecutor)),
      makeSurface_(std::move(makeSurface)) {
    state_.screenSource = screenSource();
    state_.tablet = tablet();
    state_.phone = phone();
    state_.apple = apple();
}

DeviceCastingWindowCore::~DeviceCastingWindowCore() {
    if (surface_) {
        internallyClosing_ = true;
        surface_->close();
    }
}

void DeviceCastingWindowCore::begin(std::string_view operationID, std::string_view streamID) {
    std::lock_guard guard(lock_);
    if (owner_) {
        throw CameraSinkPublisherError::invalidOwner();
    }
    ++generation_;
    owner_ = Owner{std::string(operationID), std::string(streamID)};
    presented_ = false;
}

bool DeviceCastingWindowCore::publish(const CameraDecodedFrame& frame, std::string_view operationID,
                                         std::string_view streamID) {
    std::uint64_t generation = 0;
    {
        std::lock_guard guard(lock_);
        if (!owner_ || owner_->operationID != operationID || owner_->streamID != streamID) {
            return false;
        }
        pending_ = frame; // a frame still waiting is dropped
        if (scheduled_) {
            return false;
        }
        scheduled_ = true;
        generation = generation_;
    }
    main_->async([weak = weak_from_this(), generation] {
        if (const auto self = weak.lock()) {
            self->drain(generation);
        }
    });
    // Shown later; the first shown frame is reported through onPresented.
    return false;
}

void DeviceCastingWindowCore::end(const std::optional<std::string>& expectedOperationID,
                                     const std::optional<std::string>& expectedStreamID) {
    std::uint64_t generation = 0;
    {
        std::lock_guard guard(lock_);
        if (expectedOperationID && (!owner_ || owner_->operationID != *expectedOperationID)) {
            return;
        }
        if (expectedStreamID && (!owner_ || owner_->streamID != *expectedStreamID)) {
            return;
        }
        generation = ++generation_;
        owner_.reset();
        pending_.reset();
        scheduled_ = false;
        presented_ = false;
    }
    main_->async([self = shared_from_this(), generation] { self->teardown(generation); });
}

std::optional<platform::PixelBuffer> DeviceCastingWindowCore::image(const CameraDecodedFrame& frame,
                                                                        bool& geometry,
                                                                        platform::PixelBufferPool* pictures) {
    geometry = false;
    const auto& buffer = frame.pixelBuffer;
    // Only the sizes a stream start may announce; a decoder handing over anything
    // else is not followed into an unbounded allocation.
    if (!CameraProtocolContract::supportedPictureSize(frame.width, frame.height) || !buffer ||
        buffer.format() != platform::PixelFormat::nv12 || buffer.width() != frame.width ||
        buffer.height() != frame.height) {
        return std::nullopt;
    }
    platform::PixelRect region{0, 0, int(frame.width), int(frame.height)};
    if (frame.contentRect && frame.contentRect->fits(frame.width, frame.height)) {
        const auto& r = *frame.contentRect;
        region = {int(r.x), int(r.y), int(r.width), int(r.height)};
        geometry = true;
    }
    try {
        platform::PixelBuffer source = buffer;
        source.setFullRange(frame.pixelFormat == platform::pixelFormatCode420f);
        auto picture = pictures != nullptr
                           ? pictures->take(region.width, region.height)
                           : platform::PixelBuffer::make(platform::PixelFormat::bgra, region.width, region.height);
        platform::convertNV12RegionToBGRA(source, region, picture);
        return picture;
    } catch (const platform::VideoError&) {
        geometry = false;
        return std::nullopt;
    }
}

void DeviceCastingWindowCore::drain(std::uint64_t generation) {
    Owner owner;
    CameraDecodedFrame frame;
    {
        std::lock_guard guard(lock_);
        if (generation != generation_ || !owner_) {
            return;
        }
        owner = *owner_;
        scheduled_ = false;
        if (!pending_) {
            return;
        }
        frame = std::move(*pending_);
        pending_.reset();
    }

    bool geometry = false;
    auto picture = image(frame, geometry, &pictures_);
    const auto rotation = geometry ? frame.contentRect->hardwareRotationDegrees : std::nullopt;
    frame = {}; // the decoder may reuse its buffer
    if (!picture) {
        if (const auto& stop = onStop()) {
            stop(owner.operationID, owner.streamID);
        }
        return;
    }

    bool wasPresented = false;
    {
        std::lock_guard guard(lock_);
        if (generation != generation_ || owner_ != owner) {
            return;
        }
        wasPresented = presented_;
        presented_ = true;
    }
    // The views are updated outside the lock: a surface may call back in.
    state_.hasContentGeometry = geometry;
    state_.hardwareRotationDegrees = rotation;
    state_.frameSize = {double(picture->width()), double(picture->height())};
    if (!surface_) {
        createWindow();
        if (!surface_) { // nothing can draw a window here
            if (const auto& stop = onStop()) {
                stop(owner.operationID, owner.streamID);
            }
            return;
        }
    }
    surface_->setImage(*picture);
    applyLook();
    if (CastingDeviceFrame::fitsAfterFrame(state_)) {
        fitWindow();
    }
    if (!wasPresented) {
        surface_->orderFront();
        if (const auto& presented = onPresented()) {
            presented(owner.operationID, owner.streamID);
        }
    }
}

void DeviceCastingWindowCore::createWindow() {
    CastingSurfaceSpec spec;
    spec.title = title();
    spec.decoration = !screenSource() && (tablet() || phone());
    spec.notch = phone() && apple();
    spec.tablet = tablet();
    surface_ = makeSurface_(spec, weak_from_this());
    if (!surface_) {
        return;
    }
    applyLook();
    fitWindow();
    surface_->center();
}

void DeviceCastingWindowCore::applyLook() {
    if (!surface_) {
        return;
    }
    if (const auto look = CastingDeviceFrame::bezelLook(state_)) {
        surface_->applyBezelLook(*look);
        state_.appliedChrome = look->appliedChrome;
    }
}

void DeviceCastingWindowCore::fitWindow() {
    if (!surface_) {
        return;
    }
    if (const auto fit = CastingDeviceFrame::fitContentWindow(state_, surface_->facts(), surface_->visibleArea())) {
        state_.fittedAspect = fit->fittedAspect;
        surface_->setFrame(fit->frame);
    }
}

void DeviceCastingWindowCore::teardown(std::uint64_t generation) {
    {
        std::lock_guard guard(lock_);
        if (generation != generation_ || owner_) {
            return;
        }
    }
    if (!surface_) {
        return;
    }
    surface_->cancelMenu();
    surface_->clearImage();
    internallyClosing_ = true;
    surface_->close();
    surface_.reset();
    liveStatus_.reset();
    liveStatusTooltip_.reset();
    state_.fittedAspect.reset();
    state_.appliedChrome.reset();
    state_.hardwareRotationDegrees.reset();
    internallyClosing_ = false;
}

std::optional<DeviceCastingWindowCore::Owner> DeviceCastingWindowCore::currentOwner() const {
    std::lock_guard guard(lock_);
    return owner_;
}

void DeviceCastingWindowCore::setControlInterrupted() {
    liveStatus_ = Strings::castingControlInterruptedLive();
    liveStatusTooltip_ = Strings::castingControlInterruptedDetail();
}

bool DeviceCastingWindowCore::showAgain() {
    {
        std::lock_guard guard(lock_);
        if (!owner_ || !presented_) {
            return false;
        }
    }
    if (internallyClosing_ || !surface_) {
        return false;
    }
    return surface_->showAgain();
}

std::string DeviceCastingWindowCore::deviceKind() const {
    if (tablet()) {
        return apple() ? "iPad" : Strings::castingAndroidTablet();
    }
    if (phone()) {
        return apple() ? "iPhone" : Strings::castingAndroidPhone();
    }
    return Strings::castingDevice();
}

std::string DeviceCastingWindowCore::title() const {
    return platform::displayName(peer(), Strings::castingDevice()) + " \u2014 " +
           Strings::castingTitle();
}

std::vector<CastingMenuItem> DeviceCastingWindowCore::controlsMenu() const {
    const bool pinned = surface_ && surface_->pinned();
    std::vector<CastingMenuItem> items;
    items.push_back({false, platform::displayName(peer(), Strings::castingDevice()), false,
                     deviceKind() + "\n" + Strings::castingVideoOnly(), CastingMenuAction::none});
    items.push_back({false, "\u25CF " + liveStatus_.value_or(Strings::castingLive()), false,
                     liveStatusTooltip_.value_or(""), CastingMenuAction::none});
    items.push_back({true, "", false, "", CastingMenuAction::none});
    items.push_back({false, pinned ? Strings::castingUnpin() : Strings::castingPin(), true, "",
                     CastingMenuAction::togglePin});
    items.push_back({false,
                     state_.fullscreen ? Strings::castingExitFullscreen() : Strings::castingFullscreen(),
                     true, "", CastingMenuAction::toggleFullscreen});
    items.push_back({false, Strings::castingMinimize(), true, "", CastingMenuAction::minimize});
    items.push_back({false, Strings::castingStop(), true, "", CastingMenuAction::stop});
    return items;
}

void DeviceCastingWindowCore::perform(CastingMenuAction action) {
    switch (action) {
    case CastingMenuAction::none:
        return;
    case CastingMenuAction::togglePin:
        return togglePin();
    case CastingMenuAction::toggleFullscreen:
        return toggleFullscreen();
    case CastingMenuAction::minimize:
        return minimizeWindow();
    case CastingMenuAction::stop:
        return stopSharing();
    }
}

void DeviceCastingWindowCore::togglePin() {
    if (surface_) {
        surface_->setPinned(!surface_->pinned());
    }
}

void DeviceCastingWindowCore::toggleFullscreen() {
    if (surface_) {
        surface_->toggleFullscreen();
    }
}

void DeviceCastingWindowCore::minimizeWindow() {
    if (surface_) {
        surface_->minimize();
    }
}

void DeviceCastingWindowCore::stopSharing() {
    const auto owner = currentOwner();
    if (!owner) {
        return;
    }
    end(owner->operationID, owner->streamID);
    if (const auto& stop = onStop()) {
        stop(owner->operationID, owner->streamID);
    }
}

bool DeviceCastingWindowCore::windowShouldClose() {
    if (internallyClosing_) {
        return true;
    }
    stopSharing();
    return false;
}

CastingSize DeviceCastingWindowCore::windowWillResize(const CastingSize& proposed) {
    if (!surface_) {
        return proposed;
    }
    return CastingDeviceFrame::resize(state_, surface_->facts().frame, proposed,
                                         CastingDeviceFrame::windowMinimumSize, surface_->visibleArea());
}

void DeviceCastingWindowCore::windowWillEnterFullScreen() {
    state_.fullscreen = true;
    applyLook();
}

void DeviceCastingWindowCore::windowDidExitFullScreen() {
    state_.fullscreen = false;
    state_.fittedAspect.reset();
    applyLook();
    fitWindow();
}

} // namespace quandrel
