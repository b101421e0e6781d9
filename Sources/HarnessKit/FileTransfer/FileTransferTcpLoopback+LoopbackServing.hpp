#pragma once

// The two sides of the legacy file-transfer loopback check, which no application path
// calls. Only the check itself and its tests include this. The serving side gives each
// socket it accepts the run's time-out, so a client that connects and stays silent ends
// it with posix("recv", EAGAIN) instead of holding a worker.

#include "Core/Protocol/FrameTransport.hpp"
#include "HarnessKit/FileTransfer/FileTransferTcpLoopback.hpp"
#include "HarnessKit/Protocol/LoopbackServingSide.hpp"

namespace quandrel {

// The file-transfer loopback's two sides.
void sendLoopbackFrames(int socket);
FileTransferTcpLoopbackResult receiveLoopback(LoopbackServingSide& side, double timeout);

} // namespace quandrel
