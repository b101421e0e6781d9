#include "Core/Display/VirtualDisplayStreamHost.hpp"

#include "Platform/Capture/Capture.hpp"
#include "Platform/Capture/DesktopPortal.hpp"
#include "Platform/Clock/Clock.hpp"
#include "Platform/Core/EnumWords.hpp"
#include "Platform/Host/HostName.hpp"
#include "Platform/Uuid/Uuid.hpp"
#include "Core/Discovery/DisplayServerDiscovery.hpp"
#include "Core/Display/DisplayStreamBinaryTcpServer.hpp"
#include "Core/Display/DisplayStreamH264RateControlPolicy.hpp"
#include "Core/Display/DisplayStreamPacketQueue.hpp"
#include "Core/Display/DisplayStreamTcpWriteTelemetry.hpp"
#include "Core/Display/DisplayCaptureSession.hpp"
#include "Core/Display/DisplayHostResourceTeardown.hpp"
#include "Core/Display/DisplayRemoteCursorMonitor.hpp"
#include "Core/Display/QuandrelRuntimeRole.hpp"

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <thread>
#include <utility>

namespace quandrel {

namespace {

using HostError = VirtualDisplayStreamHostError;

constexpr std::array<std::pair<DisplayStreamHostMode, std::string_view>, 3> modeWords = {{
    {DisplayStreamHostMode::mirrorCapturePreview, "mirror_capture_preview"},
    {DisplayStreamHostMode::signatureRegionCapture, "signature_region_capture"},
    {DisplayStreamHostMode::extendedScreen, "extended_screen"},
}};

constexpr const char* regionInvalidText = "signature capture region must have positive finite dimensions";
constexpr double directScreenApprovalTimeout = 120;
constexpr double packetTimeout = 12;
constexpr double heartbeatInterval = 2;
constexpr double displayReleaseTimeout = 5;
constexpr std::int64_t minimumAdaptiveBitRate = 1'500'000;
constexpr std::int64_t maximumAdaptiveBitRate = 9'000'000;

std::uint32_t evenDimension(double x) {
    if (!std::isfinite(x) || x <= 0) {
        return 2;
    }
    // std::round takes halves away from zero.
    const double rounded =
        std::max(2.0, std::round(std::min(x, double(std::numeric_limits<std::uint32_t>::max()))));
    auto value = static_cast<std::uint32_t>(rounded);
    return (value % 2 == 1 && value < std::numeric_limits<std::uint32_t>::max()) ? value + 1 : value;
}

std::optional<platform::CaptureDisplay> onlineDisplay(std::uint32_t displayID) {
    if (displayID == 0) {
        return std::nullopt;
    }
    try {
        for (const platform::CaptureDisplay& display : platform::listCaptureDisplays()) {
            if (display.displayID == displayID) {
                return display;
            }
        }
    } catch (const std::exception&) {
        // No display server: nothing is online.
    }
    return std::nullopt;
}

std::optional<platform::CaptureDisplay> onlineMainDisplay() {
    try {
        return platform::mainCaptureDisplay(platform::listCaptureDisplays());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::string describe(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

std::int64_t wallClockNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

bool contains(const platform::Rect& outer, const platform::Rect& inner) {
    return inner.origin.x >= outer.origin.x && inner.origin.y >= outer.origin.y &&
           inner.origin.x + inner.size.width <= outer.origin.x + outer.size.width &&
           inner.origin.y + inner.size.height <= outer.origin.y + outer.size.height;
}

} // namespace

std::string_view toString(DisplayStreamHostMode mode) {
    return platform::enumWord(modeWords, mode);
}

std::optional<DisplayStreamHostMode> parseDisplayStreamHostMode(std::string_view rawValue) {
    return platform::parseEnumWord(modeWords, rawValue);
}

DisplayCaptureRegion::DisplayCaptureRegion(std::uint32_t displayID, platform::Rect sourceRect,
                                                 std::int64_t outputWidth, std::int64_t outputHeight)
    : displayID(displayID), sourceRect(sourceRect), outputWidth(outputWidth), outputHeight(outputHeight) {
    // Width and height as reported are their absolute values.
    const double width = std::fabs(sourceRect.size.width);
    const double height = std::fabs(sourceRect.size.height);
    constexpr std::int64_t maximumOutput = std::numeric_limits<std::uint32_t>::max();
    // The output size travels as unsigned 32-bit values: larger ones are refused too.
    if (displayID == 0 || !(width > 0) || !(height > 0) || !std::isfinite(width) || !std::isfinite(height) ||
        !std::isfinite(sourceRect.origin.x) || !std::isfinite(sourceRect.origin.y) || outputWidth <= 0 ||
        outputHeight <= 0 || outputWidth > maximumOutput || outputHeight > maximumOutput) {
        throw VirtualDisplayH264CaptureError::invalidConfiguration(regionInvalidText);
    }
}

HostError::VirtualDisplayStreamHostError(Case kind, std::string detail, std::string description)
    : Error(std::move(description)), kind(kind), detail(std::move(detail)) {}

HostError HostError::listenerStartupFailed(std::string detail) {
    std::string text = "The Mac display.stream listener failed to start: " + detail;
    return HostError(Case::listenerStartupFailed, std::move(detail), std::move(text));
}

HostError HostError::cleanupFailed(std::string detail) {
    std::string text = "The Mac Display Host could not release all operation resources: " + detail;
    return HostError(Case::cleanupFailed, std::move(detail), std::move(text));
}

HostError HostError::runtimeRoleDisabled() {
    return HostError(Case::runtimeRoleDisabled, {},
                     "Mac display server mode requires both the mac-display-server runtime role and "
                     "experimental virtual-display feature gate.");
}

HostError HostError::operationAlreadyActive() {
    return HostError(Case::operationAlreadyActive, {},
                     "A Mac virtual-display stream operation is already active.");
}

HostError HostError::listenerStartupTimedOut() {
    return HostError(Case::listenerStartupTimedOut, {},
                     "The Mac display.stream listener did not become ready before the deadline.");
}

// One operation's resources, shared by the host and the operation's tasks.
class VirtualDisplayStreamHost::OperationResources {
public:
    OperationResources(std::shared_ptr<DisplayStreamPacketQueue> queue, VirtualDisplayHandle display,
                       std::int64_t initialBitRate,
                       DisplayHostResourceTeardown::ReleaseStep destroyDisplay)
        : queue(queue), display(std::move(display)),
          teardown([queue](const std::string& reason) { queue->finish(reason); }, std::move(destroyDisplay)),
          adaptiveBitrate(initialBitRate, minimumAdaptiveBitRate, maximumAdaptiveBitRate) {}

    const std::shared_ptr<DisplayStreamPacketQueue> queue;
    const VirtualDisplayHandle display;
    DisplayStreamTcpWriteTelemetry writeTelemetry;
    DisplayHostResourceTeardown teardown;

    std::mutex captureLock;
    std::function<DisplayCaptureSessionSnapshot()> captureSnapshotProvider;
    std::function<void(std::int64_t)> bitRateUpdater;
    std::shared_ptr<DisplayRemoteCursorMonitor> cursorMonitor;
    DisplayStreamAdaptiveBitrateController adaptiveBitrate;

    static constexpr std::chrono::seconds captureStartWaitLimit{15};
    std::mutex captureStartLock;
    std::condition_variable captureStartDone;
    bool captureStarting = false;
    std::thread::id captureStartThread;

    std::atomic<bool> receiverConnected{false};
    std::function<void()> keyframeRequester;

    // A capture that cannot take the request keeps its stream as it is.
    void requestKeyframe() {
        std::function<void()> requester;
        {
            std::lock_guard guard(captureLock);
            requester = keyframeRequester;
        }
        if (requester) {
            try {
                requester();
            } catch (const std::exception&) {
            }
        }
    }

    void setCapture(const std::shared_ptr<DisplayCaptureSession>& session) {
        {
            std::lock_guard guard(captureLock);
            captureSnapshotProvider = [session] { return session->snapshot(); };
            bitRateUpdater = [session](std::int64_t rate) { session->updateAverageBitRate(rate); };
            keyframeRequester = [session] { session->requestKeyframe(); };
        }
        teardown.installCaptureStop([session] { session->stop(displayReleaseTimeout); });
    }

    // The capture starts on the pool after start() has returned. Stop and shutdown wait
    // for that task, so no part of an operation is still running once it is released.
    void beginCaptureStart() {
        std::lock_guard guard(captureStartLock);
        captureStarting = true;
    }
    void enterCaptureStart() {
        std::lock_guard guard(captureStartLock);
        captureStartThread = std::this_thread::get_id();
    }
    void endCaptureStart() {
        {
            std::lock_guard guard(captureStartLock);
            captureStarting = false;
            captureStartThread = std::thread::id{};
        }
        captureStartDone.notify_all();
    }
    void waitForCaptureStart() {
        std::unique_lock guard(captureStartLock);
        if (captureStartThread == std::this_thread::get_id()) {
            return; // a stop reached from inside the task itself
        }
        captureStartDone.wait_for(guard, captureStartWaitLimit, [this] { return !captureStarting; });
    }

    void cancel(const std::string& reason) {
        std::shared_ptr<DisplayRemoteCursorMonitor> monitor;
        {
            std::lock_guard guard(captureLock);
            monitor = std::move(cursorMonitor);
        }
        if (monitor) {
            monitor->stop();
        }
        teardown.cancel(reason);
    }
};

struct VirtualDisplayStreamHost::OperationBinding {
    explicit OperationBinding(DisplayStreamOperationToken token) : value(std::move(token)) {}
    DisplayStreamOperationToken get() {
        std::lock_guard guard(lock);
        return value;
    }
    void set(DisplayStreamOperationToken token) {
        std::lock_guard guard(lock);
        value = std::move(token);
    }

    std::mutex lock;
    DisplayStreamOperationToken value;
};

struct VirtualDisplayStreamHost::ListenerStartup {
    platform::DispatchSemaphore semaphore{0};
    std::mutex lock;
    bool signaled = false;
    std::optional<std::uint16_t> port;
    std::exception_ptr error;

    void ready(std::uint16_t boundPort) {
        std::lock_guard guard(lock);
        port = boundPort;
        signalOnce();
    }
    void failed(std::exception_ptr e) {
        std::lock_guard guard(lock);
        error = std::move(e);
        signalOnce();
    }

private:
    void signalOnce() {
        if (!signaled) {
            signaled = true;
            semaphore.signal();
        }
    }
};

struct VirtualDisplayStreamHost::Core {
    std::shared_ptr<DisplayStreamOperationOwner> owner =
        std::make_shared<DisplayStreamOperationOwner>();
    std::shared_ptr<DirectScreenApprovalCoordinator> approvalCoordinator =
        std::make_shared<DirectScreenApprovalCoordinator>();
    // Where cursor samples are taken, one serial queue for the host's life.
    std::shared_ptr<platform::DispatchQueue> cursorQueue =
        std::make_shared<platform::DispatchQueue>("quandrel.display-host.cursor");

    std::mutex observerLock;
    ReceiverObserver receiverObserver;

    ReceiverObserver observer() {
        std::lock_guard guard(observerLock);
        return receiverObserver;
    }
    std::shared_ptr<const FrameObserver> frameObserver;
    std::shared_ptr<const FrameObserver> encodedFrameObserver() {
        std::lock_guard guard(observerLock);
        return frameObserver;
    }

    std::mutex lifecycleLock;
    std::shared_ptr<OperationResources> currentResources;
    bool startInProgress = false;
    // The last operation whose capture start was handed to the pool. Its serving task
    // may have released it already, yet stop and shutdown still wait for that start.
    std::weak_ptr<OperationResources> lastCaptureStart;

    void waitForLastCaptureStart() {
        std::shared_ptr<OperationResources> resources;
        {
            std::lock_guard guard(lifecycleLock);
            resources = lastCaptureStart.lock();
        }
        if (resources) {
            resources->waitForCaptureStart();
        }
    }

    std::shared_ptr<OperationResources> current() {
        std::lock_guard guard(lifecycleLock);
        return currentResources;
    }

    void endStart() {
        std::lock_guard guard(lifecycleLock);
        startInProgress = false;
    }

    // Asks the teardown before taking the lock: never two locks at once.
    void clearResources(const std::shared_ptr<OperationResources>& resources) {
        if (!resources->teardown.cleanupComplete()) {
            return;
        }
        std::lock_guard guard(lifecycleLock);
        if (currentResources == resources) {
            currentResources.reset();
        }
    }

    void reserveStart() {
        std::unique_lock guard(lifecycleLock);
        if (startInProgress) {
            throw HostError::operationAlreadyActive();
        }
        for (;;) {
            if (!currentResources) {
                startInProgress = true;
                return;
            }
            const std::shared_ptr<OperationResources> resources = currentResources;
            guard.unlock();
            if (!resources->teardown.isCancelled()) {
                throw HostError::operationAlreadyActive();
            }
            resources->teardown.retryCleanup();
            if (!resources->teardown.cleanupComplete()) {
                throw HostError::cleanupFailed(resources->teardown.cleanupError().value_or(
                    "previous operation cleanup is still pending"));
            }
            clearResources(resources);
            guard.lock();
            if (startInProgress) {
                throw HostError::operationAlreadyActive();
            }
        }
    }

    [[noreturn]] void rollBack(const std::shared_ptr<OperationResources>& resources,
                               std::exception_ptr error) {
        resources->cancel("error");
        clearResources(resources);
        if (std::optional<std::string> cleanup = resources->teardown.cleanupError()) {
            error = std::make_exception_ptr(
                HostError::cleanupFailed("start failed: " + describe(error) + "; " + *cleanup));
        }
        endStart();
        std::rethrow_exception(error);
    }

    // After stop or shutdown: the release must be complete, else it stays for a retry.
    void finishRelease(const std::shared_ptr<OperationResources>& resources) {
        resources->teardown.retryCleanup();
        if (!resources->teardown.cleanupComplete()) {
            throw HostError::cleanupFailed(
                resources->teardown.cleanupError().value_or("operation cleanup is still pending"));
        }
        clearResources(resources);
    }
};

VirtualDisplayStreamHost::VirtualDisplayStreamHost(std::map<std::string, std::string> environment,
                                                         bool requiresLegacyRuntimeRole)
    : environment_(std::move(environment)), requiresLegacyRuntimeRole_(requiresLegacyRuntimeRole),
      core_(std::make_shared<Core>()) {}

VirtualDisplayStreamHost::~VirtualDisplayStreamHost() {
    try {
        shutdown("user_stop");
    } catch (const std::exception&) {
        // Nothing is left to report to.
    }
}

VirtualDisplayConfiguration
VirtualDisplayStreamHost::aspectMatchedMirrorConfiguration(const VirtualDisplayConfiguration& base,
                                                              std::int64_t w, std::int64_t h) {
    VirtualDisplayConfiguration matched = base;
    if (w > 0 && h > 0 && base.width != 0 && base.height != 0) {
        const double aspect = double(w) / double(h);
        if (std::isfinite(aspect) && aspect > 0) {
            if (aspect >= 1.0) {
                matched.height = evenDimension(double(base.width) / aspect);
            } else {
                matched.width = evenDimension(aspect * double(base.height));
            }
        }
    }
    return matched;
}

std::int64_t VirtualDisplayStreamHost::queueCapacity(std::int64_t fps) {
    return fps < 30 ? 3 : fps / 10;
}

std::int64_t VirtualDisplayStreamHost::keyframeInterval(std::int64_t fps) {
    return fps < 2 ? 1 : fps / 2;
}

DisplayStreamStart VirtualDisplayStreamHost::makeStartMessage(
    const std::string& sessionID, const std::string& streamID, const VirtualDisplayHandle& display,
    std::int64_t fps, std::int64_t startedAtNs, DisplayStreamHostMode mode,
    const std::string& hostDeviceID, const DisplayStreamOperationToken& token,
    const std::optional<std::string>& displayOperationIDOverride, bool cursorOverlay) {
    DisplayStreamStart start;
    start.type = "display.stream.start";
    start.sessionId = sessionID;
    start.streamId = streamID;
    start.codec = "video/h264-annexb";
    start.width = display.width;
    start.height = display.height;
    start.fpsTarget = fps;
    start.timescale = 1'000'000'000;
    start.transport = "tcp.length-prefixed-binary-display-stream";
    start.fallbackMessageType = "display.frame";
    start.startedAtNs = startedAtNs;
    start.platform = "macos";
    start.mode = std::string(toString(mode));
    start.hostDeviceId = hostDeviceID;
    start.receiverDeviceId = token.receiverDeviceID;
    start.requestId = token.requestID;
    if (token.receiverDeviceID) {
        start.displayOperationId = displayOperationIDOverride.value_or(token.displayOperationID());
    }
    if (cursorOverlay) {
        start.cursorMode = "metadata_v1";
    }
    return start;
}

namespace {

// The display an operation shows: a region of a selected display, the primary
// display mirrored, or a new virtual display (`destroyDisplay` then gives it back).
// Nothing else exists yet.
VirtualDisplayHandle makeDisplay(DisplayStreamHostMode mode,
                                    const VirtualDisplayConfiguration& configuration,
                                    const std::optional<DisplayCaptureRegion>& captureRegion,
                                    const std::map<std::string, std::string>& environment,
                                    DisplayHostResourceTeardown::ReleaseStep& destroyDisplay) {
    switch (mode) {
    case DisplayStreamHostMode::signatureRegionCapture: {
        const std::optional<platform::CaptureDisplay> display =
            captureRegion ? onlineDisplay(captureRegion->displayID) : std::nullopt;
        if (!display) {
            throw HostError::listenerStartupFailed("A valid selected-display signature region is required.");
        }
        // Only the display's size counts, not where it lies among the others.
        const platform::Rect local{{0, 0}, display->bounds.size};
        if (!contains(local, captureRegion->sourceRect)) {
            throw HostError::listenerStartupFailed(
                "The signature region must remain inside the selected display.");
        }
        return VirtualDisplayHandle{platform::Uuid::random(),
                                       captureRegion->displayID,
                                       "Selected Mac Signature Region",
                                       static_cast<std::uint32_t>(captureRegion->outputWidth),
                                       static_cast<std::uint32_t>(captureRegion->outputHeight),
                                       configuration.refreshRate};
    }
    case DisplayStreamHostMode::mirrorCapturePreview: {
        const std::optional<platform::CaptureDisplay> main = onlineMainDisplay();
        if (!main) {
            throw HostError::listenerStartupFailed(
                "The primary Mac display is unavailable for mirror capture.");
        }
        const VirtualDisplayConfiguration matched =
            VirtualDisplayStreamHost::aspectMatchedMirrorConfiguration(
                configuration, static_cast<std::int64_t>(main->bounds.size.width),
                static_cast<std::int64_t>(main->bounds.size.height));
        return VirtualDisplayHandle{
            platform::Uuid::random(), main->displayID,          "Primary Mac Display Mirror", matched.width,
            matched.height,           configuration.refreshRate};
    }
    case DisplayStreamHostMode::extendedScreen: {
        auto provider = std::make_shared<VirtualDisplayExperimentalProvider>(environment);
        VirtualDisplayHandle handle = provider->create(configuration, 5.0);
        destroyDisplay = [provider, id = handle.id] { provider->destroy(id, displayReleaseTimeout); };
        return handle;
    }
    }
    return {};
}

// The capture of the display into the queue: its frames go in, its idle state
// marks the producer, and its failure fails the queue and cancels the operation.
std::shared_ptr<DisplayCaptureSession>
makeCaptureSession(const VirtualDisplayHandle& handle, std::int64_t fps,
                   const std::optional<platform::Rect>& sourceRect, bool cursorOverlay, std::int64_t interval,
                   const std::shared_ptr<DisplayStreamPacketQueue>& queue,
                   const std::weak_ptr<VirtualDisplayStreamHost::OperationResources>& weakResources,
                   std::shared_ptr<const VirtualDisplayStreamHost::FrameObserver> observer) {
    return DisplayCaptureSession::make(
        handle.displayID, handle.width, handle.height, fps, sourceRect, !cursorOverlay, interval, 3,
        [queue, weakResources, observer = std::move(observer)](const EncodedH264AnnexBFrame& frame) {
            if (observer && *observer) {
                (*observer)(frame);
            }
            try {
                // A queue that overflowed takes nothing but a keyframe: one is asked for
                // at once, or a still screen would leave the receiver on its old picture.
                queue->append(frame, [&weakResources] {
                    if (auto r = weakResources.lock()) {
                        r->requestKeyframe();
                    }
                });
            } catch (const DisplayStreamPacketQueueError& error) {
                if (error.kind != DisplayStreamPacketQueueError::Case::closed) {
                    queue->fail(error);
                }
            } catch (const std::exception& error) {
                queue->fail(error);
            }
        },
        [queue](bool idle) {
            if (idle) {
                queue->markProducerAlive(platform::monotonicNanoseconds(), true);
            } else {
                queue->clearProducerIdle();
            }
        },
        [queue, weakResources](const Error& error) {
            queue->fail(error);
            // Not on the capture's own thread: its stop waits for that thread.
            platform::dispatchGlobal(platform::QualityOfService::userInitiated, [weakResources] {
                if (auto r = weakResources.lock()) {
                    r->cancel("error");
                }
            });
        });
}

// The legacy multicast advertisement, every 2 s until the operation ends.
void broadcastLegacyDiscovery(
    const std::shared_ptr<VirtualDisplayStreamHost::OperationResources>& resources,
    const DiscoveryAdvertisement& advertisement) {
    platform::dispatchGlobal(platform::QualityOfService::utility, [resources, advertisement] {
        while (!resources->teardown.isCancelled()) {
            try {
                DiscoveryMulticastBroadcaster{"239.255.42.42", 48220}.broadcast(advertisement, 1, 2.0);
            } catch (const std::exception& error) {
                resources->queue->fail(error);
                resources->cancel("error");
                return;
            }
            for (int i = 0; i < 20; ++i) {
                if (resources->teardown.isCancelled()) {
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        }
    });
}

} // namespace

// The steps of start() that reach the host's own parts.
struct VirtualDisplayStreamHost::StartSteps {
    // What the serving thread holds of the operation.
    struct ServingTask {
        std::weak_ptr<Core> weakCore;
        std::shared_ptr<OperationBinding> binding;
        std::shared_ptr<OperationResources> resources;
        std::shared_ptr<DisplayStreamPacketQueue> queue;
        std::uint16_t port = 0;
        std::string advertisedHost;
        DisplayStreamStart startMessage;
        std::optional<DirectScreenServerHandshake> handshake;
        std::string expectedAddress;
        std::shared_ptr<ListenerStartup> startup;
        DisplayStreamBinaryTcpServer::ReceiverLifecycle receiverLifecycle;
    };

    // Without a pre-approved receiver the client asks first; the host's approval
    // binds that client to the operation.
    static DirectScreenServerHandshake directScreenHandshake(const std::weak_ptr<Core>& weakCore,
                                                             const std::shared_ptr<OperationBinding>& binding,
                                                             const std::string& hostDeviceID,
                                                             const std::string& advertisedHost,
                                                             std::uint16_t port) {
        return DirectScreenServerHandshake{
            hostDeviceID, "direct-screen://" + advertisedHost + ":" + std::to_string(port),
            directScreenApprovalTimeout,
            [weakCore, binding, hostDeviceID](const DirectScreenRequest& request,
                                              const std::function<bool()>& isCancelled) {
                std::shared_ptr<DisplayStreamOperationOwner> owner;
                std::shared_ptr<DirectScreenApprovalCoordinator> coordinator;
                if (auto c = weakCore.lock()) {
                    owner = c->owner;
                    coordinator = c->approvalCoordinator;
                } else {
                    throw DirectScreenHandshakeError::cancelled();
                }
                DirectScreenDecision decision{"display.direct.decision",
                                              request.requestID,
                                              hostDeviceID,
                                              request.clientDeviceID,
                                              false,
                                              std::nullopt,
                                              "host_denied"};
                try {
                    if (coordinator->waitForDecision(request, directScreenApprovalTimeout, isCancelled)) {
                        const DisplayStreamOperationToken bound =
                            owner->bindReceiver(binding->get(), request.clientDeviceID, request.requestID);
                        binding->set(bound);
                        decision.allowed = true;
                        decision.operationID = bound.displayOperationID();
                        decision.reason = "host_allowed";
                    }
                } catch (const DirectScreenHandshakeError& error) {
                    if (error.kind != DirectScreenHandshakeError::Case::approvalExpired) {
                        throw;
                    }
                    decision.reason = "approval_expired";
                }
                return decision;
            }};
    }

    // A receiver coming asks for a keyframe; the observer hears of every change.
    // The workspace's viewer may lose its stream and reopen it on the same share;
    // the direct-screen path keeps one receiver per operation.
    static DisplayStreamBinaryTcpServer::ReceiverLifecycle
    receiverLifecycle(const std::weak_ptr<Core>& weakCore,
                      const std::weak_ptr<OperationResources>& weakResources, const std::string& streamID,
                      bool readmitAfterReceiverLoss) {
        DisplayStreamBinaryTcpServer::ReceiverLifecycle lifecycle;
        lifecycle.readmitAfterReceiverLoss = readmitAfterReceiverLoss;
        lifecycle.onReceiverChange = [weakCore, weakResources, streamID](bool connected) {
            if (auto r = weakResources.lock()) {
                r->receiverConnected = connected;
                if (connected) {
                    r->requestKeyframe();
                }
            }
            if (auto c = weakCore.lock()) {
                if (const ReceiverObserver observer = c->observer()) {
                    observer(streamID, connected);
                }
            }
        };
        return lifecycle;
    }

    // The sent bytes steer the encoder's bit rate.
    static void adaptBitRate(OperationResources& resources,
                             const DisplayStreamTcpWriteTelemetrySnapshot& snapshot) {
        std::optional<std::int64_t> rate;
        std::function<void(std::int64_t)> updater;
        {
            std::lock_guard guard(resources.captureLock);
            rate = resources.adaptiveBitrate.observe(
                snapshot.framedByteCount, snapshot.retransmitByteCount,
                snapshot.latestSmoothedRoundTripTimeMilliseconds, snapshot.latestSendBufferBytes,
                snapshot.lossRecoveryObserved, snapshot.reorderingObserved);
            updater = resources.bitRateUpdater;
        }
        if (rate && updater) {
            try {
                updater(*rate);
            } catch (const std::exception&) {
            }
        }
    }

    // Serves the stream until it ends, then finishes or fails the operation with
    // the reason it ended for (on a thread of its own).
    static void serve(const ServingTask& task) {
        const auto& weakCore = task.weakCore;
        const auto& binding = task.binding;
        const auto& resources = task.resources;
        const auto& queue = task.queue;
        const auto& port = task.port;
        const auto& advertisedHost = task.advertisedHost;
        const auto& startMessage = task.startMessage;
        const auto& handshake = task.handshake;
        const auto& expectedAddress = task.expectedAddress;
        const auto& startup = task.startup;
        const auto& receiverLifecycle = task.receiverLifecycle;
        const auto report = [&](const std::function<void(DisplayStreamOperationOwner&,
                                                         const DisplayStreamOperationToken&)>& call) {
            if (auto c = weakCore.lock()) {
                call(*c->owner, binding->get());
            }
        };
        const auto finishOrFail = [&](const std::string& reason) {
            if (std::optional<std::string> cleanup = resources->teardown.cleanupError()) {
                report([&](auto& owner, const auto& token) {
                    owner.fail(token, HostError::cleanupFailed(*cleanup));
                });
            } else {
                report([&](auto& owner, const auto& token) { owner.finish(token, reason); });
            }
        };
        try {
            DisplayStreamBinaryTcpServer{}.serveStreaming(
                port, advertisedHost, startMessage, *queue, std::nullopt, packetTimeout, heartbeatInterval,
                [resources] { return resources->teardown.isCancelled(); }, handshake, expectedAddress,
                &resources->writeTelemetry,
                [resources](const DisplayStreamTcpWriteTelemetrySnapshot& snapshot) {
                    adaptBitRate(*resources, snapshot);
                },
                [startup](std::uint16_t boundPort) { startup->ready(boundPort); }, receiverLifecycle);
            resources->cancel(queue->stopReason("end_of_stream"));
            finishOrFail(queue->stopReason("end_of_stream"));
        } catch (const DisplayStreamBinaryTcpServerError& error) {
            if (error.kind == DisplayStreamBinaryTcpServerError::Case::receiverDisconnected) {
                resources->cancel("receiver_disconnect");
                finishOrFail("receiver_disconnect");
            } else {
                const std::string reason = queue->stopReason("end_of_stream");
                resources->cancel(reason);
                auto c = weakCore.lock();
                const DisplayStreamOperationToken token = binding->get();
                if (c && c->owner->isCurrent(token)) {
                    if (reason == "error") {
                        c->owner->fail(token, DisplayStreamPacketQueueError::producerFailed(
                                                  "capture operation cancelled after producer failure"));
                    } else {
                        finishOrFail(reason);
                    }
                }
            }
        } catch (const std::exception& error) {
            startup->failed(std::current_exception());
            resources->cancel("error");
            if (std::optional<std::string> cleanup = resources->teardown.cleanupError()) {
                const HostError failure =
                    HostError::cleanupFailed("stream failed: " + std::string(error.what()) + "; " + *cleanup);
                report([&](auto& owner, const auto& token) { owner.fail(token, failure); });
            } else {
                report([&](auto& owner, const auto& token) { owner.fail(token, error); });
            }
        }
        if (auto c = weakCore.lock()) {
            c->clearResources(resources);
        }
    }

    // The port the listener bound, once it has; a listener that fails or does not
    // come within the timeout ends the start (the operation stopped, its resources let go).
    static std::uint16_t awaitListener(Core& core, const DisplayStreamOperationToken& token,
                                       const std::shared_ptr<OperationResources>& resources,
                                       ListenerStartup& startup, double startupTimeout) {
        const auto deadline = std::chrono::steady_clock::now() +
                              std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                  std::chrono::duration<double>(std::max(0.0, startupTimeout)));
        if (!startup.semaphore.waitUntil(deadline)) {
            try {
                core.owner->stop(token.sessionID, token.receiverDeviceID, token.displayOperationID(),
                                 "error");
            } catch (const std::exception&) {
            }
            core.clearResources(resources);
            throw HostError::listenerStartupTimedOut();
        }
        std::optional<std::uint16_t> boundPort;
        std::exception_ptr listenerError;
        {
            std::lock_guard guard(startup.lock);
            boundPort = startup.port;
            listenerError = startup.error;
        }
        if (listenerError) {
            core.clearResources(resources);
            throw HostError::listenerStartupFailed(describe(listenerError));
        }
        if (!boundPort) {
            core.clearResources(resources);
            throw HostError::listenerStartupTimedOut();
        }
        return *boundPort;
    }

    // The cursor monitor (with the overlay), then the capture started on a thread of
    // its own (unless `captureStarted`: the start itself waited for it); a capture that
    // fails to start fails the operation.
    static void startCapture(const std::shared_ptr<Core>& core,
                             const std::shared_ptr<OperationResources>& resources,
                             const std::shared_ptr<DisplayCaptureSession>& session,
                             std::uint32_t displayID, bool cursorOverlay,
                             const DisplayStreamOperationToken& boundToken, double startupTimeout,
                             bool captureStarted) {
        if (cursorOverlay) {
            const std::shared_ptr<DisplayStreamPacketQueue> queue = resources->queue;
            auto monitor = DisplayRemoteCursorMonitor::make(
                displayID, std::nullopt,
                [queue](const DisplayStreamCursorSample& sample) {
                    try {
                        queue->publishCursor(sample);
                    } catch (const DisplayStreamPacketQueueError& error) {
                        if (error.kind != DisplayStreamPacketQueueError::Case::closed) {
                            queue->fail(error);
                        }
                    } catch (const std::exception& error) {
                        queue->fail(error);
                    }
                },
                core->cursorQueue);
            std::lock_guard guard(resources->captureLock);
            resources->cursorMonitor = std::move(monitor);
        }
        resources->beginCaptureStart();
        {
            std::lock_guard guard(core->lifecycleLock);
            core->lastCaptureStart = resources;
        }
        platform::dispatchGlobal(platform::QualityOfService::userInitiated,
                                 [core, resources, session, boundToken, startupTimeout, captureStarted] {
                                     resources->enterCaptureStart();
                                     struct Done {
                                         OperationResources& resources;
                                         ~Done() { resources.endCaptureStart(); }
                                     } done{*resources};
                                     if (resources->teardown.isCancelled()) {
                                         return;
                                     }
                                     std::shared_ptr<DisplayRemoteCursorMonitor> monitor;
                                     {
                                         std::lock_guard guard(resources->captureLock);
                                         monitor = resources->cursorMonitor;
                                     }
                                     if (monitor) {
                                         monitor->start();
                                         if (resources->teardown.isCancelled()) {
                                             monitor->stop();
                                             return;
                                         }
                                     }
                                     try {
                                         if (!captureStarted) {
                                             session->start(startupTimeout);
                                         }
                                     } catch (const std::exception& error) {
                                         resources->queue->fail(error);
                                         resources->cancel("error");
                                         core->owner->fail(boundToken, error);
                                         core->clearResources(resources);
                                     }
                                 });
    }
};

VirtualDisplayStreamHostStartResult VirtualDisplayStreamHost::start(
    const std::string& sessionID, const std::string& hostDeviceID, const std::string& advertisedHost,
    std::uint16_t port, DisplayStreamHostMode mode, const VirtualDisplayConfiguration& configuration,
    std::int64_t fps, const std::optional<DisplayCaptureRegion>& captureRegion, double startupTimeout,
    const std::optional<DisplayPreapprovedReceiver>& preapprovedReceiver, bool publishesLegacyDiscovery,
    const std::optional<std::string>& displayOperationIDOverride) {
    // 1. The legacy role gate, before anything is reserved.
    if (requiresLegacyRuntimeRole_ &&
        (environment_.empty() || !QuandrelRuntimeRolePolicy::displayServerEnabled(environment_))) {
        throw HostError::runtimeRoleDisabled();
    }
    const std::shared_ptr<Core> core = core_;
    // 2.
    core->reserveStart();

    // 3. The display. Nothing else exists yet.
    VirtualDisplayHandle handle;
    DisplayHostResourceTeardown::ReleaseStep destroyDisplay = [] {};
    try {
        handle = makeDisplay(mode, configuration, captureRegion, environment_, destroyDisplay);
    } catch (...) {
        core->endStart();
        throw;
    }

    // 4.-6. Identity, sizes and the queue.
    const std::int64_t startedAtNs = wallClockNanoseconds();
    const std::string streamID = "mac-vdisplay-" + platform::Uuid::random().lowercaseString();
    const std::int64_t capacity = queueCapacity(fps);
    const std::int64_t interval = keyframeInterval(fps);
    const std::int64_t initialBitRate =
        DisplayStreamH264RateControlPolicy::targetBitRate(handle.width, handle.height, fps);
    std::shared_ptr<DisplayStreamPacketQueue> queue;
    try {
        queue = std::make_shared<DisplayStreamPacketQueue>(
            sessionID, streamID, startedAtNs, capacity,
            DisplayStreamPacketQueueOverflowPolicy::resyncAtNextKeyframe);
    } catch (...) {
        // The display exists already: give it back before failing.
        try {
            destroyDisplay();
        } catch (const std::exception&) {
        }
        core->endStart();
        throw;
    }

    // 7. From here on every failure rolls back.
    auto resources = std::make_shared<OperationResources>(queue, handle, initialBitRate, destroyDisplay);
    const std::weak_ptr<OperationResources> weakResources = resources;
    try {
        // 8.-10. The capture session.
        const bool cursorOverlay = mode != DisplayStreamHostMode::signatureRegionCapture &&
                                   preapprovedReceiver && preapprovedReceiver->supportsRemoteCursorOverlay;
        std::optional<platform::Rect> sourceRect;
        if (mode == DisplayStreamHostMode::signatureRegionCapture) {
            sourceRect = captureRegion->sourceRect;
        }
        auto session = makeCaptureSession(handle, fps, sourceRect, cursorOverlay, interval, queue,
                                          weakResources, core->encodedFrameObserver());
        resources->setCapture(session);

        // 11.-13. The owner, the receiver, the binding.
        const std::shared_ptr<DisplayStreamOperationOwner> owner = core->owner;
        DisplayStreamOperationToken token =
            owner->beginWaiting(sessionID, streamID, startedAtNs, [weakResources] {
                if (auto r = weakResources.lock()) {
                    r->cancel("user_stop");
                }
            });
        if (preapprovedReceiver) {
            token = owner->bindReceiver(token, preapprovedReceiver->deviceID, preapprovedReceiver->requestID);
        }
        auto binding = std::make_shared<OperationBinding>(token);
        {
            std::lock_guard guard(core->lifecycleLock);
            core->currentResources = resources;
        }

        // 14.-15. The start message and the serving task.
        const std::weak_ptr<Core> weakCore = core;
        StartSteps::ServingTask serving{weakCore,
                                        binding,
                                        resources,
                                        queue,
                                        port,
                                        advertisedHost,
                                        makeStartMessage(sessionID, streamID, handle, fps, startedAtNs, mode,
                                                         hostDeviceID, token, displayOperationIDOverride,
                                                         cursorOverlay),
                                        std::nullopt,
                                        preapprovedReceiver ? preapprovedReceiver->expectedAddress : "",
                                        std::make_shared<ListenerStartup>(),
                                        StartSteps::receiverLifecycle(weakCore, weakResources, streamID,
                                                                      preapprovedReceiver.has_value())};
        if (!preapprovedReceiver) {
            serving.handshake =
                StartSteps::directScreenHandshake(weakCore, binding, hostDeviceID, advertisedHost, port);
        }
        const std::shared_ptr<ListenerStartup> startup = serving.startup;
        platform::dispatchGlobal(platform::QualityOfService::userInitiated,
                                 [serving = std::move(serving)] { StartSteps::serve(serving); });

        // 16. Wait for the listener.
        const std::uint16_t boundPort =
            StartSteps::awaitListener(*core, token, resources, *startup, startupTimeout);

        // 17.-18. The cursor monitor and the capture start. Where the desktop first asks
        // the user which screen to share, the start waits for that answer: a refusal
        // then fails the start itself, before any offer, with the user's words.
        const bool desktopAsks = platform::desktopAnswerAllowanceSeconds() > 0;
        if (desktopAsks) {
            session->start(startupTimeout);
        }
        StartSteps::startCapture(core, resources, session, handle.displayID, cursorOverlay, token,
                                 startupTimeout, desktopAsks);

        // 19.-20. The name and the advertisement.
        const std::string displayName =
            platform::localizedHostName().value_or("Mac") +
            (mode == DisplayStreamHostMode::extendedScreen ? " Virtual Screen" : " Primary Screen Mirror");
        DiscoveryAdvertisement advertisement = DisplayServerDiscovery::makeAdvertisement(
            advertisedHost, boundPort, displayName, hostDeviceID);

        // 21. The legacy multicast advertisement, every 2 s until the operation ends.
        if (publishesLegacyDiscovery) {
            broadcastLegacyDiscovery(resources, advertisement);
        }

        // 22.
        VirtualDisplayStreamHostStartResult result{token, mode, handle, std::move(advertisement),
                                                      boundPort};
        core->endStart();
        return result;
    } catch (...) {
        core->rollBack(resources, std::current_exception());
    }
}

void VirtualDisplayStreamHost::stop(const std::string& sessionID,
                                       const std::optional<std::string>& receiverDeviceID,
                                       const std::string& displayOperationID, const std::string& reason) {
    const std::shared_ptr<OperationResources> resources = core_->current();
    core_->owner->stop(sessionID, receiverDeviceID, displayOperationID, reason);
    core_->waitForLastCaptureStart();
    if (resources) {
        resources->waitForCaptureStart();
        core_->finishRelease(resources);
    }
}

void VirtualDisplayStreamHost::shutdown(const std::string& reason) {
    const std::shared_ptr<OperationResources> resources = core_->current();
    if (!resources) {
        core_->waitForLastCaptureStart();
        return;
    }
    if (!resources->teardown.isCancelled()) {
        const DisplayStreamOperationSnapshot snapshot = core_->owner->snapshot();
        if (snapshot.current) {
            const DisplayStreamOperationToken& token = *snapshot.current;
            core_->owner->stop(token.sessionID, token.receiverDeviceID, token.displayOperationID(), reason);
        } else {
            resources->cancel(reason);
        }
    }
    resources->waitForCaptureStart();
    core_->finishRelease(resources);
}

DisplayStreamOperationSnapshot VirtualDisplayStreamHost::snapshot() const {
    return core_->owner->snapshot();
}

std::optional<DirectScreenRequest> VirtualDisplayStreamHost::pendingDirectScreenRequest() const {
    return core_->approvalCoordinator->pendingRequest();
}

bool VirtualDisplayStreamHost::decideDirectScreen(const std::string& requestID, bool allowed) {
    return core_->approvalCoordinator->resolve(requestID, allowed);
}

std::optional<VirtualDisplayStreamHostTelemetry> VirtualDisplayStreamHost::telemetry() const {
    const std::shared_ptr<OperationResources> resources = core_->current();
    if (!resources) {
        return std::nullopt;
    }
    const DisplayStreamPacketQueueTelemetry queue = resources->queue->telemetry();
    std::function<DisplayCaptureSessionSnapshot()> provider;
    {
        std::lock_guard guard(resources->captureLock);
        provider = resources->captureSnapshotProvider;
    }
    const DisplayCaptureSessionSnapshot capture =
        provider ? provider() : DisplayCaptureSessionSnapshot{};
    const DisplayStreamTcpWriteTelemetrySnapshot write = resources->writeTelemetry.snapshot();
    DisplayStreamAdaptiveBitrateSnapshot rate;
    {
        std::lock_guard guard(resources->captureLock);
        rate = resources->adaptiveBitrate.snapshot();
    }
    return VirtualDisplayStreamHostTelemetry::gathered(queue, capture, write, rate,
                                                          resources->receiverConnected.load());
}

VirtualDisplayStreamHostTelemetry VirtualDisplayStreamHostTelemetry::gathered(
    const DisplayStreamPacketQueueTelemetry& queue, const DisplayCaptureSessionSnapshot& capture,
    const DisplayStreamTcpWriteTelemetrySnapshot& write, const DisplayStreamAdaptiveBitrateSnapshot& rate,
    bool receiverTakesStream) {
    // By name: many neighbours share a type, and a swap would still compile by position.
    return VirtualDisplayStreamHostTelemetry{
        .queuedFrameCount = queue.queued,
        .droppedFrameCount = queue.dropped,
        .congestionResyncCount = queue.congestionResyncs,
        .packetsSent = queue.nextSequence - 1,
        .receivedCaptureCallbackCount = capture.receivedCallbackCount,
        .captureCallbackCount = capture.capturedFrameCount,
        .idleCaptureCallbackCount = capture.idleCallbackCount,
        .blankCaptureCallbackCount = capture.blankCallbackCount,
        .suspendedCaptureCallbackCount = capture.suspendedCallbackCount,
        .startedCaptureCallbackCount = capture.startedCallbackCount,
        .stoppedCaptureCallbackCount = capture.stoppedCallbackCount,
        .unknownStatusCaptureCallbackCount = capture.unknownStatusCallbackCount,
        .captureCallbackIntervalAverageNs = capture.captureCallbackIntervalAverageNs,
        .captureCallbackIntervalP95Ns = capture.captureCallbackIntervalP95Ns,
        .captureCallbackIntervalMaxNs = capture.captureCallbackIntervalMaxNs,
        .encodedFrameCount = capture.encodedFrameCount,
        .submittedDistinctCaptureGenerationCount = capture.submittedDistinctCaptureGenerationCount,
        .submittedReusedCaptureGenerationCount = capture.submittedReusedCaptureGenerationCount,
        .skippedCaptureGenerationCount = capture.skippedCaptureGenerationCount,
        .distinctCaptureGenerationPacketCount = queue.distinctCaptureGenerations,
        .reusedCaptureGenerationPacketCount = queue.reusedCaptureGenerations,
        .unclassifiedCaptureGenerationPacketCount = queue.unclassifiedCaptureGenerations,
        .captureToEncodeOutputAverageNs = queue.captureToEncodeOutput.averageNanoseconds(),
        .captureToEncodeOutputMaxNs = queue.captureToEncodeOutput.maximumNanoseconds,
        .encodeSubmissionToOutputAverageNs = queue.encodeSubmissionToOutput.averageNanoseconds(),
        .encodeSubmissionToOutputMaxNs = queue.encodeSubmissionToOutput.maximumNanoseconds,
        .encodeOutputToQueueAverageNs = queue.encodeOutputToQueue.averageNanoseconds(),
        .encodeOutputToQueueMaxNs = queue.encodeOutputToQueue.maximumNanoseconds,
        .queueWaitAverageNs = queue.queueWait.averageNanoseconds(),
        .queueWaitMaxNs = queue.queueWait.maximumNanoseconds,
        .packetBuildAverageNs = queue.packetBuild.averageNanoseconds(),
        .packetBuildMaxNs = queue.packetBuild.maximumNanoseconds,
        .tcpFrameEncodingAverageNs = write.frameEncodingDuration.averageNanoseconds(),
        .tcpFrameEncodingMaxNs = write.frameEncodingDuration.maximumNanoseconds,
        .tcpKernelWriteAverageNs = write.kernelWriteDuration.averageNanoseconds(),
        .tcpKernelWriteMaxNs = write.kernelWriteDuration.maximumNanoseconds,
        .tcpSendCallCount = write.sendCallCount,
        .tcpMultiSendPacketCount = write.multiSendPacketCount,
        .tcpMaximumFramedPacketBytes = write.maximumFramedPacketBytes,
        .tcpConnectionInfoSampleCount = write.connectionInfoSampleCount,
        .tcpLatestSmoothedRoundTripTimeMs = write.latestSmoothedRoundTripTimeMilliseconds,
        .tcpMaximumSmoothedRoundTripTimeMs = write.maximumSmoothedRoundTripTimeMilliseconds,
        .tcpMaximumSendBufferBytes = write.maximumSendBufferBytes,
        .tcpRetransmitPacketCount = write.retransmitPacketCount,
        .tcpRetransmitByteCount = write.retransmitByteCount,
        .tcpLossRecoveryObserved = write.lossRecoveryObserved,
        .tcpReorderingObserved = write.reorderingObserved,
        .currentAdaptiveBitRate = rate.currentBitRate,
        .adaptiveBitRateDecreaseCount = rate.decreaseCount,
        .adaptiveBitRateIncreaseCount = rate.increaseCount,
        .adaptiveBitRateCongestionSampleCount = rate.congestionSampleCount,
        .receiverConnected = receiverTakesStream,
    };
}

void VirtualDisplayStreamHost::setReceiverObserver(ReceiverObserver observer) {
    std::lock_guard guard(core_->observerLock);
    core_->receiverObserver = std::move(observer);
}

void VirtualDisplayStreamHost::setFrameObserver(FrameObserver observer) {
    auto shared = observer ? std::make_shared<const FrameObserver>(std::move(observer)) : nullptr;
    std::lock_guard guard(core_->observerLock);
    core_->frameObserver = std::move(shared);
}

bool VirtualDisplayStreamHostTelemetry::everyPacketHasDistinctCaptureGeneration() const {
    return packetsSent > 0 && distinctCaptureGenerationPacketCount == packetsSent &&
           reusedCaptureGenerationPacketCount == 0 && unclassifiedCaptureGenerationPacketCount == 0;
}

double VirtualDisplayStreamHostTelemetry::distinctCaptureGenerationPacketRatio() const {
    return packetsSent == 0 ? 0.0 : double(distinctCaptureGenerationPacketCount) / double(packetsSent);
}

std::int64_t VirtualDisplayStreamHostTelemetry::captureCallbacksWithoutPacketCount() const {
    const std::uint64_t cap = std::numeric_limits<std::int64_t>::max();
    const auto distinct = static_cast<std::int64_t>(std::min(distinctCaptureGenerationPacketCount, cap));
    // Subtracting a non-negative value from a count cannot overflow below the minimum.
    const std::int64_t difference = captureCallbackCount - distinct;
    return difference < 0 ? 0 : difference;
}

} // namespace quandrel
