#pragma once

// The one rejection procedure every refused received frame ends in: a row (a
// flood gives one a second), the fate of its connection (a pending one is closed;
// a request awaiting the host's decision that keeps sending what is refused is
// closed after a few), and a notice to the user at most every few seconds. Late
// frames of a lost connection, of a file operation just finished or of a
// workspace just ended cost nothing.
//
// Its state (the last notice, the refused frames per connection) is guarded by
// the service's lock. It runs on the connection's queue, with no lock held.

#include "Workspace/Connectivity/Basics/WorkspaceRoomHost.hpp"
#include "Workspace/Connectivity/Reception/FrameRejectionHost.hpp"

#include <cstddef>
#include <exception>
#include <map>
#include <optional>
#include <string>

namespace quandrel {

class FrameRejection {
public:
    using ConnectionPointer = WorkspaceConnection::Pointer;
    using ConnectionID = std::uint64_t;
    using TimePoint = std::chrono::system_clock::time_point;

    // Rejected frames a request awaiting the host's decision may send before it is closed.
    static constexpr std::size_t maximumRejectedFramesBeforeActivation = 3;
    // The notice of rejected frames comes at most this often.
    static constexpr double rejectionNoticeInterval = 5.0; // seconds

    FrameRejection(WorkspaceRoomHost& host, FrameRejectionHost& rejection)
        : host_(host), rejection_(rejection) {}

    // `decoded`: the frame, when it decoded before it was refused.
    void reject(const std::exception& error, const std::string& frameType,
                const ConnectionPointer& connection, const WorkspaceFrameType* decoded);
    // Under serviceLock(): the connection closed or became the active one.
    void forgetConnectionLocked(ConnectionID connection) {
        rejectedFramesBeforeActivation_.erase(connection);
    }

    // No notice time or count of rejected frames is remembered (WorkspaceService+Reset.cpp).
    void forgetSessionLocked();

private:
    // A request awaiting the host's decision that keeps sending what is refused is closed.
    bool closeRequestAfterRejectedFrames(const ConnectionPointer& connection);

    WorkspaceRoomHost& host_;
    FrameRejectionHost& rejection_;
    std::optional<TimePoint> lastRejectionNoticeAt_;
    std::map<ConnectionID, std::size_t> rejectedFramesBeforeActivation_;
};

} // namespace quandrel
