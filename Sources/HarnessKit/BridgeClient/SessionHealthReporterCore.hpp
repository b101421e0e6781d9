#pragma once

// The health reports a bridge-session client sends its host: each message checked
// field by field before it may leave the device, a gate that throttles routine
// reports, and a sender that writes them one at a time in the order asked.

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Dispatch/Dispatch.hpp"
#include "Core/Protocol/ProtocolModels.hpp"

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace quandrel {

class BridgeSessionConnection;

class SessionHealthReporterError : public Error {
public:
    enum class Case {
        unsupportedType,
        unsupportedConnectionState,
        unsupportedScreenState,
        unsupportedControlState,
        unsupportedQuality,
        invalidRenderFps,
        invalidTimestamp,
        unsupportedInputFeedbackState,
        invalidInputFeedbackAgeMs,
        unsupportedViewerMode,
        missingSessionId,
        missingSourceDeviceId,
        missingControlRequestId,
        negativeUpdateCount,
        emptyDisplayOperationId,
    };

    Case kind;
    std::string text;       // the text cases
    double number = 0;      // invalidRenderFps
    std::int64_t value = 0; // invalidTimestamp, invalidInputFeedbackAgeMs

    static SessionHealthReporterError unsupportedType(std::string value);
    static SessionHealthReporterError unsupportedConnectionState(std::string value);
    static SessionHealthReporterError unsupportedScreenState(std::string value);
    static SessionHealthReporterError unsupportedControlState(std::string value);
    static SessionHealthReporterError unsupportedQuality(std::string value);
    static SessionHealthReporterError invalidRenderFps(double value);
    static SessionHealthReporterError invalidTimestamp(std::int64_t value);
    static SessionHealthReporterError unsupportedInputFeedbackState(std::string value);
    static SessionHealthReporterError invalidInputFeedbackAgeMs(std::int64_t value);
    static SessionHealthReporterError unsupportedViewerMode(std::string value);
    static SessionHealthReporterError missingSessionId();
    static SessionHealthReporterError missingSourceDeviceId();
    static SessionHealthReporterError missingControlRequestId();
    static SessionHealthReporterError negativeUpdateCount();
    static SessionHealthReporterError emptyDisplayOperationId();

    // Same case and payload; floats compare numerically (NaN never equals).
    bool operator==(const SessionHealthReporterError& other) const;

private:
    SessionHealthReporterError(Case kind, std::string description);
};

struct SessionHealthReporterCore {
    // Throws the first failed check as SessionHealthReporterError.
    static void validate(const SessionHealth& message);
    // Validates, then writes compact JSON with sorted keys and "/" as "\/".
    static Bytes encode(const SessionHealth& message);
};

enum class SessionHealthDelivery { routine, immediate };

// Decides whether a report may go now. The caller supplies readings of one clock.
struct SessionHealthSendGate {
    static constexpr std::int64_t defaultMinimumRoutineIntervalNs = 250'000'000;

    std::int64_t minimumRoutineIntervalNs = defaultMinimumRoutineIntervalNs;
    std::optional<std::int64_t> lastSentAtNs;
    std::int64_t sentCount = 0;
    std::int64_t immediateSentCount = 0;
    std::int64_t throttledCount = 0;

    // A negative interval is a programming error (asserted, then taken as 0).
    explicit SessionHealthSendGate(std::int64_t minimumRoutineIntervalNs = defaultMinimumRoutineIntervalNs);

    bool shouldSend(std::int64_t atNs, SessionHealthDelivery delivery);
};

// Sends reports one at a time, in the order `send` was called, on its own queue.
class OrderedSessionHealthSender {
public:
    using Completion = std::function<void(std::exception_ptr error)>; // null on success

    explicit OrderedSessionHealthSender(std::string label);
    OrderedSessionHealthSender(const OrderedSessionHealthSender&) = delete;
    OrderedSessionHealthSender& operator=(const OrderedSessionHealthSender&) = delete;

    void enqueue(platform::DispatchWork work);
    // Returns at once; the completion runs on the sender's queue.
    void send(const SessionHealth& message, std::shared_ptr<BridgeSessionConnection> connection,
              Completion completion = nullptr);

private:
    platform::DispatchQueue queue_;
};

} // namespace quandrel
