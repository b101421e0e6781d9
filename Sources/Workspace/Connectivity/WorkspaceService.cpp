#include "QuandrelMacUnified/Connectivity/MacUnifiedWorkspaceService.hpp"

#include "Platform/Core/EnumWords.hpp"
#include "QuandrelApple/Display/MacVirtualDisplayExperimentalProvider.hpp"
#include "QuandrelApple/Protocol/ProtocolModels.hpp"
#include "QuandrelMacUnified/Discovery/MacUnifiedDiscovery.hpp"

#include <algorithm>
#include <array>
#include <set>
#include <type_traits>

namespace quandrel {

namespace {

constexpr platform::EnumWordTable<MacUnifiedServiceAvailability, 5> availabilityNames = {{
    {MacUnifiedServiceAvailability::starting, "starting"},
    {MacUnifiedServiceAvailability::discoverable, "discoverable"},
    {MacUnifiedServiceAvailability::notDiscoverable, "not_discoverable"},
    {MacUnifiedServiceAvailability::localOnly, "local_only"},
    {MacUnifiedServiceAvailability::stopped, "stopped"},
}};

constexpr platform::EnumWordTable<MacUnifiedCameraPhase, 8> cameraPhaseNames = {{
    {MacUnifiedCameraPhase::idle, "idle"},
    {MacUnifiedCameraPhase::requested, "requested"},
    {MacUnifiedCameraPhase::starting, "starting"},
    {MacUnifiedCameraPhase::active, "active"},
    {MacUnifiedCameraPhase::paused, "paused"},
    {MacUnifiedCameraPhase::stopped, "stopped"},
    {MacUnifiedCameraPhase::denied, "denied"},
    {MacUnifiedCameraPhase::failed, "failed"},
}};

bool containsWord(const std::vector<std::string>& words, std::string_view word) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

} // namespace

std::string_view toString(MacUnifiedServiceAvailability availability) {
    return platform::enumWord(availabilityNames, availability);
}

std::optional<MacUnifiedServiceAvailability> parseMacUnifiedServiceAvailability(std::string_view rawValue) {
    return platform::parseEnumWord(availabilityNames, rawValue);
}

std::string_view toString(MacUnifiedCameraPhase phase) {
    return platform::enumWord(cameraPhaseNames, phase);
}

std::optional<MacUnifiedCameraPhase> parseMacUnifiedCameraPhase(std::string_view rawValue) {
    return platform::parseEnumWord(cameraPhaseNames, rawValue);
}

// ---------------------------------------------------------------------------
// Camera tools policy

bool MacUnifiedCameraToolsPolicy::canWatchDirectly(
    const std::optional<MacDesktopWorkspaceSnapshot>& workspace,
    const std::vector<std::string>& peerCapabilities) {
    return workspace && workspace->status == MacDesktopWorkspaceStatus::active &&
           workspace->localRole == MacDesktopWorkspaceRole::host && workspace->endpoint &&
           containsWord(workspace->endpoint->capabilities(),
                        ProtocolConstants::Capabilities::cameraDirectReceive) &&
           containsWord(peerCapabilities, ProtocolConstants::Capabilities::cameraVideoSource) &&
           containsWord(peerCapabilities, ProtocolConstants::Capabilities::cameraDirectSource);
}

bool MacUnifiedCameraToolsPolicy::isVisible(const std::optional<MacDesktopWorkspaceSnapshot>& workspace,
                                            const MacUnifiedCameraSnapshot& camera,
                                            const std::vector<std::string>& peerCapabilities) {
    if (!workspace || workspace->status != MacDesktopWorkspaceStatus::active ||
        workspace->localRole == MacDesktopWorkspaceRole::none) {
        return false;
    }
    const auto endpointReceives = [&] {
        return workspace->endpoint && containsWord(workspace->endpoint->capabilities(),
                                                   ProtocolConstants::Capabilities::cameraVirtualReceive);
    };
    if (workspace->localRole == MacDesktopWorkspaceRole::client) {
        return endpointReceives();
    }
    switch (camera.phase) {
    case MacUnifiedCameraPhase::requested:
    case MacUnifiedCameraPhase::starting:
    case MacUnifiedCameraPhase::active:
    case MacUnifiedCameraPhase::paused:
    case MacUnifiedCameraPhase::failed:
        return true; // an operation under way, or its failure, stays visible
    case MacUnifiedCameraPhase::idle:
    case MacUnifiedCameraPhase::stopped:
    case MacUnifiedCameraPhase::denied:
        break;
    }
    if (!containsWord(peerCapabilities, ProtocolConstants::Capabilities::cameraVideoSource)) {
        return false;
    }
    return endpointReceives() || canWatchDirectly(workspace, peerCapabilities);
}

// ---------------------------------------------------------------------------
// Construction and teardown

std::shared_ptr<MacUnifiedWorkspaceService>
MacUnifiedWorkspaceService::make(MacUnifiedDeviceIdentity identity, std::string displayName,
                                 std::shared_ptr<MacDesktopWorkspaceCoordinator> coordinator,
                                 std::shared_ptr<MacUnifiedTrustRegistry> trustRegistry,
                                 std::int64_t initialScreenTargetFPS,
                                 const std::vector<std::string>& clientCapabilities,
                                 MacUnifiedCameraReceiverReadiness cameraReceiverReadiness,
                                 std::shared_ptr<MacUnifiedCameraFramePublishing> cameraSinkPublisher,
                                 Environment environment, SecureChannelV1ControlConfiguration secureChannel,
                                 std::shared_ptr<MacWorkspaceSessionHistory> sessionHistory,
                                 MacUnifiedWorkspaceServiceDependencies dependencies) {
    return std::shared_ptr<MacUnifiedWorkspaceService>(new MacUnifiedWorkspaceService(
        std::move(identity), std::move(displayName), std::move(coordinator), std::move(trustRegistry),
        initialScreenTargetFPS, clientCapabilities, cameraReceiverReadiness, std::move(cameraSinkPublisher),
        std::move(environment), std::move(secureChannel), std::move(sessionHistory),
        std::move(dependencies)));
}

MacUnifiedWorkspaceService::MacUnifiedWorkspaceService(
    MacUnifiedDeviceIdentity identity, std::string displayName,
    std::shared_ptr<MacDesktopWorkspaceCoordinator> coordinator,
    std::shared_ptr<MacUnifiedTrustRegistry> trustRegistry, std::int64_t initialScreenTargetFPS,
    const std::vector<std::string>& clientCapabilities,
    MacUnifiedCameraReceiverReadiness cameraReceiverReadiness,
    std::shared_ptr<MacUnifiedCameraFramePublishing> cameraSinkPublisher, Environment environment,
    SecureChannelV1ControlConfiguration secureChannel,
    std::shared_ptr<MacWorkspaceSessionHistory> sessionHistory,
    MacUnifiedWorkspaceServiceDependencies dependencies)
    : identity_(std::move(identity)), displayName_(std::move(displayName)),
      coordinator_(std::move(coordinator)),
      featureCoordinator_(std::make_unique<MacUnifiedFeatureCoordinator>()),
      diagnostics_(dependencies.diagnostics ? std::move(dependencies.diagnostics)
                                            : std::make_shared<MacUnifiedDiagnosticLog>()),
      trustRegistry_(std::move(trustRegistry)),
      random_(dependencies.random
                  ? std::move(dependencies.random)
                  : std::shared_ptr<platform::RandomSource>(std::shared_ptr<platform::RandomSource>(),
                                                            &platform::systemRandom())),
      now_(dependencies.now ? std::move(dependencies.now) : [] { return std::chrono::system_clock::now(); }),
      recoveryTimeout_(dependencies.recoveryTimeout) {
    uptime_ = std::move(dependencies.uptime);
    schedule_ = std::move(dependencies.schedule);
    publisher_ = std::make_unique<MacUnifiedWorkspacePublisher>(*this, *this, std::move(sessionHistory));
    // A set, then its ascending order: no word twice.
    const std::set<std::string> distinct(clientCapabilities.begin(), clientCapabilities.end());
    clientCapabilities_.assign(distinct.begin(), distinct.end());
    secureChannel_ = std::move(secureChannel);
    hostCapabilities_ = MacUnifiedDiscoveryContract::hostCapabilities(cameraReceiverReadiness,
                                                                      secureChannel_.advertisesCapability());
    environment_ = std::move(environment);
    admission_ =
        std::make_unique<MacUnifiedRequestAdmission>(*this, *this, dependencies.incomingRequestTimeout);
    pendingPlaces_ = std::make_unique<MacUnifiedPendingConnections>(
        *this, *this, *admission_, dependencies.firstRequestTimeout,
        dependencies.firstRequestGraceUnderPressure);
    outgoing_ = std::make_unique<MacUnifiedOutgoingRequest>(*this, *this);
    frameRejection_ = std::make_unique<MacUnifiedFrameRejection>(*this, *this);
    listenerRoom_ = std::make_unique<MacUnifiedListenerRoom>(
        *this, *this, random_,
        dependencies.continuousTime
            ? std::move(dependencies.continuousTime)
            : std::shared_ptr<const platform::ContinuousTimeSource>(
                  std::shared_ptr<const platform::ContinuousTimeSource>(), &platform::systemContinuousTime()),
        std::move(dependencies.dnsSd));
    // Extend is offered only where a virtual display could be made now, judged on
    // the same environment the host screen runtime creates its displays with. With
    // the switch off nothing is said; a desktop that cannot add one is told.
    screenCoordinator_ = std::make_unique<MacUnifiedScreenCoordinator>(
        environment_, initialScreenTargetFPS, [](const Environment& environment) {
            const auto probe = MacVirtualDisplayExperimentalProvider::probe(environment);
            if (!probe.featureEnabled) {
                return MacUnifiedExtendSupport::switchedOff;
            }
            return probe.runtimeSupported() ? MacUnifiedExtendSupport::available
                                            : MacUnifiedExtendSupport::desktopCannotAddDisplay;
        });
    viewerCoordinator_ = std::make_unique<MacUnifiedViewerCoordinator>();
    // The rooms, in their list's order; each is built with the service as its hosts
    // unless it needs more.
    rooms_.build([&]<class Room>(std::type_identity<Room>) -> std::unique_ptr<Room> {
        if constexpr (std::is_same_v<Room, MacUnifiedCameraRoom>) {
            return std::make_unique<Room>(*this, *this, std::move(dependencies.cameraCapture),
                                          std::move(dependencies.cameraSinkPublisherLookup),
                                          cameraReceiverReadiness, std::move(cameraSinkPublisher),
                                          clientCapabilities_);
        } else if constexpr (std::is_same_v<Room, MacUnifiedScreenRoom>) {
            return std::make_unique<Room>(*this, *this, environment_);
        } else if constexpr (std::is_same_v<Room, MacUnifiedFilesRoom>) {
            return std::make_unique<Room>(*this, *this, std::move(dependencies.fileReceive),
                                          dependencies.fileOfferTimeout);
        } else if constexpr (std::is_same_v<Room, MacUnifiedControlRoom>) {
            return std::make_unique<Room>(
                *this, *this,
                std::make_unique<MacUnifiedControlInjector>(std::move(dependencies.controlInput),
                                                            std::move(dependencies.controlDisplays)),
                environment_);
        } else if constexpr (std::is_same_v<Room, MacUnifiedSignaturePadRoom>) {
            return std::make_unique<Room>(*this, *this, std::move(dependencies.signaturePad),
                                          std::make_unique<MacUnifiedSignaturePadRuntime>(environment_));
        } else if constexpr (std::is_constructible_v<Room, MacUnifiedWorkspaceRoomHost&>) {
            return std::make_unique<Room>(static_cast<MacUnifiedWorkspaceRoomHost&>(*this));
        } else {
            return std::make_unique<Room>(*this, *this);
        }
    });
    pairing_ = std::make_unique<MacUnifiedPairingRoom>(*this, *this);
}

MacUnifiedWorkspaceService::~MacUnifiedWorkspaceService() {
    forEachRoom([](MacUnifiedWorkspaceRoom& room) { room.cancelJobsForTeardown(); });
    forEachRoom([](MacUnifiedWorkspaceRoom& room) { room.shutDown(); });
    listenerRoom_->stopListener();
    // Nothing else holds these connections: none may outlive the service.
    if (activeConnection_) {
        activeConnection_->cancel();
    }
    for (const auto& [id, connection] : pendingConnections_) {
        connection->cancel();
    }
    rooms_.release<MacUnifiedFilesRoom>(); // its write stage stops before the state its steps write goes
}

// ---------------------------------------------------------------------------
// Handlers and availability

void MacUnifiedWorkspaceService::setEventHandlers(SnapshotHandler onSnapshot, NoticeHandler onNotice,
                                                  ScreenHandler onScreen, ViewerHandler onViewer,
                                                  FeatureHandler onFeatures,
                                                  VerifiedTransferHandler onVerifiedTransfer,
                                                  AvailabilityHandler onAvailability, CameraHandler onCamera,
                                                  PendingIncidentHandler onPendingIncident) {
    std::lock_guard guard(lock_);
    publisher_->setHandlersLocked(std::move(onSnapshot), std::move(onNotice), std::move(onScreen),
                                  std::move(onViewer), std::move(onFeatures), std::move(onVerifiedTransfer),
                                  std::move(onAvailability));
    room<MacUnifiedSupportRoom>().setPendingIncidentHandlerLocked(std::move(onPendingIncident));
    room<MacUnifiedCameraRoom>().setHandlerLocked(std::move(onCamera));
}

// ---------------------------------------------------------------------------
// Accessors

std::vector<std::string> MacUnifiedWorkspaceService::hostCapabilities() const {
    std::lock_guard guard(lock_);
    return hostCapabilities_;
}

std::size_t MacUnifiedWorkspaceService::pendingConnectionCount() const {
    std::lock_guard guard(lock_);
    return pendingConnections_.size();
}

MacUnifiedWorkspaceService::ConnectionPointer MacUnifiedWorkspaceService::activeConnection() const {
    std::lock_guard guard(lock_);
    return activeConnection_;
}

std::optional<MacUnifiedActiveConnectionLifecycle>
MacUnifiedWorkspaceService::activeConnectionLifecycle() const {
    std::lock_guard guard(lock_);
    return activeConnectionLifecycle_;
}

std::uint64_t MacUnifiedWorkspaceService::activeConnectionGeneration() const {
    std::lock_guard guard(lock_);
    return activeConnectionGeneration_;
}

} // namespace quandrel
