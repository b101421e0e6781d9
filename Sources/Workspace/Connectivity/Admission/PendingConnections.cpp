// Accepted connections that are not active yet: their places, who gives way, and
// the wait for their first request.

#include "Workspace/Connectivity/Admission/PendingConnections.hpp"
#include "Platform/Network/NetworkQueue.hpp"
#include "Platform/Text/Text.hpp"

#include <algorithm>
#include <vector>

namespace quandrel {

namespace {

std::string pendingPeerHostOf(const WorkspaceConnection& connection) {
    const auto* hostPort = connection.connection()->endpoint().asHostPort();
    return hostPort ? hostPort->host : std::string();
}

} // namespace

// ---------------------------------------------------------------------------
// Accepted connections

void PendingConnections::configureIncoming(const ConnectionPointer& connection) {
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

void PendingConnections::refusePendingConnection(const ConnectionPointer& connection,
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

bool PendingConnections::evictPendingConnectionFor(const std::string& address, bool addressFull) {
    const auto at = room_.now();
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
    std::vector<EvictionCandidate> candidates;
    std::map<std::string, int> standing;
    for (const auto& [each, age] : pending) {
        EvictionCandidate candidate;
        candidate.address = pendingPeerHostOf(*each);
        candidate.since = age.since;
        candidate.asked = age.asked;
        const auto& transport = *each->transport();
        candidate.secure = transport.isSecure();
        candidate.admittedHello = transport.hasAdmittedHello();
        if (candidate.secure) {
            const auto deviceID = each->securePeerDeviceID();
            const auto fingerprint = each->securePeerIdentityFingerprint();
            candidate.trusted =
                deviceID && fingerprint && admission_.isTrustedIncomingPeer(*deviceID, *fingerprint);
        }
        if (!standing.contains(candidate.address)) {
            standing[candidate.address] = admission_.addressStanding(candidate.address);
        }
        candidate.standing = standing[candidate.address];
        candidates.push_back(std::move(candidate));
    }
    const auto choice = evictionChoice(candidates, address, addressFull, at);
    if (!choice) {
        return false;
    }
    const auto& victim = pending[*choice].connection;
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

std::optional<std::size_t>
PendingConnections::evictionChoice(const std::vector<EvictionCandidate>& pending,
                                             const std::string& address, bool addressFull, TimePoint at) {
    const auto toDuration = [](double seconds) {
        return std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::duration<double>(seconds));
    };
    const auto grace = toDuration(pendingConnectionGrace);
    const auto chance = toDuration(pendingConnectionChance);
    std::map<std::string, std::size_t> perAddress;
    for (const auto& each : pending) {
        ++perAddress[each.address];
    }
    std::optional<std::size_t> idle;          // secure, no request yet
    std::vector<std::size_t> unproven;        // no hello admitted, or overdue
    std::optional<std::size_t> oldestInGrace; // an admitted hello or a finished handshake, within its grace
    std::size_t inGrace = 0;
    for (std::size_t i = 0; i < pending.size(); ++i) {
        const auto& each = pending[i];
        if (each.asked) {
            continue;
        }
        const bool settledIn = at - each.since >= grace || each.since > at;
        const bool graced = !settledIn && !each.trusted && (each.secure || each.admittedHello);
        inGrace += graced ? 1 : 0;
        if (addressFull && each.address != address) {
            continue;
        }
        if (graced && !oldestInGrace) {
            oldestInGrace = i;
        }
        if (each.secure) {
            if (!idle && settledIn && !each.trusted) {
                idle = i; // the oldest that had its time for a request and sent none
            }
        } else if (!each.admittedHello || settledIn) {
            unproven.push_back(i);
        }
    }
    if (idle) {
        return idle;
    }
    // Of the unproven, those from an address that owes nothing go last, and those
    // from where a trusted device proved its key lately after them: a device whose
    // hello waits for its key to be read or for the budget (the trusted phone when
    // squatters fill the places at once) must not give way to addresses that abandon.
    // One still in its first moment and alone from its address has cost nothing yet:
    // it goes after those that had their chance, and of such the youngest first, so
    // that a burst of newcomers does not push out the one that came before it.
    std::optional<std::size_t> victim;
    const auto takeUnproven = [&](int spared, bool fresh) { // spares the standings from `spared` up
        std::size_t most = 0;
        for (const auto i : unproven) {
            const auto& each = pending[i];
            if (each.standing >= spared) {
                continue;
            }
            // A clock stepped back counts as settled in.
            const bool inItsChance =
                perAddress[each.address] == 1 && at - each.since < chance && each.since <= at;
            if (inItsChance != fresh) {
                continue;
            }
            if (fresh) {
                if (!victim || each.since >= pending[*victim].since) {
                    victim = i;
                }
            } else if (!victim || perAddress[each.address] > most) { // the first is the oldest of its address
                victim = i;
                most = perAddress[each.address];
            }
        }
    };
    // Addresses that owe the budget give way first, in their first moment or not.
    takeUnproven(1, false);
    if (!victim) {
        takeUnproven(1, true);
    }
    if (!victim) {
        takeUnproven(2, false);
    }
    // The budget admits hellos in bursts (its whole minute at once): within their grace
    // they may hold only part of the places, or a burst would keep everyone out for it.
    if (!victim && inGrace > maximumPendingConnectionsInGrace) {
        victim = oldestInGrace;
    }
    for (const auto& [spared, fresh] : {std::pair{2, true}, std::pair{3, false}, std::pair{3, true}}) {
        if (!victim) {
            takeUnproven(spared, fresh);
        }
    }
    return victim;
}

void PendingConnections::armFirstRequestDeadline(const ConnectionPointer& connection) {
    std::weak_ptr<WorkspaceConnection> weakConnection = connection;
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

void PendingConnections::noteAsked(ConnectionID connection) {
    std::lock_guard guard(room_.serviceLock());
    if (const auto age = pendingConnectionAges_.find(connection); age != pendingConnectionAges_.end()) {
        age->second.asked = true;
    }
}

} // namespace quandrel
