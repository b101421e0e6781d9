#pragma once

// Internal to display capture and its self-check: the blocking display lookup and
// stream start and stop they share.

#include "Platform/Capture/CaptureStream.hpp"
#include "Core/Display/DisplayCaptureSession.hpp"

#include <optional>

namespace quandrel::capture_detail {

// The display with the id, looked up on another thread so a stuck server cannot hold
// the caller past `timeout`. Throws shareableContentTimedOut, permissionDenied (a
// session without X11 access), shareableContentFailed or displayNotFound.
platform::CaptureDisplay shareableDisplay(std::uint32_t displayID, double timeout);

// Starts or stops the stream and waits for its completion; `timedOut` tells a
// completion that did not come in time from one that came without error.
std::optional<platform::CaptureError> waitForStream(platform::CaptureStream& stream, bool starting,
                                                    double timeout, bool& timedOut);

} // namespace quandrel::capture_detail
