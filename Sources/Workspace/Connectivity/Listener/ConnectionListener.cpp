// The listener's start after trust is loaded, its readiness turned into the
// endpoint that discovery and QR invitations publish, and availability and the
// DNS-SD advertisement kept in step with the registration and the user's switch.

#include "Workspace/Connectivity/Listener/ConnectionListener.hpp"

#include "Platform/Crypto/Base64.hpp"
#include "Platform/Network/NetworkQueue.hpp"
#include "Platform/Text/Text.hpp"

#include <algorithm>
#include <chrono>
#include <utility>

namespace quandrel {

namespace {

using Availability = ServiceAvailability;
using NoticeCase = WorkspaceNoticeKind::Case;

std::string listenerElapsedMilliseconds(std::chrono::system_clock::time_point since,
                                        std::chrono::system_clock::time_point until) {
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(until - since).count();
    return platform::decimal(static_cast<std::int64_t>(std::max<std::int64_t>(elapsed, 0)));
}

std::string listenerPortText(std::uint16_t port) {
    return platform::decimal(static_cast<std::int64_t>(port));
}

} // namespace

ConnectionListener::ConnectionListener(
    WorkspaceRoomHost& host, ListenerHost& owner,
    std::shared_ptr<platform::RandomSource> random,
    std::shared_ptr<const platform::ContinuousTimeSource> continuousTime,
    std::shared_ptr<platform::DnsSdBackend> dnsSd)
    : host_(host), owner_(owner), random_(std::move(random)), continuousTime_(std::move(continuousTime)),
      dnsSd_(std::move(dnsSd)) {
    instanceID_ = makeInstanceID(*random_).value_or("");
    try {
        advertisement_ = DnsSdWorkspaceAdvertisement::listenerService(owner_.displayName(), instanceID_);
    } catch (const std::exception&) {
        advertisement_.reset(); // the listener then runs without DNS-SD
    }
}

std::optional<std::string> ConnectionListener::makeInstanceID(platform::RandomSource& random) {
    Bytes bytes(16);
    try {
        random.fill(bytes);
    } catch (...) {
        return std::nullopt;
    }
    return platform::base64UrlEncodeUnpadded(bytes);
}

void ConnectionListener::setHostInterfaceSource(
    std::shared_ptr<const platform::NetworkInterfaceSource> source) {
    std::lock_guard guard(host_.serviceLock());
    hostInterfaceSource_ = std::move(source);
}

std::vector<HostIPv4Interface> ConnectionListener::eligibleHostInterfaces() const {
    std::shared_ptr<const platform::NetworkInterfaceSource> source;
    {
        std::lock_guard guard(host_.serviceLock());
        source = hostInterfaceSource_;
    }
    if (!source) {
        return HostAddressSelector::eligibleIPv4Interfaces();
    }
    return HostAddressSelector::eligibleIPv4Interfaces(*source,
                                                                 HostAddressSelector::systemRule);
}

std::optional<WorkspaceEndpointContract> ConnectionListener::endpoint() const {
    std::lock_guard guard(host_.serviceLock());
    return listenerEndpoint_;
}

std::optional<std::uint16_t> ConnectionListener::port() const {
    std::lock_guard guard(host_.serviceLock());
    return listenerPort_;
}

const std::shared_ptr<WorkspaceListener>& ConnectionListener::listener() {
    if (!listener_) {
        listener_ = WorkspaceListener::make(
            platform::NetworkQueue::make(std::string(queueLabel)), owner_.listenerSecureChannel(),
            [this, weak = host_.weakHost()](const ConnectionPointer& connection) {
                if (const auto held = weak.lock()) {
                    owner_.configureIncoming(connection);
                } else {
                    connection->cancel();
                }
            },
            dnsSd_);
    }
    return listener_;
}

void ConnectionListener::stopListener() {
    if (listener_) {
        listener_->stop();
    }
}

void ConnectionListener::refreshEndpointCapabilitiesLocked(const std::vector<std::string>& capabilities) {
    if (listenerEndpoint_) {
        try {
            listenerEndpoint_ = WorkspaceEndpointContract(
                listenerEndpoint_->hostDeviceID(), listenerEndpoint_->endpointKind(),
                listenerEndpoint_->sessionTarget(), listenerEndpoint_->framing(), capabilities);
        } catch (const std::exception&) {
            listenerEndpoint_.reset();
        }
    }
}

void ConnectionListener::clearLocked() {
    listenerEndpoint_.reset();
    listenerHost_.reset();
    listenerPort_.reset();
    cachedQRInvitation_.reset();
    qrInvitations_.revoke();
    registered_ = false;
}

// ---------------------------------------------------------------------------
// Start

void ConnectionListener::start(std::uint16_t port, ReadyCallback onReady) {
    host_.recordDiagnostic("service", "listener_start", "requested", "INFO", std::nullopt,
                           {{"listener_port", listenerPortText(port)}});
    host_.recordDiagnostic("trust", "preload", "started", "INFO");
    const auto started = host_.now();
    try {
        owner_.prepareTrust();
    } catch (const std::exception& error) {
        host_.recordDiagnostic("trust", "preload", "failed", "ERROR", std::nullopt,
                               {{"elapsed_ms", listenerElapsedMilliseconds(started, host_.now())}}, &error);
        throw;
    }
    host_.recordDiagnostic("trust", "preload", "prepared", "INFO", std::nullopt,
                           {{"elapsed_ms", listenerElapsedMilliseconds(started, host_.now())}});
    owner_.setAvailability(Availability::starting);

    std::optional<platform::DnsSdServiceAdvertisement> advertised;
    {
        std::lock_guard guard(host_.serviceLock());
        if (discoveryEnabled_) {
            advertised = advertisement_;
        }
    }
    const auto weak = host_.weakHost();
    listener()->start(
        port, std::move(advertised),
        [this, weak, onReady = std::move(onReady)](std::uint16_t boundPort) {
            if (const auto held = weak.lock()) {
                didBecomeReady(boundPort, onReady);
            }
        },
        [this, weak](const platform::DnsSdRegistrationChange& change) {
            if (const auto held = weak.lock()) {
                registrationChanged(change);
            }
        },
        [this, weak, port](const platform::NetworkError& error) {
            if (const auto held = weak.lock()) {
                didFail(error, port);
            }
        });
}

// ---------------------------------------------------------------------------
// Readiness

void ConnectionListener::didBecomeReady(std::uint16_t port, const ReadyCallback& onReady) {
    // A listener's word that comes after the service stopped changes nothing.
    if (owner_.availability() == Availability::stopped) {
        return;
    }
    const auto interfaces = eligibleHostInterfaces();
    if (interfaces.empty()) {
        owner_.setAvailability(Availability::localOnly);
        host_.recordDiagnostic("discovery", "listener_ready", "local_only", "WARN", std::nullopt,
                               {{"reason_code", "no_eligible_physical_ipv4"}});
        host_.emitNotice(WorkspaceNoticeKind::of(NoticeCase::discoveryNoUsableLocalAddress));
        return;
    }
    for (const auto& candidate : interfaces) {
        host_.recordDiagnostic("discovery", "host_interface_observed", "eligible", "INFO", std::nullopt,
                               {{"interface_name", candidate.name},
                                {"local_address", candidate.address},
                                {"preferred_candidate", candidate.isPreferred ? "true" : "false"},
                                {"reason_code", "physical_ipv4_eligible"}});
    }
    const auto& readinessAddress = interfaces.front().address;
    const auto sessionTarget = "bridge-session://" + readinessAddress + ":" + listenerPortText(port);
    std::optional<WorkspaceEndpointContract> endpoint;
    try {
        endpoint.emplace(host_.identity().deviceID,
                         std::string(DiscoveryContract::bridgeSessionEndpoint), sessionTarget,
                         std::string(DiscoveryContract::jsonFraming), owner_.hostCapabilities());
    } catch (const std::exception& error) {
        host_.recordDiagnostic("discovery", "listener_ready", "failed", "ERROR", std::nullopt, {}, &error);
        host_.emitNotice(WorkspaceNoticeKind::discoveryInfoBuildFailed(error.what()));
        return;
    }

    bool discoverable = false;
    bool registered = false;
    bool hasService = false;
    {
        std::lock_guard guard(host_.serviceLock());
        listenerEndpoint_ = endpoint;
        listenerHost_ = readinessAddress;
        listenerPort_ = port;
        cachedQRInvitation_.reset();
        qrInvitations_.revoke();
        discoverable = discoveryEnabled_;
        hasService = advertisement_.has_value();
    }
    if (discoverable) {
        std::lock_guard guard(host_.serviceLock());
        registered = registered_;
    }

    Availability availability = Availability::notDiscoverable;
    std::string_view result = "not_discoverable";
    std::string_view reasonCode = "discoverability_disabled";
    if (discoverable) {
        result = "advertising_requested";
        reasonCode = "listener_ready_waiting_for_registration";
        availability = !hasService ? Availability::localOnly
                                   : (registered ? Availability::discoverable : Availability::starting);
    }
    owner_.setAvailability(availability);
    host_.recordDiagnostic(
        "discovery", "listener_ready", result, "INFO", std::nullopt,
        {{"listener_port", listenerPortText(port)},
         {"eligible_interface_count", platform::decimal(static_cast<std::int64_t>(interfaces.size()))},
         {"selected_readiness_address", readinessAddress},
         {"reason_code", std::string(reasonCode)}});
    if (onReady) {
        onReady(port);
    }
}

void ConnectionListener::registrationChanged(const platform::DnsSdRegistrationChange& change) {
    if (owner_.availability() == Availability::stopped) {
        return;
    }
    if (change.kind == platform::DnsSdRegistrationChange::Kind::added) {
        bool announce = false;
        std::uint16_t port = 0;
        {
            std::lock_guard guard(host_.serviceLock());
            registered_ = true;
            announce = discoveryEnabled_ && listenerEndpoint_.has_value();
            port = listenerPort_.value_or(0);
        }
        if (announce) {
            owner_.setAvailability(Availability::discoverable);
            host_.recordDiagnostic("discovery", "bonjour", "registered", "INFO", std::nullopt,
                                   {{"listener_port", listenerPortText(port)},
                                    {"eligible_interface_count", platform::decimal(static_cast<std::int64_t>(
                                                                     eligibleHostInterfaces().size()))},
                                    {"reason_code", "service_registration_added"}});
        }
        return;
    }
    bool discoverable = false;
    {
        std::lock_guard guard(host_.serviceLock());
        registered_ = false;
        discoverable = discoveryEnabled_;
    }
    if (!discoverable) {
        return;
    }
    owner_.setAvailability(Availability::localOnly);
    // A collision or failure is handled as a loss, under a row of its own.
    if (change.kind == platform::DnsSdRegistrationChange::Kind::removed) {
        host_.recordDiagnostic("discovery", "bonjour", "unregistered", "WARN", std::nullopt,
                               {{"reason_code", "service_registration_removed"}});
        host_.emitNotice(WorkspaceNoticeKind::of(NoticeCase::discoveryServiceUnavailable));
    } else {
        host_.recordDiagnostic("discovery", "bonjour", "unknown_registration_change", "WARN", std::nullopt,
                               {{"reason_code", "service_registration_change_unknown"}});
    }
}

void ConnectionListener::didFail(const platform::NetworkError& error, std::uint16_t requestedPort) {
    host_.recordDiagnostic(
        "service", "listener", "failed", "ERROR", std::nullopt,
        {{"reason_code", "listener_failed"}, {"listener_port", listenerPortText(requestedPort)}}, &error);
    // The notice names the port tried; it travels as the notice's text.
    host_.emitNotice({NoticeCase::connectionServiceStartFailed, listenerPortText(requestedPort)});
}

// ---------------------------------------------------------------------------
// Discoverability

void ConnectionListener::setDiscoverable(bool enabled) {
    bool hasEndpoint = false;
    bool registered = false;
    bool hasService = false;
    std::optional<platform::DnsSdServiceAdvertisement> advertised;
    {
        std::lock_guard guard(host_.serviceLock());
        discoveryEnabled_ = enabled;
        hasEndpoint = listenerEndpoint_.has_value();
        registered = registered_;
        hasService = advertisement_.has_value();
        if (enabled) {
            advertised = advertisement_;
        }
    }
    // The advertisement is handed over last: its registration report may come at
    // once, and must land after the availability chosen here, not under it.
    const auto handOver = [&] {
        if (hasListener()) {
            listener()->setService(std::move(advertised));
        }
    };
    if (enabled) {
        if (hasEndpoint && hasService) {
            owner_.setAvailability(registered ? Availability::discoverable : Availability::starting);
            host_.recordDiagnostic("discovery", "visibility", "enabled", "INFO");
        } else if (owner_.availability() != Availability::starting) {
            owner_.setAvailability(Availability::localOnly);
        }
        handOver();
        return;
    }
    qrInvitations_.revoke();
    owner_.setAvailability(Availability::notDiscoverable);
    host_.recordDiagnostic("discovery", "visibility", "disabled", "INFO");
    handOver();
}

bool ConnectionListener::isDiscoverable() const {
    std::lock_guard guard(host_.serviceLock());
    return discoveryEnabled_;
}

} // namespace quandrel
