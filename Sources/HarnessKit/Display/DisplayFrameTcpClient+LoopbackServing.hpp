#pragma once

// The serving side of the legacy one-frame loopback checks (display frame, clipboard
// offer), which no application path calls. Only the checks themselves and their tests
// include this. It gives the socket it accepts the run's time-out, so a client that
// connects and stays silent ends it with posix("recv", EAGAIN) instead of holding a worker.

#include "Platform/Core/Bytes.hpp"
#include "Core/Protocol/FrameTransport.hpp"
#include "HarnessKit/Protocol/LoopbackServingSide.hpp"

#include <cstdint>

namespace quandrel {

// One-shot frame sender: accepts one connection, writes the whole frame, shuts
// the write side, closes the connection and returns the number of bytes written.
std::int64_t sendDisplayFrameOnce(LoopbackServingSide& side, ByteView encodedFrame, double timeout);

} // namespace quandrel
