#include "HarnessKit/HarnessSupport/DemoLiveSessionHandoffReadiness.hpp"

#include "Platform/Text/Text.hpp"
#include "HarnessKit/HarnessSupport/HarnessReport.hpp"

#include <limits>

namespace quandrel {

namespace {

using ConsumerError = DemoLiveSessionHandoffConsumerError;

std::string handoffErrorText(ConsumerError::Case kind, const std::string& text, std::int64_t count,
                             const std::map<std::string, std::string>& statuses) {
    switch (kind) {
    case ConsumerError::Case::invalidMarker:
        return "Unexpected Windows MVP live-session handoff marker: " + text;
    case ConsumerError::Case::missingHostField:
        return "Missing MVP live-session host field: " + text;
    case ConsumerError::Case::invalidPort:
        return "Invalid MVP live-session port: " + text;
    case ConsumerError::Case::invalidLaneCount:
        return "Expected 3 MVP live-session lanes, got " + platform::decimal(count);
    case ConsumerError::Case::invalidLaneStatuses:
        return "Unexpected MVP live-session lane statuses: " + harnessTextMap(statuses);
    case ConsumerError::Case::missingLane:
        return "Missing MVP live-session lane: " + text;
    case ConsumerError::Case::missingCommandFile:
        return "Missing MVP live-session command file for lane: " + text;
    case ConsumerError::Case::invalidCommand:
        return "Unexpected MVP live-session command for lane: " + text;
    case ConsumerError::Case::missingAppleTarget:
        return "Missing MVP live-session Apple target for lane: " + text;
    case ConsumerError::Case::invalidAppleTarget:
        return "Invalid MVP live-session Apple target: " + text;
    case ConsumerError::Case::targetPortMismatch:
        return "MVP live-session Apple target port mismatch for lane: " + text;
    case ConsumerError::Case::missingExpectedPayload:
        return "Missing MVP live-session expected payload: " + text;
    case ConsumerError::Case::invalidExpectedPayload:
        return "Unexpected MVP live-session expected payload: " + text;
    case ConsumerError::Case::missingPermissionGate:
        return "Missing MVP live-session permission gate: " + text;
    case ConsumerError::Case::invalidAppleNext:
        return "Unexpected MVP live-session Apple follow-up field: " + text;
    case ConsumerError::Case::duplicatePorts:
        return "Pairing and display ports must be distinct.";
    }
    return {};
}

// An optional sign, then one or more ASCII digits and nothing else, within 64 bits.
std::optional<std::int64_t> decimalInteger(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    // Accumulated as a negative number: its range holds INT64_MIN.
    std::int64_t value = 0;
    constexpr std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        const int digit = c - '0';
        if (value < (lowest + digit) / 10) {
            return std::nullopt;
        }
        value = value * 10 - digit;
    }
    if (!negative) {
        if (value == lowest) {
            return std::nullopt;
        }
        value = -value;
    }
    return value;
}

} // namespace

DemoLiveSessionHandoffConsumerError::DemoLiveSessionHandoffConsumerError(
    Case kind, std::string text, std::int64_t count, std::map<std::string, std::string> laneStatuses)
    : Error(handoffErrorText(kind, text, count, laneStatuses)), kind(kind), text(std::move(text)),
      count(count), laneStatuses(std::move(laneStatuses)) {}

ConsumerError ConsumerError::invalidMarker(std::string marker) {
    return {Case::invalidMarker, std::move(marker), 0, {}};
}
ConsumerError ConsumerError::missingHostField(std::string field) {
    return {Case::missingHostField, std::move(field), 0, {}};
}
ConsumerError ConsumerError::invalidPort(std::string port) {
    return {Case::invalidPort, std::move(port), 0, {}};
}
ConsumerError ConsumerError::invalidLaneCount(std::int64_t count) {
    return {Case::invalidLaneCount, {}, count, {}};
}
ConsumerError ConsumerError::invalidLaneStatuses(std::map<std::string, std::string> statuses) {
    return {Case::invalidLaneStatuses, {}, 0, std::move(statuses)};
}
ConsumerError ConsumerError::missingLane(std::string lane) {
    return {Case::missingLane, std::move(lane), 0, {}};
}
ConsumerError ConsumerError::missingCommandFile(std::string lane) {
    return {Case::missingCommandFile, std::move(lane), 0, {}};
}
ConsumerError ConsumerError::invalidCommand(std::string lane) {
    return {Case::invalidCommand, std::move(lane), 0, {}};
}
ConsumerError ConsumerError::missingAppleTarget(std::string lane) {
    return {Case::missingAppleTarget, std::move(lane), 0, {}};
}
ConsumerError ConsumerError::invalidAppleTarget(std::string target) {
    return {Case::invalidAppleTarget, std::move(target), 0, {}};
}
ConsumerError ConsumerError::targetPortMismatch(std::string lane) {
    return {Case::targetPortMismatch, std::move(lane), 0, {}};
}
ConsumerError ConsumerError::missingExpectedPayload(std::string payload) {
    return {Case::missingExpectedPayload, std::move(payload), 0, {}};
}
ConsumerError ConsumerError::invalidExpectedPayload(std::string payload) {
    return {Case::invalidExpectedPayload, std::move(payload), 0, {}};
}
ConsumerError ConsumerError::missingPermissionGate(std::string gate) {
    return {Case::missingPermissionGate, std::move(gate), 0, {}};
}
ConsumerError ConsumerError::invalidAppleNext(std::string field) {
    return {Case::invalidAppleNext, std::move(field), 0, {}};
}
ConsumerError ConsumerError::duplicatePorts() {
    return {Case::duplicatePorts, {}, 0, {}};
}

DemoLiveSessionEndpoint DemoLiveSessionEndpoint::parse(std::string_view text) {
    const auto colon = text.find(':');
    if (colon == std::string_view::npos || text.find(':', colon + 1) != std::string_view::npos) {
        throw ConsumerError::invalidAppleTarget(std::string(text));
    }
    const std::string_view host = text.substr(0, colon);
    const auto port = decimalInteger(text.substr(colon + 1));
    if (!port || platform::trimWhitespaceAndNewlines(host).empty() || *port < 1 || *port > 65535) {
        throw ConsumerError::invalidAppleTarget(std::string(text));
    }
    return {std::string(host), *port};
}

std::string DemoLiveSessionEndpoint::text() const {
    return host + ":" + platform::decimal(port);
}

} // namespace quandrel
