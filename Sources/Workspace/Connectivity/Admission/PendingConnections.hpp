#pragma once

// Accepted connections that are not active yet: their places, in all and per
// source address, who gives way when they are full, and how long one that
// finished its handshake may wait for its first request. The table itself stays
// with the service (other parts read it); this keeps when each came and whether
// its request is being answered, under the service's lock. Accepts come on the
// listener's queue, deadlines on the connection's.

#include "Workspace/Connectivity/Admission/AdmissionHost.hpp"
#include "Workspace/Connectivity/Admission/RequestAdmission.hpp"
#include "Workspace/Connectivity/Basics/WorkspaceRoomHost.hpp"

#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quandrel {

class PendingConnections {
public:
    using TimePoint = std::chrono::system_clock::time_point;
    using ConnectionPointer = WorkspaceConnection::Pointer;
    using ConnectionID = std::uint64_t;

    // Accepted connections that are not active, in all and per source address: a
    // flood of idle connections can neither exhaust descriptors nor crowd out a
    // real peer. One more takes the place of one that has proven nothing: the
    // oldest that finished its handshake and sent no request, else the oldest that
    // has no hello admitted or whose handshake is overdue (of that address, or else
    // of the address that holds the most); without one it is closed at once. Of
    // those, an address's that owes the budget a handshake go first, then those of
    // addresses that owe nothing, and last, after the oldest in its grace, those from
    // where a trusted device proved its key lately. Within each, one in its first
    // moment and alone from its address goes after those that had their chance, the
    // youngest of such first: it has cost nothing, and its hello may not even be read
    // yet. A trusted device's is never taken, nor, for a short grace, one whose hello
    // the budget admitted, as long as no more than the places kept for the grace hold
    // one: beyond them the oldest in its grace gives way, before any in its first
    // moment from an address that owes nothing.
    static constexpr std::size_t maximumPendingConnections = 16;
    static constexpr std::size_t maximumPendingConnectionsPerAddress = 4;
    static constexpr double pendingConnectionGrace = 2.0;  // seconds
    static constexpr double pendingConnectionChance = 1.0; // seconds
    static constexpr std::size_t maximumPendingConnectionsInGrace = 8;
    // From this many pending connections on, one that has sent nothing gets only
    // this long for its first frame.
    static constexpr std::size_t pendingConnectionPressure = 8;
    static constexpr double silentConnectionWaitUnderPressure = 2.5; // seconds

    // `firstRequestTimeout`: seconds a secure pending connection may wait for its first
    // request; `firstRequestGraceUnderPressure`: instead, when places are scarce.
    PendingConnections(WorkspaceRoomHost& room, AdmissionHost& host,
                                 RequestAdmission& admission, double firstRequestTimeout,
                                 double firstRequestGraceUnderPressure)
        : room_(room), host_(host), admission_(admission), firstRequestTimeout_(firstRequestTimeout),
          firstRequestGraceUnderPressure_(firstRequestGraceUnderPressure) {}

    // Registers an accepted connection as pending and routes its events to the service.
    void configureIncoming(const ConnectionPointer& connection);
    // Arms the wait for a pending connection's first request after its handshake.
    void armFirstRequestDeadline(const ConnectionPointer& connection);
    // Takes the service's lock: its request is being answered, so it keeps its place.
    void noteAsked(ConnectionID connection);

    // A pending connection as the choice of who gives way sees it.
    struct EvictionCandidate {
        std::string address;
        TimePoint since;            // accepted
        bool asked = false;         // its request is being answered
        bool secure = false;        // its handshake finished
        bool trusted = false;       // a trusted device's, its handshake finished
        bool admittedHello = false; // the budget admitted its hello, or it revealed a trusted key
        int standing = 1;           // its address: 0 owes the budget, 1 owes nothing, 2 trusted lately
    };
    // Which of `pending` (oldest first) gives way at `at` for one more from `address`
    // (`addressFull`: that address holds all its places); none when none may.
    static std::optional<std::size_t> evictionChoice(const std::vector<EvictionCandidate>& pending,
                                                     const std::string& address, bool addressFull,
                                                     TimePoint at);

    // No pending connection's age is remembered (WorkspaceService+Reset.cpp).
    void forgetSessionLocked();

private:
    void refusePendingConnection(const ConnectionPointer& connection, std::string_view reasonCode);
    // Makes room for one more pending connection from `address`; the connection
    // given way is cancelled. False when there is none to give way.
    bool evictPendingConnectionFor(const std::string& address, bool addressFull);

    WorkspaceRoomHost& room_;
    AdmissionHost& host_;
    RequestAdmission& admission_;
    double firstRequestTimeout_;
    double firstRequestGraceUnderPressure_;

    // Under the service's lock.
    struct PendingConnectionAge {
        TimePoint since;    // accepted
        bool asked = false; // its request is being answered
    };
    std::map<ConnectionID, PendingConnectionAge> pendingConnectionAges_;
};

} // namespace quandrel
