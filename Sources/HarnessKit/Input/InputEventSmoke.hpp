#pragma once

// Self-checks of the input event stream on its built-in sample; nothing in the
// application starts them.

#include "Platform/Core/Bytes.hpp"
#include "Core/Input/InputEventSenderCore.hpp"

#include <cstddef>
#include <vector>

namespace quandrel {

struct InputEventDiagnosticsSmokeResult {
    std::vector<Bytes> encodedFrames;
    std::vector<InputEvent> decodedEvents;
    InputEventDiagnosticsSnapshot snapshot;

    std::size_t totalEncodedBytes() const;

    bool operator==(const InputEventDiagnosticsSmokeResult&) const = default;
};

namespace InputEventDiagnosticsSmoke {
InputEventDiagnosticsSmokeResult run();
}

namespace InputEventReplaySmoke {
InputEventReplayResult run();
}

} // namespace quandrel
