#include "QuandrelApple/Display/MacDisplayStreamOperationOwner.hpp"

#include "Platform/Core/EnumWords.hpp"
#include "Platform/Text/Text.hpp"

#include <limits>
#include <utility>

namespace quandrel {

namespace {

constexpr platform::EnumWordTable<MacDisplayStreamOperationPhase, 5> phaseWords = {{
    {MacDisplayStreamOperationPhase::idle, "idle"},
    {MacDisplayStreamOperationPhase::waitingForReceiver, "waiting_for_receiver"},
    {MacDisplayStreamOperationPhase::serving, "serving"},
    {MacDisplayStreamOperationPhase::stopped, "stopped"},
    {MacDisplayStreamOperationPhase::failed, "failed"},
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

bool matchesStop(const MacDisplayStreamOperationToken& token, const std::string& sessionID,
                 const std::optional<std::string>& receiverDeviceID, const std::string& displayOperationID) {
    return token.sessionID == sessionID && token.receiverDeviceID == receiverDeviceID &&
           token.displayOperationID() == displayOperationID;
}

} // namespace

std::string MacDisplayStreamOperationToken::displayOperationID() const {
    return streamID + ":" + platform::decimal(startedAtNs);
}

std::string_view toString(MacDisplayStreamOperationPhase phase) {
    return platform::enumWord(phaseWords, phase);
}

std::optional<MacDisplayStreamOperationPhase> parseMacDisplayStreamOperationPhase(std::string_view rawValue) {
    return platform::parseEnumWord(phaseWords, rawValue);
}

MacDisplayStreamOperationOwnerError MacDisplayStreamOperationOwnerError::invalidIdentity(std::string detail) {
    MacDisplayStreamOperationOwnerError e(Case::invalidIdentity,
                                          "Invalid Mac display operation identity: " + detail);
    e.detail = std::move(detail);
    return e;
}

MacDisplayStreamOperationOwnerError
MacDisplayStreamOperationOwnerError::operationMismatch(std::string expected, std::string actual) {
    MacDisplayStreamOperationOwnerError e(Case::operationMismatch, "Display operation mismatch; expected " +
                                                                       expected + ", received " + actual +
                                                                       ".");
    e.expected = std::move(expected);
    e.actual = std::move(actual);
    return e;
}

MacDisplayStreamOperationOwnerError MacDisplayStreamOperationOwnerError::noCurrentOperation() {
    return {Case::noCurrentOperation, "No Mac display operation is currently active."};
}

MacDisplayStreamOperationOwnerError MacDisplayStreamOperationOwnerError::alreadyBound() {
    return {Case::alreadyBound, "The Mac display operation is already bound to a receiver request."};
}

MacDisplayStreamOperationToken MacDisplayStreamOperationOwner::begin(const std::string& sessionID,
                                                                     const std::string& receiverDeviceID,
                                                                     const std::string& streamID,
                                                                     std::int64_t startedAtNs,
                                                                     CancelCallback cancel) {
    using Error = MacDisplayStreamOperationOwnerError;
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
        std::move(cancel), MacDisplayStreamOperationPhase::serving);
}

MacDisplayStreamOperationToken MacDisplayStreamOperationOwner::beginWaiting(const std::string& sessionID,
                                                                            const std::string& streamID,
                                                                            std::int64_t startedAtNs,
                                                                            CancelCallback cancel) {
    if (isBlank(sessionID) || isBlank(streamID) || startedAtNs < 0) {
        throw MacDisplayStreamOperationOwnerError::invalidIdentity("waiting operation identity is invalid");
    }
    return install({platform::Uuid::random(), sessionID, std::nullopt, std::nullopt, streamID, startedAtNs},
                   std::move(cancel), MacDisplayStreamOperationPhase::waitingForReceiver);
}

MacDisplayStreamOperationToken MacDisplayStreamOperationOwner::install(MacDisplayStreamOperationToken token,
                                                                       CancelCallback cancel,
                                                                       MacDisplayStreamOperationPhase phase) {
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

MacDisplayStreamOperationToken
MacDisplayStreamOperationOwner::bindReceiver(const MacDisplayStreamOperationToken& token,
                                             const std::string& receiverDeviceID,
                                             const std::string& requestID) {
    using Error = MacDisplayStreamOperationOwnerError;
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
    MacDisplayStreamOperationToken bound = token;
    bound.receiverDeviceID = receiverDeviceID;
    bound.requestID = requestID;
    active_->token = bound;
    terminalToken_.reset();
    phase_ = MacDisplayStreamOperationPhase::serving;
    return bound;
}

MacDisplayStreamOperationToken
MacDisplayStreamOperationOwner::stop(const std::string& sessionID,
                                     const std::optional<std::string>& receiverDeviceID,
                                     const std::string& displayOperationID, const std::string& reason) {
    std::optional<ActiveOperation> stopped;
    {
        std::lock_guard guard(lock_);
        if (active_) {
            const MacDisplayStreamOperationToken& current = active_->token;
            if (!matchesStop(current, sessionID, receiverDeviceID, displayOperationID)) {
                throw MacDisplayStreamOperationOwnerError::operationMismatch(
                    stopIdentity(current.sessionID, current.receiverDeviceID, current.displayOperationID()),
                    stopIdentity(sessionID, receiverDeviceID, displayOperationID));
            }
            stopped = std::move(active_);
            active_.reset();
            terminalToken_ = stopped->token;
            phase_ = MacDisplayStreamOperationPhase::stopped;
            stopReason_ = reason;
            failure_.reset();
        } else {
            const bool ended = phase_ == MacDisplayStreamOperationPhase::stopped ||
                               phase_ == MacDisplayStreamOperationPhase::failed;
            if (ended && terminalToken_ &&
                matchesStop(*terminalToken_, sessionID, receiverDeviceID, displayOperationID)) {
                return *terminalToken_; // a repeated stop
            }
            throw MacDisplayStreamOperationOwnerError::noCurrentOperation();
        }
    }
    if (stopped->cancel) {
        stopped->cancel();
    }
    return stopped->token;
}

bool MacDisplayStreamOperationOwner::end(const MacDisplayStreamOperationToken& token,
                                         MacDisplayStreamOperationPhase phase, std::string reason,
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

bool MacDisplayStreamOperationOwner::finish(const MacDisplayStreamOperationToken& token,
                                            const std::string& reason) {
    return end(token, MacDisplayStreamOperationPhase::stopped, reason, std::nullopt);
}

bool MacDisplayStreamOperationOwner::fail(const MacDisplayStreamOperationToken& token,
                                          const std::exception& error) {
    return end(token, MacDisplayStreamOperationPhase::failed, "error", std::string(error.what()));
}

bool MacDisplayStreamOperationOwner::isCurrent(const MacDisplayStreamOperationToken& token) const {
    std::lock_guard guard(lock_);
    return active_ && active_->token == token;
}

MacDisplayStreamOperationSnapshot MacDisplayStreamOperationOwner::snapshot() const {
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
