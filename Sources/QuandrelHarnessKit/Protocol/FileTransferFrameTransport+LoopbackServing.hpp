#pragma once

// The pieces of the legacy loopback checks that no application path calls: the
// serving sides, the shared intakes and the checks' comparisons. Only the checks
// themselves and their tests include this. Every serving side gives each socket
// it accepts the run's time-out, so a client that connects and stays silent ends
// the serving side with posix("recv", EAGAIN) instead of holding a worker.

#include "Platform/Core/Bytes.hpp"
#include "QuandrelApple/Protocol/FrameTransport.hpp"
#include "QuandrelHarnessKit/Protocol/FileTransferFrameTransport+ClipboardOffer.hpp"
#include "QuandrelHarnessKit/Protocol/FileTransferFrameTransport+FileTransferLoopback.hpp"
#include "QuandrelHarnessKit/Protocol/FileTransferFrameTransport+Pairing.hpp"

#include <cstdint>
#include <functional>
#include <string_view>

namespace quandrel {

// One-shot frame sender: accepts one connection, writes the whole frame, shuts
// the write side, closes the connection and returns the number of bytes written.
std::int64_t sendDisplayFrameOnce(LoopbackServingSide& side, ByteView encodedFrame, double timeout);

// The offer intake shared by the clipboard client and its check.
ClipboardOfferTcpClientResult makeClipboardOfferTcpClientResult(ByteView offerPayload, std::string_view host,
                                                                std::uint16_t port, std::string_view deviceId,
                                                                std::string_view displayName);
// The fixed offer of the clipboard check, validated.
ClipboardOffer clipboardOfferFixture();

// The pairing fixture host: reads and checks one start, answers with the fixed
// challenge, and returns the start it decoded.
PairingStart receivePairingStartAndSendFixtureChallenge(LoopbackServingSide& side, double timeout);

using PairingServingOperation = std::function<PairingStart(LoopbackServingSide& side, double timeout)>;
// The two pairing checks with their serving side given; run() passes the fixture host.
PairingTcpLoopbackResult runPairingTcpLoopback(const FileTransferFrameCodec& codec, double timeout,
                                               const PairingServingOperation& serve);
MacOSLivePairingSmokeResult runMacOSLivePairingSmoke(double timeout, const PairingServingOperation& serve);

// The file-transfer loopback's two sides.
void sendLoopbackFrames(int socket);
FileTransferTcpLoopbackResult receiveLoopback(LoopbackServingSide& side, double timeout);

} // namespace quandrel
