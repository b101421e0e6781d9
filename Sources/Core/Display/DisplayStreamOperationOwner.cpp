#include "Core/Display/DisplayStreamOperationOwner.hpp"

#include "Platform/Core/EnumWords.hpp"
#include "Platform/Text/Text.hpp"

#include <limits>
#include <utility>

namespace quandrel {

namespace {

constexpr platform::EnumWordTable<DisplayStreamOperationPhase, 5> phaseWords = {{
    {DisplayStreamOperationPhase::idle, "idle"},
    {DisplayStreamOperationPhase::waitingForReceiver, "waiting_for_receiver"},
    {DisplayStreamOperationPhase::serving, "serving"},
    {DisplayStreamOperationPhase::stopped, "stopped"},
    {DisplayStreamOperationPhase::failed, "failed"},
}};

bool isBlank(std::string_view text) {
    return platform::trimWhitespaceAndNewlines(text).empty();
}

void increment(std::int64_t& counter) {
    if (counter < std::numeric_limits<std::int64_t>::max()) {
        ++counter;
    }
}

// session/receiver/operation, the form a stop mismatch shows on both sides.
std::string stopIdentity(const std::string& sessionID, const std::optional<std::string>& receiverDeviceID,
                         const std::string& displayOperationID) {
    return sessionID + "/" + receiverDeviceID.value_or("unbound") + "/" + displayOperationID;
}

bool matchesStop(const DisplayStreamOperationToken& token, const std::string& sessionID,
                 const std::optional<std::string>& receiverDeviceID, const std::string& displayOperationID) {
    return token.sessionID == sessionID && token.receiverDeviceID == receiverDeviceID &&
           token.displayOperationID() == displayOperationID;
}

} // namespace

std::string DisplayStreamOperationToken::displayOperationID() const {
    return streamID + ":" + platform::decimal(startedAtNs);
}

std::string_view toString(DisplayStreamOperationPhase phase) {
    return platform::enumWord(phaseWords, phase);
}

std::optional<DisplayStreamOperationPhase> parseDisplayStreamOperationPhase(std::string_view rawValue) {
    return platform::parseEnumWord(phaseWords, rawValue);
}

DisplayStreamOperationOwnerError DisplayStreamOperationOwnerError::invalidIdentity(std::string detail) {
    DisplayStreamOperationOwnerError e(Case::invalidIdentity,
                                          "Invalid Mac display operation identity: " + detail);
    e.detail = std::move(detail);
    return e;
}

DisplayStreamOperationOwnerError
DisplayStreamOperationOwnerError::operationMismatch(std::string expected, std::string actual) {
    DisplayStreamOperationOwnerError e(Case::operationMismatch, "Display operation mismatch; expected " +
                                                                       expected + ", received " + actual +
                                                                       ".");
    e.expected = std::move(expected);
    e.actual = std::move(actual);
    return e;
}

DisplayStreamOperationOwnerError DisplayStreamOperationOwnerError::noCurrentOperation() {
    return {Case::noCurrentOperation, "No Mac display operation is currently active."};
}

DisplayStreamOperationOwnerError DisplayStreamOperationOwnerError::alreadyBound() {
    return {Case::alreadyBound, "The Mac display operation is already bound to a receiver request."};
}

DisplayStreamOperationToken DisplayStreamOperationOwner::begin(const std::string& sessionID,
                                                                     const std::string& receiverDeviceID,
                                                                     const std::string& streamID,
                                                                     std::int64_t startedAtNs,
                                                                     CancelCallback cancel) {
    using Error = DisplayStreamOperationOwnerError;
    if (isBlank(sessionID)) {
        throw Error::invalidIdentity("session_id is empty");
    }
    if (isBlank(receiverDeviceID)) {
        throw Error::invalidIdentity("receiver device id is empty");
    }
    if (isBlank(streamID)) {
        throw Error::invalidIdentity("stream_id is empty");
    }
    if (startedAtNs < 0) {
        throw Error::invalidIdentity("started_at_ns must be non-negative");
    }
    return install(
        {platform::Uuid::random(), sessionID, receiverDeviceID, std::nullopt, streamID, startedAtNs},
        std::move(cancel), DisplayStreamOperationPhase::serving);
}

DisplayStreamOperationToken DisplayStreamOperationOwner::beginWaiting(const std::string& sessionID,
                                                                            const std::string& streamID,
                                                                            std::int64_t startedAtNs,
                                                                            CancelCallback cancel) {
    if (isBlank(sessionID) || isBlank(streamID) || startedAtNs < 0) {
        throw DisplayStreamOperationOwnerError::invalidIdentity("waiting operation identity is invalid");
    }
    return install({platform::Uuid::random(), sessionID, std::nullopt, std::nullopt, streamID, startedAtNs},
                   std::move(cancel), DisplayStreamOperationPhase::waitingForReceiver);
}

DisplayStreamOperationToken DisplayStreamOperationOwner::install(DisplayStreamOperationToken token,
                                                                       CancelCallback cancel,
                                                                       DisplayStreamOperationPhase phase) {
    std::optional<ActiveOperation> replaced;
    {
        std::lock_guard guard(lock_);
        if (active_) {
            increment(replacementCount_);
            replaced = std::move(active_);
        }
        active_ = ActiveOperation{token, std::move(cancel)};
        terminalToken_.reset();
        phase_ = phase;
        stopReason_.reset();
        failure_.reset();
    }
    if (replaced && replaced->cancel) {
        replaced->cancel();
    }
    return token;
}

DisplayStreamOperationToken
DisplayStreamOperationOwner::bindReceiver(const DisplayStreamOperationToken& token,
                                             const std::string& receiverDeviceID,
                                             const std::string& requestID) {
    using Error = DisplayStreamOperationOwnerError;
    if (isBlank(receiverDeviceID) || isBlank(requestID)) {
        throw Error::invalidIdentity("receiver or request id is empty");
    }
    std::lock_guard guard(lock_);
    if (!active_ || !(active_->token == token)) {
        throw Error::operationMismatch(active_ ? active_->token.displayOperationID() : "none",
                                       token.displayOperationID());
    }
    if (token.receiverDeviceID || token.requestID) {
        throw Error::alreadyBound();
    }
    DisplayStreamOperationToken bound = token;
    bound.receiverDeviceID = receiverDeviceID;
    bound.requestID = requestID;
    active_->token = bound;
    terminalToken_.reset();
    phase_ = DisplayStreamOperationPhase::serving;
    return bound;
}

DisplayStreamOperationToken
DisplayStreamOperationOwner::stop(const std::string& sessionID,
                                     const std::optional<std::string>& receiverDeviceID,
                                     const std::string& displayOperationID, const std::string& reason) {
    std::optional<ActiveOperation> stopped;
    {
        std::lock_guard guard(lock_);
        if (active_) {
            const DisplayStreamOperationToken& current = active_->token;
            if (!matchesStop(current, sessionID, receiverDeviceID, displayOperationID)) {
                throw DisplayStreamOperationOwnerError::operationMismatch(
                    stopIdentity(current.sessionID, current.receiverDeviceID, current.displayOperationID()),
                    stopIdentity(sessionID, receiverDeviceID, displayOperationID));
            }
            stopped = std::move(active_);
            active_.reset();
            terminalToken_ = stopped->token;
            phase_ = DisplayStreamOperationPhase::stopped;
            stopReason_ = reason;
            failure_.reset();
        } else {
            const bool ended = phase_ == DisplayStreamOperationPhase::stopped ||
                               phase_ == DisplayStreamOperationPhase::failed;
            if (ended && terminalToken_ &&
                matchesStop(*terminalToken_, sessionID, receiverDeviceID, displayOperationID)) {
                return *terminalToken_; // a repeated stop
            }
            throw DisplayStreamOperationOwnerError::noCurrentOperation();
        }
    }
    if (stopped->cancel) {
        stopped->cancel();
    }
    return stopped->token;
}

bool DisplayStreamOperationOwner::end(const DisplayStreamOperationToken& token,
                                         DisplayStreamOperationPhase phase, std::string reason,
                                         std::optional<std::string> failure) {
    // The pipeline ended on its own: its cancel callback is dropped, not run,
    // and released only after the lock.
    std::optional<ActiveOperation> ended;
    std::lock_guard guard(lock_);
    if (!active_ || !(active_->token == token)) {
        increment(staleCallbackCount_);
        return false;
    }
    ended = std::move(active_);
    active_.reset();
    terminalToken_ = token;
    phase_ = phase;
    stopReason_ = std::move(reason);
    failure_ = std::move(failure);
    return true;
}

bool DisplayStreamOperationOwner::finish(const DisplayStreamOperationToken& token,
                                            const std::string& reason) {
    return end(token, DisplayStreamOperationPhase::stopped, reason, std::nullopt);
}

bool DisplayStreamOperationOwner::fail(const DisplayStreamOperationToken& token,
                                          const std::exception& error) {
    return end(token, DisplayStreamOperationPhase::failed, "error", std::string(error.what()));
}

bool DisplayStreamOperationOwner::isCurrent(const DisplayStreamOperationToken& token) const {
    std::lock_guard guard(lock_);
    return active_ && active_->token == token;
}

DisplayStreamOperationSnapshot DisplayStreamOperationOwner::snapshot() const {
    std::lock_guard guard(lock_);
    return {phase_,
            active_ ? std::optional(active_->token) : std::nullopt,
            stopReason_,
            failure_,
            replacementCount_,
            staleCallbackCount_,
            terminalToken_};
}

} // namespace quandrel
