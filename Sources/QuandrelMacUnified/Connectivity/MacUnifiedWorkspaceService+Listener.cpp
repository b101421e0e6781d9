// The listener side of the service: starting it after trust is loaded, turning
// its readiness into the endpoint that discovery and QR invitations publish,
// keeping availability and the DNS-SD advertisement in step, the QR invitation,
// and the plaintext identity probe a DNS-SD client sends before it pairs.

#include "Platform/Text/Text.hpp"
#include "QuandrelApple/SecureChannelV1/SecureChannelV1Crypto.hpp"
#include "QuandrelMacUnified/Connectivity/MacUnifiedWorkspaceService.hpp"

#include <algorithm>
#include <set>

namespace quandrel {

namespace {

using Availability = MacUnifiedServiceAvailability;
using NoticeCase = MacUnifiedWorkspaceNoticeKind::Case;

std::string elapsedMilliseconds(std::chrono::system_clock::time_point since,
                                std::chrono::system_clock::time_point until) {
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(until - since).count();
    return platform::decimal(static_cast<std::int64_t>(std::max<std::int64_t>(elapsed, 0)));
}

std::string portText(std::uint16_t port) {
    return platform::decimal(static_cast<std::int64_t>(port));
}

} // namespace

void MacUnifiedWorkspaceService::setHostInterfaceSource(
    std::shared_ptr<const platform::NetworkInterfaceSource> source) {
    std::lock_guard guard(lock_);
    hostInterfaceSource_ = std::move(source);
}

std::vector<MacUnifiedHostIPv4Interface> MacUnifiedWorkspaceService::eligibleHostInterfaces() const {
    std::shared_ptr<const platform::NetworkInterfaceSource> source;
    {
        std::lock_guard guard(lock_);
        source = hostInterfaceSource_;
    }
    if (!source) {
        return MacUnifiedHostAddressSelector::eligibleIPv4Interfaces();
    }
    return MacUnifiedHostAddressSelector::eligibleIPv4Interfaces(*source,
                                                                 MacUnifiedHostAddressSelector::systemRule);
}

std::optional<MacWorkspaceEndpointContract> MacUnifiedWorkspaceService::listenerEndpoint() const {
    std::lock_guard guard(lock_);
    return listenerEndpoint_;
}

std::optional<std::uint16_t> MacUnifiedWorkspaceService::listenerPort() const {
    std::lock_guard guard(lock_);
    return listenerPort_;
}

// ---------------------------------------------------------------------------
// Start

void MacUnifiedWorkspaceService::startListener(std::uint16_t port, ReadyCallback onReady) {
    recordDiagnostic("service", "listener_start", "requested", "INFO", std::nullopt,
                     {{"listener_port", portText(port)}});
    recordDiagnostic("trust", "preload", "started", "INFO");
    const auto started = now();
    try {
        trustRegistry_->prepare(false);
    } catch (const std::exception& error) {
        recordDiagnostic("trust", "preload", "failed", "ERROR", std::nullopt,
                         {{"elapsed_ms", elapsedMilliseconds(started, now())}}, &error);
        throw;
    }
    recordDiagnostic("trust", "preload", "prepared", "INFO", std::nullopt,
                     {{"elapsed_ms", elapsedMilliseconds(started, now())}});
    setAvailability(Availability::starting);

    std::optional<platform::DnsSdServiceAdvertisement> advertised;
    {
        std::lock_guard guard(lock_);
        if (discoveryEnabled_) {
            advertised = bonjourService_;
        }
    }
    std::weak_ptr<MacUnifiedWorkspaceService> weak = weak_from_this();
    listener()->start(
        port, std::move(advertised),
        [weak, onReady = std::move(onReady)](std::uint16_t boundPort) {
            if (auto service = weak.lock()) {
                service->listenerDidBecomeReady(boundPort, onReady);
            }
        },
        [weak](const platform::DnsSdRegistrationChange& change) {
            if (auto service = weak.lock()) {
                service->listenerRegistrationChanged(change);
            }
        },
        [weak, port](const platform::NetworkError& error) {
            if (auto service = weak.lock()) {
                service->listenerDidFail(error, port);
            }
        });
}

// ---------------------------------------------------------------------------
// Readiness

void MacUnifiedWorkspaceService::listenerDidBecomeReady(std::uint16_t port, const ReadyCallback& onReady) {
    // A listener's word that comes after the service stopped changes nothing.
    if (availability() == Availability::stopped) {
        return;
    }
    const auto interfaces = eligibleHostInterfaces();
    if (interfaces.empty()) {
        setAvailability(Availability::localOnly);
        recordDiagnostic("discovery", "listener_ready", "local_only", "WARN", std::nullopt,
                         {{"reason_code", "no_eligible_physical_ipv4"}});
        emitNotice(MacUnifiedWorkspaceNoticeKind::of(NoticeCase::discoveryNoUsableLocalAddress));
        return;
    }
    for (const auto& candidate : interfaces) {
        recordDiagnostic("discovery", "host_interface_observed", "eligible", "INFO", std::nullopt,
                         {{"interface_name", candidate.name},
                          {"local_address", candidate.address},
                          {"preferred_candidate", candidate.isPreferred ? "true" : "false"},
                          {"reason_code", "physical_ipv4_eligible"}});
    }
    const auto& readinessAddress = interfaces.front().address;
    const auto sessionTarget = "bridge-session://" + readinessAddress + ":" + portText(port);
    std::optional<MacWorkspaceEndpointContract> endpoint;
    try {
        endpoint.emplace(identity_.deviceID, std::string(MacUnifiedDiscoveryContract::bridgeSessionEndpoint),
                         sessionTarget, std::string(MacUnifiedDiscoveryContract::jsonFraming),
                         hostCapabilities());
    } catch (const std::exception& error) {
        recordDiagnostic("discovery", "listener_ready", "failed", "ERROR", std::nullopt, {}, &error);
        emitNotice(MacUnifiedWorkspaceNoticeKind::discoveryInfoBuildFailed(error.what()));
        return;
    }

    bool discoverable = false;
    bool registered = false;
    bool hasService = false;
    {
        std::lock_guard guard(lock_);
        listenerEndpoint_ = endpoint;
        listenerHost_ = readinessAddress;
        listenerPort_ = port;
        cachedWorkspaceQRInvitation_.reset();
        qrInvitations_.revoke();
        discoverable = discoveryEnabled_;
        hasService = bonjourService_.has_value();
    }
    if (discoverable) {
        std::lock_guard guard(lock_);
        registered = bonjourRegistered_;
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
    setAvailability(availability);
    recordDiagnostic(
        "discovery", "listener_ready", result, "INFO", std::nullopt,
        {{"listener_port", portText(port)},
         {"eligible_interface_count", platform::decimal(static_cast<std::int64_t>(interfaces.size()))},
         {"selected_readiness_address", readinessAddress},
         {"reason_code", std::string(reasonCode)}});
    if (onReady) {
        onReady(port);
    }
}

void MacUnifiedWorkspaceService::listenerRegistrationChanged(
    const platform::DnsSdRegistrationChange& change) {
    if (availability() == Availability::stopped) {
        return;
    }
    if (change.kind == platform::DnsSdRegistrationChange::Kind::added) {
        bool announce = false;
        std::uint16_t port = 0;
        {
            std::lock_guard guard(lock_);
            bonjourRegistered_ = true;
            announce = discoveryEnabled_ && listenerEndpoint_.has_value();
            port = listenerPort_.value_or(0);
        }
        if (announce) {
            setAvailability(Availability::discoverable);
            recordDiagnostic("discovery", "bonjour", "registered", "INFO", std::nullopt,
                             {{"listener_port", portText(port)},
                              {"eligible_interface_count",
                               platform::decimal(static_cast<std::int64_t>(eligibleHostInterfaces().size()))},
                              {"reason_code", "service_registration_added"}});
        }
        return;
    }
    bool discoverable = false;
    {
        std::lock_guard guard(lock_);
        bonjourRegistered_ = false;
        discoverable = discoveryEnabled_;
    }
    if (!discoverable) {
        return;
    }
    setAvailability(Availability::localOnly);
    // A collision or failure is handled as a loss, under a row of its own.
    if (change.kind == platform::DnsSdRegistrationChange::Kind::removed) {
        recordDiagnostic("discovery", "bonjour", "unregistered", "WARN", std::nullopt,
                         {{"reason_code", "service_registration_removed"}});
        emitNotice(MacUnifiedWorkspaceNoticeKind::of(NoticeCase::discoveryServiceUnavailable));
    } else {
        recordDiagnostic("discovery", "bonjour", "unknown_registration_change", "WARN", std::nullopt,
                         {{"reason_code", "service_registration_change_unknown"}});
    }
}

void MacUnifiedWorkspaceService::listenerDidFail(const platform::NetworkError& error,
                                                 std::uint16_t requestedPort) {
    recordDiagnostic("service", "listener", "failed", "ERROR", std::nullopt,
                     {{"reason_code", "listener_failed"}, {"listener_port", portText(requestedPort)}},
                     &error);
    // The notice names the port tried; it travels as the notice's text.
    emitNotice({NoticeCase::connectionServiceStartFailed, portText(requestedPort)});
}

// ---------------------------------------------------------------------------
// Discoverability

void MacUnifiedWorkspaceService::setDiscoverable(bool enabled) {
    bool hasEndpoint = false;
    bool registered = false;
    bool hasService = false;
    std::optional<platform::DnsSdServiceAdvertisement> advertised;
    {
        std::lock_guard guard(lock_);
        discoveryEnabled_ = enabled;
        hasEndpoint = listenerEndpoint_.has_value();
        registered = bonjourRegistered_;
        hasService = bonjourService_.has_value();
        if (enabled) {
            advertised = bonjourService_;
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
            setAvailability(registered ? Availability::discoverable : Availability::starting);
            recordDiagnostic("discovery", "visibility", "enabled", "INFO");
        } else if (availability() != Availability::starting) {
            setAvailability(Availability::localOnly);
        }
        handOver();
        return;
    }
    qrInvitations_.revoke();
    setAvailability(Availability::notDiscoverable);
    recordDiagnostic("discovery", "visibility", "disabled", "INFO");
    handOver();
}

bool MacUnifiedWorkspaceService::isDiscoverable() const {
    std::lock_guard guard(lock_);
    return discoveryEnabled_;
}

// ---------------------------------------------------------------------------
// QR invitation

std::optional<WorkspaceQRInvitation>
MacUnifiedWorkspaceService::makeWorkspaceQRInvitation(std::optional<WorkspaceEntryIntent> journeyHint) {
    const std::optional<std::string> journey = journeyHint ? wireJourneyHint(*journeyHint) : std::nullopt;
    std::optional<WorkspaceQRInvitation> issued;
    {
        std::lock_guard guard(lock_);
        if (!listenerHost_ || !listenerPort_ || !listenerEndpoint_ || !secureChannel_.signer ||
            !secureChannel_.canHandshake()) {
            cachedWorkspaceQRInvitation_.reset();
            qrInvitations_.revoke();
            return std::nullopt;
        }
        const auto& continuousTime = *continuousTime_;
        const auto continuousNow = continuousTime.now();
        if (const auto& cached = cachedWorkspaceQRInvitation_) {
            const bool reusable =
                !cached->isExpired(continuousTime) &&
                qrInvitations_.admissionResult(cached->invitationID(), journey, continuousNow) ==
                    WorkspaceQRInvitationAdmission::valid &&
                cached->deviceID() == identity_.deviceID && cached->displayName() == displayName_ &&
                cached->platform() == "macos" && cached->host() == *listenerHost_ &&
                cached->port() == *listenerPort_ && cached->journeyHint() == journey;
            if (reusable) {
                return cached;
            }
        }
        const auto endpointWords = listenerEndpoint_->capabilities();
        const std::set<std::string> distinct(endpointWords.begin(), endpointWords.end());
        try {
            auto invitation = WorkspaceQRInvitation::make(
                WorkspaceQRInvitation::randomToken(random()), bonjourInstanceID_, identity_.deviceID,
                displayName_, "macos", *listenerHost_, *listenerPort_,
                std::vector<std::string>(distinct.begin(), distinct.end()), journey,
                now() + WorkspaceQRInvitation::lifetime, now(),
                SecureChannelV1Identity::fingerprint(secureChannel_.signer->publicKey()), continuousTime);
            qrInvitations_.issue(invitation, continuousNow);
            cachedWorkspaceQRInvitation_ = invitation;
            issued = std::move(invitation);
        } catch (const std::exception&) {
            cachedWorkspaceQRInvitation_.reset();
            return std::nullopt;
        }
    }
    recordDiagnostic("qr", "invitation_issued", "ok", "INFO");
    return issued;
}

void MacUnifiedWorkspaceService::revokeWorkspaceQRInvitation() {
    {
        std::lock_guard guard(lock_);
        cachedWorkspaceQRInvitation_.reset();
        qrInvitations_.revoke();
    }
    recordDiagnostic("qr", "invitation_revoked", "revoked", "INFO");
}

// ---------------------------------------------------------------------------
// Discovery resolve

void MacUnifiedWorkspaceService::receiveDiscoveryResolve(const BonjourWorkspaceIdentityResolve& resolve,
                                                         const ConnectionPointer& connection) {
    const auto route = connection->currentLocalIPv4Route();
    if (!route) {
        recordDiagnostic("discovery", "identity_resolve", "rejected", "WARN", resolve.requestID,
                         {{"reason_code", "accepted_connection_local_route_unavailable"}});
        throw MacUnifiedWorkspaceTransportError::closed();
    }
    {
        std::lock_guard guard(lock_);
        if (!pendingConnections_.contains(connection->identity()) ||
            pendingDiscoveryResolves_.contains(connection->identity()) || !listenerPort_ ||
            route->port != *listenerPort_) {
            throw MacUnifiedWorkspaceTransportError::closed();
        }
    }
    resolve.validate(bonjourInstanceID_, identity_.deviceID);
    const auto reply = BonjourWorkspaceIdentity::make(resolve, identity_.deviceID, displayName_, "macos",
                                                      hostCapabilities(), route->host, route->port);
    {
        std::lock_guard guard(lock_);
        pendingDiscoveryResolves_[connection->identity()] = resolve;
    }
    connection->send(reply);
    recordDiagnostic("discovery", "identity_resolve", "answered", "INFO", resolve.requestID,
                     {{"local_address", route->host},
                      {"listener_port", portText(route->port)},
                      {"reason_code", "accepted_connection_route_bound"}});
}

} // namespace quandrel
