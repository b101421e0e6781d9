#include "HarnessKit/Input/InputEventSmoke.hpp"

#include <numeric>
#include <string>

namespace quandrel {

std::size_t InputEventDiagnosticsSmokeResult::totalEncodedBytes() const {
    return std::accumulate(encodedFrames.begin(), encodedFrames.end(), std::size_t{0},
                           [](std::size_t sum, const Bytes& frame) { return sum + frame.size(); });
}

namespace InputEventDiagnosticsSmoke {

// The whole sample stream as one batch of one sender: encoded, decoded back and
// recorded with its receive times.
InputEventDiagnosticsSmokeResult run() {
    const std::string session(InputEventSampleStream::sessionId);
    const auto& times = InputEventSampleStream::receiveTimestampsNs;
    InputEventReplayPlan plan;
    plan.sessionId = session;
    plan.batches.push_back(InputEventReplayBatch{1, InputEventSampleStream::deterministicEvents(session)});
    plan.receiveTimestampsNs.assign(times.begin(), times.end());
    InputEventReplayResult replayed = InputEventReplayCore().replay(plan);
    InputEventDiagnosticsSmokeResult result;
    result.encodedFrames = std::move(replayed.encodedFrames);
    result.decodedEvents = std::move(replayed.decodedEvents);
    result.snapshot = std::move(replayed.snapshot);
    return result;
}

} // namespace InputEventDiagnosticsSmoke

namespace InputEventReplaySmoke {

InputEventReplayResult run() {
    return InputEventReplayCore().replay(InputEventReplayPlan::deterministic(2));
}

} // namespace InputEventReplaySmoke

} // namespace quandrel
