// Exists for: the host end of a control connection as a workspace connection drives
// it, from the plain phase through the handshake to the sealed and binary-packet paths,
// its timers and its failed writes.
// Arbitrary byte streams into the host end of a control connection in the shipped
// mode. The first byte picks the path:
//   even: the rest arrives as raw bytes before any handshake, cut into reads whose
//         sizes come from the second byte;
//   odd:  a real client completes the handshake first, then sends the rest as
//         application payloads (two-byte lengths, then the bytes), so the sealed
//         path, the file-chunk check and the file-transport negotiation see them.
//         Bit 1 routes the host's binary packets through a packet executor (as a
//         workspace does), bit 2 hands checked packets to their own handler, bit 3
//         checks them ahead on a checker. A length with its top bit set sends the
//         bytes as the raw part of a chunk packet built in place; with bit 14 too the
//         packet states a digest that is not its bytes', as a sender whose file
//         changed under it would; with bit 13 one byte of the built packet is changed
//         before it is sealed (the in-place seal checks nothing), its place and value
//         from the first three raw bytes.
// Bit 7 with bit 1: the executor runs its jobs only once everything has arrived.
// Either path: bit 4 hands every read to the host in place, as the workspace
// connection does (records are opened where they lie). Bit 6 stalls the peer with the
// host's timers cut to a millisecond: even, the host's silent wait is cut before the
// bytes arrive and they come after it failed; odd, the client stops after the second
// byte's count (0 to 4) of handshake rounds and sends nothing more, so the
// plain-phase, handshake or session timer fails the host. Odd with bit 5: every
// write of the host fails, as on a reset socket.
// Reach: SecureChannelV1ControlTransport::receiveInPlace SecureChannelV1ControlTransport::processSecure
// Reach: SecureChannelV1ControlTransport::checkAndDeliverBinaryPacket
// Reach: SecureChannelV1ControlTransport::deliverCheckedBinaryPacket
// Reach: SecureChannelV1ControlTransport::admitBinaryPacketLocked@4 WorkspaceFileBinaryCodec::checkPacket
// Reach: SecureChannelV1ControlTransport::timerFired SecureChannelV1ControlTransport::limitSilentWait
// Reach: SecureChannelV1ControlTransport::writeFailed SecureChannelV1Receiver::openInPlace
#include "FuzzSupport.hpp"
#include "Platform/Crypto/P256.hpp"
#include "Core/FileTransfer/WorkspaceFileBinaryCodec.hpp"
#include "Core/SecureChannelV1/SecureChannelV1Messages.hpp"
#include "Core/SecureChannelV1/SecureChannelV1StrictJSON.hpp"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>

