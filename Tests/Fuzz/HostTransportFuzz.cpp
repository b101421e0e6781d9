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
//         changed under it would.
// Both ends draw their keys from fixed seeds, so a recorded client stream (the
// transcript seed) replays its hello and reveal exactly; its finish then fails, as
// the host signs afresh each time. Whatever arrives: at most one failure, nothing
// after it, and no plain payload but a discovery resolve as the channel's strict
// reader sees it.
#include "FuzzSupport.hpp"
#include "Platform/Crypto/P256.hpp"
#include "QuandrelApple/SecureChannelV1/SecureChannelV1Messages.hpp"
#include "QuandrelApple/FileTransfer/WorkspaceFileBinaryCodec.hpp"
#include "QuandrelApple/SecureChannelV1/SecureChannelV1StrictJSON.hpp"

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
const SecureChannelV1ControlConfiguration& configuration(bool host) {
    static const auto make = [](std::string deviceID, std::uint8_t seed) {
        return SecureChannelV1ControlConfiguration::forBuild(
            std::move(deviceID),
            std::make_shared<SecureChannelV1SoftwareSigner>(
                platform::P256PrivateKey::fromRawScalar(Bytes(32, seed))),
            {}, {"file.chunk.binary.v1", "file.transfer.1gib.v1"});
    };
    static const auto hostValue = make("mac-1", 0x22);
    static const auto clientValue = make("phone-1", 0x11);
    return host ? hostValue : clientValue;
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
// from as a file sender builds it; `staleDigest` states a digest of other bytes.
void sendChunkPacket(Transport& client, ByteView raw, std::int64_t chunkIndex, bool staleDigest) {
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
    client.sendPacket(std::move(packet));
}

void checkHostPayload(const Bytes& payload, Transport::Protection protection) {
    if (protection == Transport::Protection::plaintext && !isResolve(payload)) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzzing::disablePerInputLeakCheck(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzing::quietSystemLog();
    if (size < 2) {
        return 0;
    }
    // Seeded afresh for each input.
    TransportEnd host(Transport::Role::host, fuzzing::seeded(configuration(true), 0x22), checkHostPayload);
    const ByteView rest(data + 2, size - 2);

    if ((data[0] & 1) == 0) {
        host.receiveInPieces(rest, 1 + data[1] % 64);
    } else {
        TransportEnd client(Transport::Role::client, fuzzing::seeded(configuration(false), 0x11));
        client.transport->startClientHandshake();
        for (int round = 0; round < 4; ++round) {
            fuzzing::moveAll(client, host);
            fuzzing::moveAll(host, client);
        }
        if (!host.transport->isSecure() || !client.transport->isSecure()) {
            std::abort();
        }
        if ((data[0] & 2) != 0) {
            const auto inline_ = [](std::function<void()> job) { job(); };
            Transport::CheckedPacketHandler onChecked;
            if ((data[0] & 4) != 0) {
                onChecked = [](std::shared_ptr<const WorkspaceFileCheckedPacket> packet) {
                    if (!packet || packet->sha256.size() != 64) {
                        std::abort(); // only a packet that passed its check is handed on
                    }
                };
            }
            host.transport->setBinaryPacketExecutor(inline_, onChecked,
                                                    (data[0] & 8) != 0 ? Transport::ParallelExecutor(inline_)
                                                                       : Transport::ParallelExecutor());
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
                    sendChunkPacket(*client.transport, payload, chunkIndex++, (word & 0x4000) != 0);
                } else {
                    client.transport->send(payload);
                }
            } catch (const std::exception&) {
                // Refused on the way out (an invalid chunk, an empty frame): nothing sent.
            }
        }
        fuzzing::moveAll(client, host);
    }
    if (host.failures > 1) {
        std::abort();
    }
    return 0;
}
