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

struct MacDisplayStreamOperationToken {
    platform::Uuid localID{platform::Uuid::Bytes{}};
    std::string sessionID;
    std::optional<std::string> receiverDeviceID;
    std::optional<std::string> requestID;
    std::string streamID;
    std::int64_t startedAtNs = 0;

    // streamID + ":" + startedAtNs in decimal: the id callers pass to stop.
    std::string displayOperationID() const;

    bool operator==(const MacDisplayStreamOperationToken&) const = default;
};

enum class MacDisplayStreamOperationPhase { idle, waitingForReceiver, serving, stopped, failed };

inline constexpr std::array allMacDisplayStreamOperationPhases = {
    MacDisplayStreamOperationPhase::idle, MacDisplayStreamOperationPhase::waitingForReceiver,
    MacDisplayStreamOperationPhase::serving, MacDisplayStreamOperationPhase::stopped,
    MacDisplayStreamOperationPhase::failed};

std::string_view toString(MacDisplayStreamOperationPhase phase);
std::optional<MacDisplayStreamOperationPhase> parseMacDisplayStreamOperationPhase(std::string_view rawValue);

struct MacDisplayStreamOperationSnapshot {
    MacDisplayStreamOperationPhase phase = MacDisplayStreamOperationPhase::idle;
    std::optional<MacDisplayStreamOperationToken> current;
    std::optional<std::string> stopReason;
    std::optional<std::string> failure;
    std::int64_t replacementCount = 0;
    std::int64_t staleCallbackCount = 0;
    std::optional<MacDisplayStreamOperationToken> terminal;

    bool operator==(const MacDisplayStreamOperationSnapshot&) const = default;
};

class MacDisplayStreamOperationOwnerError : public Error {
public:
    enum class Case { invalidIdentity, operationMismatch, noCurrentOperation, alreadyBound };

    Case kind;
    std::string detail;   // invalidIdentity
    std::string expected; // operationMismatch
    std::string actual;   // operationMismatch

    static MacDisplayStreamOperationOwnerError invalidIdentity(std::string detail);
    static MacDisplayStreamOperationOwnerError operationMismatch(std::string expected, std::string actual);
    static MacDisplayStreamOperationOwnerError noCurrentOperation();
    static MacDisplayStreamOperationOwnerError alreadyBound();

    bool operator==(const MacDisplayStreamOperationOwnerError& other) const {
        return kind == other.kind && detail == other.detail && expected == other.expected &&
               actual == other.actual;
    }

private:
    MacDisplayStreamOperationOwnerError(Case c, std::string description)
        : Error(std::move(description)), kind(c) {}
};

class MacDisplayStreamOperationOwner {
public:
    using CancelCallback = std::function<void()>;

    MacDisplayStreamOperationOwner() = default;
    MacDisplayStreamOperationOwner(const MacDisplayStreamOperationOwner&) = delete;
    MacDisplayStreamOperationOwner& operator=(const MacDisplayStreamOperationOwner&) = delete;

    // An operation that already has its receiver. A replaced operation's cancel
    // callback runs once, after the new one is in place and the lock is released.
    MacDisplayStreamOperationToken begin(const std::string& sessionID, const std::string& receiverDeviceID,
                                         const std::string& streamID, std::int64_t startedAtNs,
                                         CancelCallback cancel);
    // An operation that waits for a receiver to pass the direct-screen handshake.
    MacDisplayStreamOperationToken beginWaiting(const std::string& sessionID, const std::string& streamID,
                                                std::int64_t startedAtNs, CancelCallback cancel);
    // Binds the admitted receiver; only the returned token is current afterwards.
    MacDisplayStreamOperationToken bindReceiver(const MacDisplayStreamOperationToken& token,
                                                const std::string& receiverDeviceID,
                                                const std::string& requestID);
    // Stops the operation these identifiers name (receiver absent for a waiting
    // one). A repeated stop of the ended operation returns its token again.
    MacDisplayStreamOperationToken stop(const std::string& sessionID,
                                        const std::optional<std::string>& receiverDeviceID,
                                        const std::string& displayOperationID, const std::string& reason);
    // Reports from the serving pipeline; false (and counted as stale) when the
    // token is not current. Neither runs the cancel callback.
    bool finish(const MacDisplayStreamOperationToken& token, const std::string& reason);
    bool fail(const MacDisplayStreamOperationToken& token, const std::exception& error);
    bool isCurrent(const MacDisplayStreamOperationToken& token) const;
    MacDisplayStreamOperationSnapshot snapshot() const;

private:
    struct ActiveOperation {
        MacDisplayStreamOperationToken token;
        CancelCallback cancel;
    };

    MacDisplayStreamOperationToken install(MacDisplayStreamOperationToken token, CancelCallback cancel,
                                           MacDisplayStreamOperationPhase phase);
    bool end(const MacDisplayStreamOperationToken& token, MacDisplayStreamOperationPhase phase,
             std::string reason, std::optional<std::string> failure);

    mutable std::mutex lock_;
    std::optional<ActiveOperation> active_;
    std::optional<MacDisplayStreamOperationToken> terminalToken_;
    MacDisplayStreamOperationPhase phase_ = MacDisplayStreamOperationPhase::idle;
    std::optional<std::string> stopReason_;
    std::optional<std::string> failure_;
    std::int64_t replacementCount_ = 0;
    std::int64_t staleCallbackCount_ = 0;
};

} // namespace quandrel
