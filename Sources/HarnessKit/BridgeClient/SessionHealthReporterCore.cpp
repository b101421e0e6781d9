#include "HarnessKit/BridgeClient/SessionHealthReporterCore.hpp"

#include "Platform/Json/Json.hpp"
#include "Platform/Text/Text.hpp"
#include "HarnessKit/BridgeClient/BridgeSessionConnection.hpp"

#include <algorithm>
#include <cassert>
#include <initializer_list>
#include <limits>
#include <string_view>

namespace quandrel {

namespace {

using HealthError = SessionHealthReporterError;

bool oneOf(const std::string& value, std::initializer_list<std::string_view> allowed) {
    return std::find(allowed.begin(), allowed.end(), std::string_view(value)) != allowed.end();
}

bool blank(const std::string& text) {
    return platform::trimWhitespaceAndNewlines(text).empty();
}

} // namespace

SessionHealthReporterError::SessionHealthReporterError(Case c, std::string description)
    : quandrel::Error(std::move(description)), kind(c) {}

#define QUANDREL_TEXT_CASE(name, prefix)                                                                     \
    SessionHealthReporterError SessionHealthReporterError::name(std::string value) {                         \
        SessionHealthReporterError error(Case::name, std::string(prefix) + value);                           \
        error.text = std::move(value);                                                                       \
        return error;                                                                                        \
    }
QUANDREL_TEXT_CASE(unsupportedType, "SessionHealth type is not supported: ")
QUANDREL_TEXT_CASE(unsupportedConnectionState, "SessionHealth connection_state is not supported: ")
QUANDREL_TEXT_CASE(unsupportedScreenState, "SessionHealth screen_state is not supported: ")
QUANDREL_TEXT_CASE(unsupportedControlState, "SessionHealth control_state is not supported: ")
QUANDREL_TEXT_CASE(unsupportedQuality, "SessionHealth quality is not supported: ")
QUANDREL_TEXT_CASE(unsupportedInputFeedbackState, "SessionHealth input_feedback_state is not supported: ")
QUANDREL_TEXT_CASE(unsupportedViewerMode, "SessionHealth viewer_mode is not supported: ")
#undef QUANDREL_TEXT_CASE

SessionHealthReporterError SessionHealthReporterError::invalidRenderFps(double value) {
    SessionHealthReporterError error(Case::invalidRenderFps,
                                     "SessionHealth render_fps must be between 0 and 240: " +
                                         platform::shortestDecimal(value));
    error.number = value;
    return error;
}

SessionHealthReporterError SessionHealthReporterError::invalidTimestamp(std::int64_t value) {
    SessionHealthReporterError error(Case::invalidTimestamp, "SessionHealth timestamps cannot be negative: " +
                                                                 platform::decimal(value));
    error.value = value;
    return error;
}

SessionHealthReporterError SessionHealthReporterError::invalidInputFeedbackAgeMs(std::int64_t value) {
    SessionHealthReporterError error(Case::invalidInputFeedbackAgeMs,
                                     "SessionHealth input_feedback_age_ms cannot be negative: " +
                                         platform::decimal(value));
    error.value = value;
    return error;
}

SessionHealthReporterError SessionHealthReporterError::missingSessionId() {
    return {Case::missingSessionId, "SessionHealth session_id is required."};
}
SessionHealthReporterError SessionHealthReporterError::missingSourceDeviceId() {
    return {Case::missingSourceDeviceId, "SessionHealth source_device_id is required."};
}
SessionHealthReporterError SessionHealthReporterError::missingControlRequestId() {
    return {Case::missingControlRequestId,
            "SessionHealth control_request_id is required while Control is requested."};
}
SessionHealthReporterError SessionHealthReporterError::negativeUpdateCount() {
    return {Case::negativeUpdateCount, "SessionHealth update counts cannot be negative."};
}
SessionHealthReporterError SessionHealthReporterError::emptyDisplayOperationId() {
    return {Case::emptyDisplayOperationId,
            "SessionHealth display_operation_id cannot be empty when present."};
}

bool SessionHealthReporterError::operator==(const SessionHealthReporterError& other) const {
    if (kind != other.kind) {
        return false;
    }
    switch (kind) {
    case Case::invalidRenderFps:
        return number == other.number;
    case Case::invalidTimestamp:
    case Case::invalidInputFeedbackAgeMs:
        return value == other.value;
    case Case::missingSessionId:
    case Case::missingSourceDeviceId:
    case Case::missingControlRequestId:
    case Case::negativeUpdateCount:
    case Case::emptyDisplayOperationId:
        return true;
    default:
        return text == other.text;
    }
}

void SessionHealthReporterCore::validate(const SessionHealth& m) {
    if (m.type != "bridge.session.health") {
        throw HealthError::unsupportedType(m.type);
    }
    if (blank(m.sessionId)) {
        throw HealthError::missingSessionId();
    }
    if (blank(m.sourceDeviceId)) {
        throw HealthError::missingSourceDeviceId();
    }
    if (!oneOf(m.connectionState, {"connected", "reconnecting", "disconnected"})) {
        throw HealthError::unsupportedConnectionState(m.connectionState);
    }
    if (!oneOf(m.screenState,
               {"waiting", "connecting", "streaming", "frame_ready", "stopped", "ended", "failed"})) {
        throw HealthError::unsupportedScreenState(m.screenState);
    }
    if (!oneOf(m.controlState, {"off", "on", "requested", "unavailable"})) {
        throw HealthError::unsupportedControlState(m.controlState);
    }
    if (m.controlState == "requested" && (!m.controlRequestId || blank(*m.controlRequestId))) {
        throw HealthError::missingControlRequestId();
    }
    if (!oneOf(m.quality, {"waiting", "good", "fair", "poor", "failed"})) {
        throw HealthError::unsupportedQuality(m.quality);
    }
    if (m.previewUpdateCount < 0 || m.renderedUpdateCount < 0 || m.coalescedUpdateCount < 0) {
        throw HealthError::negativeUpdateCount();
    }
    if (m.renderFps && !(*m.renderFps >= 0 && *m.renderFps <= 240)) {
        throw HealthError::invalidRenderFps(*m.renderFps);
    }
    for (const std::optional<std::int64_t>& time :
         {m.lastRenderedAtNs, m.lastInputSentAtNs, std::optional<std::int64_t>(m.timestampNs)}) {
        if (time && *time < 0) {
            throw HealthError::invalidTimestamp(*time);
        }
    }
    if (m.inputFeedbackState &&
        !oneOf(*m.inputFeedbackState, {"unavailable", "ready", "local_feedback", "waiting_for_windows",
                                       "round_trip_confirmed", "stale", "stopped"})) {
        throw HealthError::unsupportedInputFeedbackState(*m.inputFeedbackState);
    }
    if (m.inputFeedbackAgeMs && *m.inputFeedbackAgeMs < 0) {
        throw HealthError::invalidInputFeedbackAgeMs(*m.inputFeedbackAgeMs);
    }
    if (m.viewerMode && !oneOf(*m.viewerMode, {"unknown", "home_card", "focused_screen", "full_screen"})) {
        throw HealthError::unsupportedViewerMode(*m.viewerMode);
    }
    if (m.displayOperationId && blank(*m.displayOperationId)) {
        throw HealthError::emptyDisplayOperationId();
    }
}

Bytes SessionHealthReporterCore::encode(const SessionHealth& message) {
    validate(message);
    return bytesOf(platform::writeJson(message.toJson(), platform::JsonWriteOptions{true, false, true}));
}

SessionHealthSendGate::SessionHealthSendGate(std::int64_t interval) : minimumRoutineIntervalNs(interval) {
    assert(interval >= 0 && "a negative interval is a programming error");
    if (minimumRoutineIntervalNs < 0) {
        minimumRoutineIntervalNs = 0;
    }
}

bool SessionHealthSendGate::shouldSend(std::int64_t atNs, SessionHealthDelivery delivery) {
    if (delivery == SessionHealthDelivery::routine && lastSentAtNs) {
        std::int64_t elapsed = 0;
        if (__builtin_sub_overflow(atNs, *lastSentAtNs, &elapsed)) {
            // Readings too far apart for 64 bits: the sign of the difference is all that counts.
            elapsed = atNs < *lastSentAtNs ? std::numeric_limits<std::int64_t>::min()
                                           : std::numeric_limits<std::int64_t>::max();
        }
        if (elapsed < minimumRoutineIntervalNs) {
            ++throttledCount;
            return false;
        }
    }
    lastSentAtNs = atNs;
    ++sentCount;
    if (delivery == SessionHealthDelivery::immediate) {
        ++immediateSentCount;
    }
    return true;
}

OrderedSessionHealthSender::OrderedSessionHealthSender(std::string label) : queue_(std::move(label)) {}

void OrderedSessionHealthSender::enqueue(platform::DispatchWork work) {
    queue_.async(std::move(work));
}

void OrderedSessionHealthSender::send(const SessionHealth& message,
                                      std::shared_ptr<BridgeSessionConnection> connection,
                                      Completion completion) {
    enqueue([message, connection = std::move(connection), completion = std::move(completion)] {
        std::exception_ptr failure;
        try {
            connection->sendSessionHealth(message);
        } catch (...) {
            failure = std::current_exception();
        }
        if (completion) {
            completion(failure);
        }
    });
}

} // namespace quandrel
