#pragma once

// Which display-stream operation the host serves right now. Every operation
// gets a token when it begins; later events (receiver bound, finished, failed,
// stop) are accepted only when they name the current operation. A newer
// operation replaces an older one and cancels it through its callback.

#include "Platform/Core/Error.hpp"
#include "Platform/Uuid/Uuid.hpp"

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace quandrel {

struct DisplayStreamOperationToken {
    platform::Uuid localID{platform::Uuid::Bytes{}};
    std::string sessionID;
    std::optional<std::string> receiverDeviceID;
    std::optional<std::string> requestID;
    std::string streamID;
    std::int64_t startedAtNs = 0;

    // streamID + ":" + startedAtNs in decimal: the id callers pass to stop.
    std::string displayOperationID() const;

    bool operator==(const DisplayStreamOperationToken&) const = default;
};

enum class DisplayStreamOperationPhase { idle, waitingForReceiver, serving, stopped, failed };

inline constexpr std::array allMacDisplayStreamOperationPhases = {
    DisplayStreamOperationPhase::idle, DisplayStreamOperationPhase::waitingForReceiver,
    DisplayStreamOperationPhase::serving, DisplayStreamOperationPhase::stopped,
    DisplayStreamOperationPhase::failed};

std::string_view toString(DisplayStreamOperationPhase phase);
std::optional<DisplayStreamOperationPhase> parseDisplayStreamOperationPhase(std::string_view rawValue);

struct DisplayStreamOperationSnapshot {
    DisplayStreamOperationPhase phase = DisplayStreamOperationPhase::idle;
    std::optional<DisplayStreamOperationToken> current;
    std::optional<std::string> stopReason;
    std::optional<std::string> failure;
    std::int64_t replacementCount = 0;
    std::int64_t staleCallbackCount = 0;
    std::optional<DisplayStreamOperationToken> terminal;

    bool operator==(const DisplayStreamOperationSnapshot&) const = default;
};

class DisplayStreamOperationOwnerError : public Error {
public:
    enum class Case { invalidIdentity, operationMismatch, noCurrentOperation, alreadyBound };

    Case kind;
    std::string detail;   // invalidIdentity
    std::string expected; // operationMismatch
    std::string actual;   // operationMismatch

    static DisplayStreamOperationOwnerError invalidIdentity(std::string detail);
    static DisplayStreamOperationOwnerError operationMismatch(std::string expected, std::string actual);
    static DisplayStreamOperationOwnerError noCurrentOperation();
    static DisplayStreamOperationOwnerError alreadyBound();

    bool operator==(const DisplayStreamOperationOwnerError& other) const {
        return kind == other.kind && detail == other.detail && expected == other.expected &&
               actual == other.actual;
    }

private:
    DisplayStreamOperationOwnerError(Case c, std::string description)
        : Error(std::move(description)), kind(c) {}
};

class DisplayStreamOperationOwner {
public:
    using CancelCallback = std::function<void()>;

    DisplayStreamOperationOwner() = default;
    DisplayStreamOperationOwner(const DisplayStreamOperationOwner&) = delete;
    DisplayStreamOperationOwner& operator=(const DisplayStreamOperationOwner&) = delete;

    // An operation that already has its receiver. A replaced operation's cancel
    // callback runs once, after the new one is in place and the lock is released.
    DisplayStreamOperationToken begin(const std::string& sessionID, const std::string& receiverDeviceID,
                                         const std::string& streamID, std::int64_t startedAtNs,
                                         CancelCallback cancel);
    // An operation that waits for a receiver to pass the direct-screen handshake.
    DisplayStreamOperationToken beginWaiting(const std::string& sessionID, const std::string& streamID,
                                                std::int64_t startedAtNs, CancelCallback cancel);
    // Binds the admitted receiver; only the returned token is current afterwards.
    DisplayStreamOperationToken bindReceiver(const DisplayStreamOperationToken& token,
                                                const std::string& receiverDeviceID,
                                                const std::string& requestID);
    // Stops the operation these identifiers name (receiver absent for a waiting
    // one). A repeated stop of the ended operation returns its token again.
    DisplayStreamOperationToken stop(const std::string& sessionID,
                                        const std::optional<std::string>& receiverDeviceID,
                                        const std::string& displayOperationID, const std::string& reason);
    // Reports from the serving pipeline; false (and counted as stale) when the
    // token is not current. Neither runs the cancel callback.
    bool finish(const DisplayStreamOperationToken& token, const std::string& reason);
    bool fail(const DisplayStreamOperationToken& token, const std::exception& error);
    bool isCurrent(const DisplayStreamOperationToken& token) const;
    DisplayStreamOperationSnapshot snapshot() const;

private:
    struct ActiveOperation {
        DisplayStreamOperationToken token;
        CancelCallback cancel;
    };

    DisplayStreamOperationToken install(DisplayStreamOperationToken token, CancelCallback cancel,
                                           DisplayStreamOperationPhase phase);
    bool end(const DisplayStreamOperationToken& token, DisplayStreamOperationPhase phase,
             std::string reason, std::optional<std::string> failure);

    mutable std::mutex lock_;
    std::optional<ActiveOperation> active_;
    std::optional<DisplayStreamOperationToken> terminalToken_;
    DisplayStreamOperationPhase phase_ = DisplayStreamOperationPhase::idle;
    std::optional<std::string> stopReason_;
    std::optional<std::string> failure_;
    std::int64_t replacementCount_ = 0;
    std::int64_t staleCallbackCount_ = 0;
};

} // namespace quandrel
