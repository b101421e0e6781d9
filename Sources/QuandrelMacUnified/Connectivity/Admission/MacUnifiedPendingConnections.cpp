// Accepted connections that are not active yet: their places, who gives way, and
// the wait for their first request.

#include "QuandrelMacUnified/Connectivity/Admission/MacUnifiedPendingConnections.hpp"
#include "Platform/Network/NetworkQueue.hpp"
#include "Platform/Text/Text.hpp"

#include <algorithm>
#include <vector>

namespace quandrel {

namespace {

std::string pendingPeerHostOf(const MacUnifiedWorkspaceConnection& connection) {
    const auto* hostPort = connection.connection()->endpoint().asHostPort();
    return hostPort ? hostPort->host : std::string();
}

} // namespace

// ---------------------------------------------------------------------------
// Accepted connections

void MacUnifiedPendingConnections::configureIncoming(const ConnectionPointer& connection) {
    const auto address = pendingPeerHostOf(*connection);
    std::string_view refusal;
    std::vector<ConnectionPointer> pending;
    // Twice at most: a connection given way makes room, unless another took it meanwhile.
    for (int attempt = 0; attempt < 2; ++attempt) {
        bool addressFull = false;
        bool full = false;
        {
            std::lock_guard guard(room_.serviceLock());
            const auto& pendingConnections = host_.pendingConnectionsLocked();
            const auto fromAddress =
                std::count_if(pendingConnections.begin(), pendingConnections.end(),
                              [&](const auto& entry) { return pendingPeerHostOf(*entry.second) == address; });
            addressFull = static_cast<std::size_t>(fromAddress) >= maximumPendingConnectionsPerAddress;
            full = pendingConnections.size() >= maximumPendingConnections;
            if (!addressFull && !full) {
                host_.addPendingConnectionLocked(connection);
                std::erase_if(pendingConnectionAges_,
                              [&](const auto& entry) { return !pendingConnections.contains(entry.first); });
                pendingConnectionAges_[connection->identity()] = {room_.now()};
                refusal = {};
                if (pendingConnections.size() >= pendingConnectionPressure) {
                    for (const auto& entry : pendingConnections) {
                        pending.push_back(entry.second);
                    }
                }
                break;
            }
        }
        refusal = addressFull ? "pending_connection_limit_per_address" : "pending_connection_limit";
        if (!evictPendingConnectionFor(address, addressFull)) {
            break;
        }
    }
    if (!refusal.empty()) {
        refusePendingConnection(connection, refusal);
        return;
    }
    // Under pressure a connection that says nothing cannot hold its place for long.
    for (const auto& each : pending) {
        each->transport()->limitSilentWait(silentConnectionWaitUnderPressure);
    }
    host_.routeIncomingConnectionEvents(connection);
}

void MacUnifiedPendingConnections::refusePendingConnection(const ConnectionPointer& connection,
                                                           std::string_view reasonCode) {
    connection->cancel();
    // A flood must not turn into a flood of rows.
    std::size_t suppressed = 0;
    if (admission_.passRowThrottle("connection_refused", suppressed)) {
        room_.recordDiagnostic(
            "workspace", "connection", "refused", "WARN", std::nullopt,
            {{"reason_code", std::string(reasonCode)},
             {"suppressed_rows", platform::decimal(static_cast<std::uint64_t>(suppressed))}});
    }
}

bool MacUnifiedPendingConnections::evictPendingConnectionFor(const std::string& address, bool addressFull) {
    const auto at = room_.now();
    const auto grace = std::chrono::duration_cast<std::chrono::system_clock::duration>(
        std::chrono::duration<double>(pendingConnectionGrace));
    struct Pending {
        ConnectionPointer connection;
        PendingConnectionAge age;
    };
    std::vector<Pending> pending;
    {
        std::lock_guard guard(room_.serviceLock());
        for (const auto& entry : host_.pendingConnectionsLocked()) { // ascending identity: oldest first
            const auto age = pendingConnectionAges_.find(entry.first);
            pending.push_back(
                {entry.second, age != pendingConnectionAges_.end() ? age->second : PendingConnectionAge{at}});
        }
    }
    // Asked outside the service lock: a transport calls into the service under its own.
    std::map<std::string, std::size_t> perAddress;
    ConnectionPointer idle;                                          // secure, no request yet
    std::vector<std::pair<ConnectionPointer, std::string>> unproven; // no hello admitted, or overdue
    ConnectionPointer oldestInGrace; // an admitted hello or a finished handshake, within its grace
    std::size_t inGrace = 0;
    for (const auto& [each, age] : pending) {
        const auto from = pendingPeerHostOf(*each);
        ++perAddress[from];
        if (age.asked) {
            continue;
        }
        const bool settledIn = at - age.since >= grace || age.since > at;
        const auto& transport = *each->transport();
        bool trusted = false;
        if (transport.isSecure()) {
            const auto deviceID = each->securePeerDeviceID();
            const auto fingerprint = each->securePeerIdentityFingerprint();
            trusted = deviceID && fingerprint && admission_.isTrustedIncomingPeer(*deviceID, *fingerprint);
        }
        const bool graced = !settledIn && !trusted && (transport.isSecure() || transport.hasAdmittedHello());
        inGrace += graced ? 1 : 0;
        if (addressFull && from != address) {
            continue;
        }
        if (graced && !oldestInGrace) {
            oldestInGrace = each;
        }
        if (transport.isSecure()) {
            if (!idle && settledIn && !trusted) {
                idle = each; // the oldest that had its time for a request and sent none
            }
        } else if (!transport.hasAdmittedHello() || settledIn) {
            unproven.emplace_back(each, from);
        }
    }
    // Of the unproven, those from an address that owes nothing go last, and those
    // from where a trusted device proved its key lately after them: a device whose
    // hello waits for its key to be read or for the budget (the trusted phone when
    // squatters fill the places at once) must not give way to addresses that abandon.
    std::map<std::string, int> standing;
    for (const auto& [each, from] : unproven) {
        if (!standing.contains(from)) {
            standing[from] = admission_.addressStanding(from);
        }
    }
    ConnectionPointer victim = idle;
    const auto takeUnproven = [&](int spared) { // spares the standings from `spared` up
        std::size_t most = 0;
        for (const auto& [each, from] : unproven) {
            if (standing[from] >= spared) {
                continue;
            }
            if (!victim || perAddress[from] > most) { // the first is the oldest of its address
                victim = each;
                most = perAddress[from];
            }
        }
    };
    for (const int spared : {1, 2}) {
        if (!victim) {
            takeUnproven(spared);
        }
    }
    // The budget admits hellos in bursts (its whole minute at once): within their grace
    // they may hold only part of the places, or a burst would keep everyone out for it.
    if (!victim && inGrace > maximumPendingConnectionsInGrace) {
        victim = oldestInGrace;
    }
    if (!victim) {
        takeUnproven(3);
    }
    if (!victim) {
        return false;
    }
    {
        std::lock_guard guard(room_.serviceLock());
        if (!host_.pendingConnectionsLocked().contains(victim->identity())) {
            return true; // gone meanwhile: room all the same
        }
        host_.forgetPendingConnectionLocked(victim->identity());
        pendingConnectionAges_.erase(victim->identity());
    }
    refusePendingConnection(victim, "pending_connection_evicted");
    return true;
}

void MacUnifiedPendingConnections::armFirstRequestDeadline(const ConnectionPointer& connection) {
    std::weak_ptr<MacUnifiedWorkspaceConnection> weakConnection = connection;
    bool scarce = false;
    {
        std::lock_guard guard(room_.serviceLock());
        scarce = host_.pendingConnectionsLocked().size() >= pendingConnectionPressure;
    }
    const double deadline =
        scarce ? std::min(firstRequestTimeout_, firstRequestGraceUnderPressure_) : firstRequestTimeout_;
    connection->scheduleWhileOpen(
        platform::durationFromSeconds(deadline),
        [this, weak = room_.weakHost(), weakConnection] { // the service owns `this`
            auto service = weak.lock();
            auto pending = weakConnection.lock();
            if (!service || !pending) {
                return;
            }
            {
                std::lock_guard guard(room_.serviceLock());
                if (!host_.pendingConnectionsLocked().contains(pending->identity()) ||
                    room_.activeConnectionLocked() == pending) {
                    return; // admitted or gone
                }
                host_.forgetPendingConnectionLocked(pending->identity());
            }
            room_.recordDiagnostic("workspace", "connection", "request_timeout", "WARN", std::nullopt,
                                   {{"reason_code", "no_request_after_handshake"}});
            pending->cancel();
        });
}

void MacUnifiedPendingConnections::noteAsked(ConnectionID connection) {
    std::lock_guard guard(room_.serviceLock());
    if (const auto age = pendingConnectionAges_.find(connection); age != pendingConnectionAges_.end()) {
        age->second.asked = true;
    }
}

} // namespace quandrel
