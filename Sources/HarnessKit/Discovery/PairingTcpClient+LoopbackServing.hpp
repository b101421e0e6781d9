#pragma once

// The pieces of the legacy pairing loopback checks that no application path calls: the
// fixture host and the checks with their serving side given. Only the checks themselves
// and their tests include this. The serving side gives each socket it accepts the run's
// time-out, so a client that connects and stays silent ends it with posix("recv", EAGAIN)
// instead of holding a worker.

#include "Core/Protocol/FrameTransport.hpp"
#include "HarnessKit/Discovery/PairingTcpClient.hpp"
#include "HarnessKit/Protocol/LoopbackServingSide.hpp"

#include <functional>

namespace quandrel {

// The pairing fixture host: reads and checks one start, answers with the fixed
// challenge, and returns the start it decoded.
PairingStart receivePairingStartAndSendFixtureChallenge(LoopbackServingSide& side, double timeout);

using PairingServingOperation = std::function<PairingStart(LoopbackServingSide& side, double timeout)>;
// The two pairing checks with their serving side given; run() passes the fixture host.
PairingTcpLoopbackResult runPairingTcpLoopback(const FrameCodec& codec, double timeout,
                                               const PairingServingOperation& serve);
OSLivePairingSmokeResult runOSLivePairingSmoke(double timeout, const PairingServingOperation& serve);

} // namespace quandrel
