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

#include "QuandrelMacUnified/Connectivity/Basics/MacUnifiedWorkspaceRoomHost.hpp"
#include "QuandrelMacUnified/Connectivity/Reception/MacUnifiedFrameRejectionHost.hpp"

#include <cstddef>
#include <exception>
#include <map>
#include <optional>
#include <string>

namespace quandrel {

class MacUnifiedFrameRejection {
public:
    using ConnectionPointer = MacUnifiedWorkspaceConnection::Pointer;
    using ConnectionID = std::uint64_t;
    using TimePoint = std::chrono::system_clock::time_point;

    // Rejected frames a request awaiting the host's decision may send before it is closed.
    static constexpr std::size_t maximumRejectedFramesBeforeActivation = 3;
    // The notice of rejected frames comes at most this often.
    static constexpr double rejectionNoticeInterval = 5.0; // seconds

    MacUnifiedFrameRejection(MacUnifiedWorkspaceRoomHost& host, MacUnifiedFrameRejectionHost& rejection)
        : host_(host), rejection_(rejection) {}

    // `decoded`: the frame, when it decoded before it was refused.
    void reject(const std::exception& error, const std::string& frameType,
                const ConnectionPointer& connection, const MacUnifiedWorkspaceFrameType* decoded);
    // Under serviceLock(): the connection closed or became the active one.
    void forgetConnectionLocked(ConnectionID connection) {
        rejectedFramesBeforeActivation_.erase(connection);
    }

    // No notice time or count of rejected frames is remembered (MacUnifiedWorkspaceService+Reset.cpp).
    void forgetSessionLocked();

private:
    // A request awaiting the host's decision that keeps sending what is refused is closed.
    bool closeRequestAfterRejectedFrames(const ConnectionPointer& connection);

    MacUnifiedWorkspaceRoomHost& host_;
    MacUnifiedFrameRejectionHost& rejection_;
    std::optional<TimePoint> lastRejectionNoticeAt_;
    std::map<ConnectionID, std::size_t> rejectedFramesBeforeActivation_;
};

} // namespace quandrel
