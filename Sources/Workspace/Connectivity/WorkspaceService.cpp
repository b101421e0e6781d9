#include "Workspace/Connectivity/WorkspaceService.hpp"

#include "Platform/Core/EnumWords.hpp"
#include "Core/Display/VirtualDisplayExperimentalProvider.hpp"
#include "Core/Protocol/ProtocolModels.hpp"
#include "Workspace/Discovery/Discovery.hpp"

#include <algorithm>
#include <array>
#include <set>
#include <type_traits>

namespace quandrel {

namespace {

constexpr platform::EnumWordTable<ServiceAvailability, 5> availabilityNames = {{
    {ServiceAvailability::starting, "starting"},
    {ServiceAvailability::discoverable, "discoverable"},
    {ServiceAvailability::notDiscoverable, "not_discoverable"},
    {ServiceAvailability::localOnly, "local_only"},
    {ServiceAvailability::stopped, "stopped"},
}};

constexpr platform::EnumWordTable<CameraPhase, 8> cameraPhaseNames = {{
    {CameraPhase::idle, "idle"},
    {CameraPhase::requested, "requested"},
    {CameraPhase::starting, "starting"},
    {CameraPhase::active, "active"},
    {CameraPhase::paused, "paused"},
    {CameraPhase::stopped, "stopped"},
    {CameraPhase::denied, "denied"},
    {CameraPhase::failed, "failed"},
}};

bool containsWord(const std::vector<std::string>& words, std::string_view word) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

} // namespace

std::string_view toString(ServiceAvailability availability) {
    return platform::enumWord(availabilityNames, availability);
}

std::optional<ServiceAvailability> parseServiceAvailability(std::string_view rawValue) {
    return platform::parseEnumWord(availabilityNames, rawValue);
}

std::string_view toString(CameraPhase phase) {
    return platform::enumWord(cameraPhaseNames, phase);
}

std::optional<CameraPhase> parseCameraPhase(std::string_view rawValue) {
    return platform::parseEnumWord(cameraPhaseNames, rawValue);
}

// ---------------------------------------------------------------------------
// Camera tools policy

bool CameraToolsPolicy::canWatchDirectly(
    const std::optional<DesktopWorkspaceSnapshot>& workspace,
    const std::vector<std::string>& peerCapabilities) {
    return workspace && workspace->status == DesktopWorkspaceStatus::active &&
           workspace->localRole == DesktopWorkspaceRole::host && workspace->endpoint &&
           containsWord(workspace->endpoint->capabilities(),
                        ProtocolConstants::Capabilities::cameraDirectReceive) &&
           containsWord(peerCapabilities, ProtocolConstants::Capabilities::cameraVideoSource) &&
           containsWord(peerCapabilities, ProtocolConstants::Capabilities::cameraDirectSource);
}

bool CameraToolsPolicy::isVisible(const std::optional<DesktopWorkspaceSnapshot>& workspace,
                                            const CameraSnapshot& camera,
                                            const std::vector<std::string>& peerCapabilities) {
    if (!workspace || workspace->status != DesktopWorkspaceStatus::active ||
        workspace->localRole == DesktopWorkspaceRole::none) {
        return false;
    }
    const auto endpointReceives = [&] {
        return workspace->endpoint && containsWord(workspace->endpoint->capabilities(),
                                                   ProtocolConstants::Capabilities::cameraVirtualReceive);
    };
    if (workspace->localRole == DesktopWorkspaceRole::client) {
        return endpointReceives();
    }
    switch (camera.phase) {
    case CameraPhase::requested:
    case CameraPhase::starting:
    case CameraPhase::active:
    case CameraPhase::paused:
    case CameraPhase::failed:
        return true; // an operation under way, or its failure, stays visible
    case CameraPhase::idle:
    case CameraPhase::stopped:
    case CameraPhase::denied:
        break;
    }
    if (!containsWord(peerCapabilities, ProtocolConstants::Capabilities::cameraVideoSource)) {
        return false;
    }
    return endpointReceives() || canWatchDirectly(workspace, peerCapabilities);
}

// ---------------------------------------------------------------------------
// Construction and teardown

std::shared_ptr<WorkspaceService>
WorkspaceService::make(DeviceIdentity identity, std::string displayName,
                                 std::shared_ptr<DesktopWorkspaceCoordinator> coordinator,
                                 std::shared_ptr<TrustRegistry> trustRegistry,
                                 std::int64_t initialScreenTargetFPS,
                                 const std::vector<std::string>& clientCapabilities,
                                 CameraReceiverReadiness cameraReceiverReadiness,
                                 std::shared_ptr<CameraFramePublishing> cameraSinkPublisher,
                                 Environment environment, SecureChannelV1ControlConfiguration secureChannel,
                                 std::shared_ptr<WorkspaceSessionHistory> sessionHistory,
                                 WorkspaceServiceDependencies dependencies) {
    return std::shared_ptr<WorkspaceService>(new WorkspaceService(
        std::move(identity), std::move(displayName), std::move(coordinator), std::move(trustRegistry),
        initialScreenTargetFPS, clientCapabilities, cameraReceiverReadiness, std::move(cameraSinkPublisher),
        std::move(environment), std::move(secureChannel), std::move(sessionHistory),
        std::move(dependencies)));
}

WorkspaceService::WorkspaceService(
    DeviceIdentity identity, std::string displayName,
    std::shared_ptr<DesktopWorkspaceCoordinator> coordinator,
    std::shared_ptr<TrustRegistry> trustRegistry, std::int64_t initialScreenTargetFPS,
    const std::vector<std::string>& clientCapabilities,
    CameraReceiverReadiness cameraReceiverReadiness,
    std::shared_ptr<CameraFramePublishing> cameraSinkPublisher, Environment environment,
    SecureChannelV1ControlConfiguration secureChannel,
    std::shared_ptr<WorkspaceSessionHistory> sessionHistory,
    WorkspaceServiceDependencies dependencies)
    : identity_(std::move(identity)), displayName_(std::move(displayName)),
      coordinator_(std::move(coordinator)),
      featureCoordinator_(std::make_unique<FeatureCoordinator>()),
      diagnostics_(dependencies.diagnostics ? std::move(dependencies.diagnostics)
                                            : std::make_shared<DiagnosticLog>()),
      trustRegistry_(std::move(trustRegistry)),
      random_(dependencies.random
                  ? std::move(dependencies.random)
                  : std::shared_ptr<platform::RandomSource>(std::shared_ptr<platform::RandomSource>(),
                                                            &platform::systemRandom())),
      now_(dependencies.now ? std::move(dependencies.now) : [] { return std::chrono::system_clock::now(); }),
      recoveryTimeout_(dependencies.recoveryTimeout) {
    uptime_ = std::move(dependencies.uptime);
    schedule_ = std::move(dependencies.schedule);
    publisher_ = std::make_unique<WorkspacePublisher>(*this, *this, std::move(sessionHistory));
    // A set, then its ascending order: no word twice.
    const std::set<std::string> distinct(clientCapabilities.begin(), clientCapabilities.end());
    clientCapabilities_.assign(distinct.begin(), distinct.end());
    secureChannel_ = std::move(secureChannel);
    hostCapabilities_ = DiscoveryContract::hostCapabilities(cameraReceiverReadiness,
                                                                      secureChannel_.advertisesCapability());
    environment_ = std::move(environment);
    admission_ =
        std::make_unique<RequestAdmission>(*this, *this, dependencies.incomingRequestTimeout);
    pendingPlaces_ = std::make_unique<PendingConnections>(
        *this, *this, *admission_, dependencies.firstRequestTimeout,
        dependencies.firstRequestGraceUnderPressure);
    outgoing_ = std::make_unique<OutgoingRequest>(*this, *this);
    frameRejection_ = std::make_unique<FrameRejection>(*this, *this);
    connectionListener_ = std::make_unique<ConnectionListener>(
        *this, *this, random_,
        dependencies.continuousTime
            ? std::move(dependencies.continuousTime)
            : std::shared_ptr<const platform::ContinuousTimeSource>(
                  std::shared_ptr<const platform::ContinuousTimeSource>(), &platform::systemContinuousTime()),
        std::move(dependencies.dnsSd));
    // Extend is offered only where a virtual display could be made now, judged on
    // the same environment the host screen runtime creates its displays with. With
    // the switch off nothing is said; a desktop that cannot add one is told.
    screenCoordinator_ = std::make_unique<ScreenCoordinator>(
        environment_, initialScreenTargetFPS, [](const Environment& environment) {
            const auto probe = VirtualDisplayExperimentalProvider::probe(environment);
            if (!probe.featureEnabled) {
                return ExtendSupport::switchedOff;
            }
            return probe.runtimeSupported() ? ExtendSupport::available
                                            : ExtendSupport::desktopCannotAddDisplay;
        });
    viewerCoordinator_ = std::make_unique<ViewerCoordinator>();
    // The rooms, in their list's order; each is built with the service as its hosts
    // unless it needs more.
    rooms_.build([&]<class Room>(std::type_identity<Room>) -> std::unique_ptr<Room> {
        if constexpr (std::is_same_v<Room, CameraRoom>) {
            return std::make_unique<Room>(*this, *this, std::move(dependencies.cameraCapture),
                                          std::move(dependencies.cameraSinkPublisherLookup),
                                          cameraReceiverReadiness, std::move(cameraSinkPublisher),
                                          clientCapabilities_);
        } else if constexpr (std::is_same_v<Room, ScreenRoom>) {
            return std::make_unique<Room>(*this, *this, environment_);
        } else if constexpr (std::is_same_v<Room, FilesRoom>) {
            return std::make_unique<Room>(*this, *this, std::move(dependencies.fileReceive),
                                          dependencies.fileOfferTimeout);
        } else if constexpr (std::is_same_v<Room, ControlRoom>) {
            return std::make_unique<Room>(
                *this, *this,
                std::make_unique<ControlInjector>(std::move(dependencies.controlInput),
                                                            std::move(dependencies.controlDisplays)),
                environment_);
        } else if constexpr (std::is_same_v<Room, SignaturePadRoom>) {
            return std::make_unique<Room>(*this, *this, std::move(dependencies.signaturePad),
                                          std::make_unique<SignaturePadRuntime>(environment_));
        } else if constexpr (std::is_constructible_v<Room, WorkspaceRoomHost&>) {
            return std::make_unique<Room>(static_cast<WorkspaceRoomHost&>(*this));
        } else {
            return std::make_unique<Room>(*this, *this);
        }
    });
    pairing_ = std::make_unique<PairingDesk>(*this, *this);
}

WorkspaceService::~WorkspaceService() {
    forEachRoom([](WorkspaceRoom& room) { room.cancelJobsForTeardown(); });
    forEachRoom([](WorkspaceRoom& room) { room.shutDown(); });
    connectionListener_->stopListener();
    // Nothing else holds these connections: none may outlive the service.
    if (activeConnection_) {
        activeConnection_->cancel();
    }
    for (const auto& [id, connection] : pendingConnections_) {
        connection->cancel();
    }
    rooms_.release<FilesRoom>(); // its write stage stops before the state its steps write goes
}

// ---------------------------------------------------------------------------
// Handlers and availability

void WorkspaceService::setEventHandlers(SnapshotHandler onSnapshot, NoticeHandler onNotice,
                                                  ScreenHandler onScreen, ViewerHandler onViewer,
                                                  FeatureHandler onFeatures,
                                                  VerifiedTransferHandler onVerifiedTransfer,
                                                  AvailabilityHandler onAvailability, CameraHandler onCamera,
                                                  PendingIncidentHandler onPendingIncident) {
    std::lock_guard guard(lock_);
    publisher_->setHandlersLocked(std::move(onSnapshot), std::move(onNotice), std::move(onScreen),
                                  std::move(onViewer), std::move(onFeatures), std::move(onVerifiedTransfer),
                                  std::move(onAvailability));
    room<SupportRoom>().setPendingIncidentHandlerLocked(std::move(onPendingIncident));
    room<CameraRoom>().setHandlerLocked(std::move(onCamera));
}

// ---------------------------------------------------------------------------
// Accessors

std::vector<std::string> WorkspaceService::hostCapabilities() const {
    std::lock_guard guard(lock_);
    return hostCapabilities_;
}

std::size_t WorkspaceService::pendingConnectionCount() const {
    std::lock_guard guard(lock_);
    return pendingConnections_.size();
}

WorkspaceService::ConnectionPointer WorkspaceService::activeConnection() const {
    std::lock_guard guard(lock_);
    return activeConnection_;
}

std::optional<ActiveConnectionLifecycle>
WorkspaceService::activeConnectionLifecycle() const {
    std::lock_guard guard(lock_);
    return activeConnectionLifecycle_;
}

std::uint64_t WorkspaceService::activeConnectionGeneration() const {
    std::lock_guard guard(lock_);
    return activeConnectionGeneration_;
}

} // namespace quandrel
