// Signature pad: whether a start is possible, the rights it needs, bringing the
// target application to the front and waiting until it is, the start and the stop
// on the global pool.

#include "App/Model/SignaturePad/AppSignaturePadPort.hpp"

#include "App/Text/Strings.hpp"

#include <exception>
#include <stdexcept>
#include <utility>

namespace quandrel {

namespace {

// The target gets about a second to come to the front.
constexpr int frontmostChecks = 20;
constexpr double frontmostCheckPause = 0.05; // seconds

void padNotice(const AppFeatureContext& context, std::string text) {
    if (context.notice) {
        context.notice(std::move(text));
    }
}

} // namespace

AppSignaturePadPort::AppSignaturePadPort(AppFeatureContext context) : context_(std::move(context)) {}

void AppSignaturePadPort::checkExecutor() const {
    if (context_.executor && !context_.executor->isCurrent()) {
        throw std::logic_error("AppSignaturePadPort used off the model's executor");
    }
}

void AppSignaturePadPort::republish() const {
    if (context_.republishFeatures) {
        context_.republishFeatures();
    }
}

bool AppSignaturePadPort::canStartSignaturePad() const {
    const auto workspace = context_.workspace ? context_.workspace() : std::nullopt;
    const auto screen = context_.screen ? context_.screen() : std::nullopt;
    const auto features = context_.features ? context_.features() : FeatureSnapshot::inactive();
    return workspace && workspace->status == DesktopWorkspaceStatus::active &&
           workspace->localRole == DesktopWorkspaceRole::host &&
           features.capabilities.canHostSignaturePad && screen &&
           screen->phase == ScreenPhase::stopped && !features.signaturePad.offer;
}

void AppSignaturePadPort::startSignaturePad(const platform::Rect& region, std::uint32_t displayID,
                                               std::optional<std::int32_t> targetProcessIdentifier) {
    checkExecutor();
    const auto& context = context_;
    if (!context.service) {
        return;
    }
    // X11 has no prompt: asking again is probing again.
    const auto captureAllowed = [&] {
        return context.screenCaptureAllowed && context.screenCaptureAllowed();
    };
    if (!captureAllowed() && !captureAllowed()) {
        padNotice(context, Strings::noticeScreenRecordingRequired());
        return;
    }
    if (!context.accessibilityAllowed || !context.accessibilityAllowed()) {
        padNotice(context, Strings::noticeSignatureAccessibilityRequired());
        return;
    }
    if (!targetProcessIdentifier || !context.windowSystem ||
        !context.windowSystem->hasManagedWindow(*targetProcessIdentifier)) {
        padNotice(context, Strings::signaturePadRejectNoForegroundTargetApp());
        return;
    }
    context.windowSystem->activateApplication(*targetProcessIdentifier);
    checkTarget(*targetProcessIdentifier, region, displayID, 1);
}

void AppSignaturePadPort::checkTarget(std::int32_t processID, const platform::Rect& region,
                                         std::uint32_t displayID, int check) {
    const auto& context = context_;
    const auto frontmost = context.windowSystem->frontmostApplication();
    if (!frontmost || frontmost->processIdentifier != processID) {
        context.executor->asyncAfter(
            frontmostCheckPause, [weak = weak_from_this(), processID, region, displayID, check] {
                const auto port = weak.lock();
                if (!port) {
                    return;
                }
                if (check >= frontmostChecks) {
                    padNotice(port->context_, Strings::signaturePadRejectNoForegroundTargetApp());
                    return;
                }
                port->checkTarget(processID, region, displayID, check + 1);
            });
        return;
    }
    if (!context.dispatchGlobal) {
        return;
    }
    // The start captures and offers the region and waits for the peer: on the pool.
    auto start = [weak = weak_from_this(), executor = context.executor, strongService = context.service,
                  processID, region, displayID]() mutable {
        SignaturePadTransition transition;
        try {
            transition = strongService->startSignaturePad(region, displayID, processID);
        } catch (const std::exception& error) {
            transition.applied = false;
            transition.message = error.what();
            transition.rejectionKind = SignaturePadRejectionKind::startFailed;
        }
        strongService.reset(); // only the model ends the service, on its executor
        executor->async([weak, transition] {
            const auto port = weak.lock();
            if (!port) {
                return;
            }
            port->republish();
            if (!transition.applied) {
                padNotice(port->context_, rejectionText(transition));
            }
        });
    };
    context.dispatchGlobal(platform::QualityOfService::userInitiated, std::move(start));
}

void AppSignaturePadPort::stopSignaturePad(const std::string& reason,
                                              const std::optional<BackgroundExactOwner>& expectedOwner) {
    const auto& context = context_;
    if (!context.ownsExactActivity ||
        !context.ownsExactActivity(BackgroundActivityKind::signaturePad, expectedOwner) ||
        !context.service || !context.dispatchGlobal) {
        return;
    }
    const auto features = context.features ? context.features() : FeatureSnapshot::inactive();
    if (!features.signaturePad.offer) {
        return;
    }
    auto stop = [weak = weak_from_this(), executor = context.executor, strongService = context.service,
                 reason, offer = *features.signaturePad.offer]() mutable {
        // A stop shows no notice, whatever the service answers.
        try {
            strongService->stopSignaturePad(reason, offer);
        } catch (const std::exception&) {
        }
        strongService.reset();
        executor->async([weak] {
            if (const auto port = weak.lock()) {
                port->republish();
            }
        });
    };
    context.dispatchGlobal(platform::QualityOfService::userInitiated, std::move(stop));
}

std::string AppSignaturePadPort::rejectionText(const SignaturePadTransition& transition) {
    using Kind = SignaturePadRejectionKind;
    if (!transition.rejectionKind) {
        return Strings::noticeSignaturePadStartFailed();
    }
    switch (*transition.rejectionKind) {
    case Kind::noSignaturePadClient:
        return Strings::signaturePadRejectNoClient();
    case Kind::screenShareMustStopFirst:
        return Strings::signaturePadRejectScreenShareMustStopFirst();
    case Kind::screenRecordingPermissionRequired:
        return Strings::noticeScreenRecordingRequired();
    case Kind::accessibilityPermissionRequired:
        return Strings::noticeSignatureAccessibilityRequired();
    case Kind::noLocalMediaRoute:
        return Strings::signaturePadRejectNoLocalMediaRoute();
    case Kind::noForegroundTargetApp:
        return Strings::signaturePadRejectNoForegroundTargetApp();
    case Kind::startFailed:
        return Strings::noticeSignaturePadStartFailed();
    case Kind::noActiveSignaturePad:
        return Strings::signaturePadRejectNoActiveOperation();
    case Kind::cleanupFailed:
        return Strings::signaturePadCleanupFailed();
    }
    return Strings::noticeSignaturePadStartFailed();
}

} // namespace quandrel