namespace {

using namespace quandrel;
using Transport = SecureChannelV1ControlTransport;
using fuzzing::TransportEnd;

// Made once: key set-up is the costly part of an input otherwise.
const SecureChannelV1ControlConfiguration& configuration(bool host, bool stalled = false) {
    static const auto make = [](std::string deviceID, std::uint8_t seed) {
        return SecureChannelV1ControlConfiguration::forBuild(
            std::move(deviceID),
            std::make_shared<SecureChannelV1SoftwareSigner>(
                platform::P256PrivateKey::fromRawScalar(Bytes(32, seed))),
            {}, {"file.chunk.binary.v1", "file.transfer.1gib.v1"});
    };
    static const auto hostValue = make("mac-1", 0x22);
    static const auto clientValue = make("phone-1", 0x11);
    static const auto stalledHostValue = [] {
        auto value = hostValue;
        value.plaintextPhaseTimeout = value.handshakeTimeout = value.sessionLifetime = 0.001;
        return value;
    }();
    return host ? (stalled ? stalledHostValue : hostValue) : clientValue;
}

bool isResolve(const Bytes& payload) {
    try {
        const auto object =
            SecureChannelV1StrictJSON::parseObject(SecureChannelV1Messages::decodeUTF8(payload));
        const auto it = object.find("type");
        const auto* type = it == object.end() ? nullptr : std::get_if<std::string>(&it->second);
        return type != nullptr && *type == "workspace.discovery.resolve";
    } catch (const std::exception&) {
        return false;
    }
}

// A chunk of the request the seeds send, its raw part `raw`, built where it leaves
// from as a file sender builds it; `staleDigest` states a digest of other bytes;
// `corrupt` changes one byte of the packet once it is built.
void sendChunkPacket(Transport& client, ByteView raw, std::int64_t chunkIndex, bool staleDigest,
                     bool corrupt) {
    static const std::string stale(64, 'a');
    auto packet = WorkspaceFileBinaryCodec::packInPlace(
        raw.size(), raw.size(), Transport::packetRoomBefore, Transport::packetRoomAfter,
        [&](std::span<std::uint8_t> into) {
            std::copy(raw.begin(), raw.end(), into.begin());
            return raw.size();
        },
        [&](std::int64_t length, const std::string& sha256) {
            WorkspaceFileChunkMetadataView view;
            view.type = WorkspaceFileBinaryCodec::chunkType;
            view.protocolVersion = "0.1";
            view.requestID = "req-1";
            view.hostDeviceID = "mac-1";
            view.clientDeviceID = "phone-1";
            view.sessionID = "s-1";
            view.connectionInstanceID = "c-1";
            view.operationID = "op-1";
            view.chunkIndex = chunkIndex;
            view.offset = chunkIndex * length;
            view.length = length;
            view.totalChunks = chunkIndex + 1;
            view.sha256 = sha256;
            return view;
        },
        staleDigest ? std::string_view(stale) : std::string_view());
    if (corrupt && !packet.frame().empty()) {
        // The packet owns its buffer: writing through the view changes what is sealed.
        const auto frame = packet.frame();
        const std::size_t at = raw.size() < 2 ? 0 : (std::size_t{raw[0]} << 8 | raw[1]) % frame.size();
        const std::uint8_t with = raw.size() < 3 ? 0xff : static_cast<std::uint8_t>(raw[2] | 1);
        const_cast<std::uint8_t*>(frame.data())[at] ^= with;
    }
    client.sendPacket(std::move(packet));
}

void checkHostPayload(const Bytes& payload, Transport::Protection protection) {
    if (protection == Transport::Protection::plaintext && !isResolve(payload)) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzing::quietSystemLog();
    if (size < 2) {
        return 0;
    }
    const bool inPlace = (data[0] & 16) != 0;
    const bool stalled = (data[0] & 64) != 0;
    // Seeded afresh for each input.
    // Odd: all timers cut; even: the silent wait alone is cut, below.
    const bool odd = (data[0] & 1) != 0;
    TransportEnd host(Transport::Role::host, fuzzing::seeded(configuration(true, stalled && odd), 0x22),
                      checkHostPayload);
    const ByteView rest(data + 2, size - 2);
    // A stalled host fails by its own timer, on the network thread.
    const auto waitForTimer = [&] { (void)fuzzing::waitFor([&] { return host.failures > 0; }); };

    if (!odd) {
        if (stalled && host.transport->limitSilentWait(0.001)) {
            waitForTimer();
        }
        host.receiveInPieces(rest, 1 + data[1] % 64, inPlace);
    } else {
        TransportEnd client(Transport::Role::client, fuzzing::seeded(configuration(false), 0x11));
        host.failWrites = (data[0] & 32) != 0;
        client.transport->startClientHandshake();
        const int rounds = stalled ? data[1] % 5 : 4;
        for (int round = 0; round < rounds; ++round) {
            fuzzing::moveAll(client, host, inPlace);
            fuzzing::moveAll(host, client);
        }
        if (stalled || host.failWrites) {
            // Nothing more comes from the client: only the host's timer or its failed
            // write ends it, and nothing reaches the host after that.
            waitForTimer();
            if (host.failures == 0) {
                std::abort(); // a stalled host never gives up
            }
            fuzzing::moveAll(client, host, inPlace);
            if (host.failures > 1) {
                std::abort();
            }
            return 0;
        }
        if (!host.transport->isSecure() || !client.transport->isSecure()) {
            std::abort();
        }
        // Bit 7: the executor's jobs wait until everything has arrived, as on a busy
        // stage thread, so a job may find the transport failed by an earlier one.
        std::vector<std::function<void()>> deferred;
        if ((data[0] & 2) != 0) {
            const auto inline_ = [](std::function<void()> job) { job(); };
            const auto later = [&deferred](std::function<void()> job) { deferred.push_back(std::move(job)); };
            Transport::CheckedPacketHandler onChecked;
            if ((data[0] & 4) != 0) {
                onChecked = [](std::shared_ptr<const WorkspaceFileCheckedPacket> packet) {
                    if (!packet || packet->sha256.size() != 64) {
                        std::abort(); // only a packet that passed its check is handed on
                    }
                };
            }
            host.transport->setBinaryPacketExecutor(
                (data[0] & 128) != 0 ? Transport::Executor(later) : Transport::Executor(inline_), onChecked,
                (data[0] & 8) != 0 ? Transport::ParallelExecutor(inline_) : Transport::ParallelExecutor());
        }
        std::int64_t chunkIndex = 0;
        for (std::size_t at = 0; at + 2 <= rest.size();) {
            const std::size_t word = std::size_t{rest[at]} << 8 | rest[at + 1];
            const std::size_t length = word % 4096;
            at += 2;
            const auto payload = rest.subspan(at, std::min(length, rest.size() - at));
            at += payload.size();
            try {
                if ((word & 0x8000) != 0) {
                    sendChunkPacket(*client.transport, payload, chunkIndex++, (word & 0x4000) != 0,
                                    (word & 0x2000) != 0);
                } else {
                    client.transport->send(payload);
                }
            } catch (const std::exception&) {
                // Refused on the way out (an invalid chunk, an empty frame): nothing sent.
            }
        }
        fuzzing::moveAll(client, host, inPlace);
        for (auto& job : deferred) {
            job();
        }
    }
    if (host.failures > 1) {
        std::abort();
    }
    return 0;
}
