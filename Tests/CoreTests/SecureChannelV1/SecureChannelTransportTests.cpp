// The control transport driven in memory: the test moves the bytes, so every rule
// is checked step by step. Real sockets and timers: SecureChannelTransportLoopbackTests.
#include "Platform/Crypto/Crypto.hpp"
#include "Core/FileTransfer/WorkspaceFileBinaryCodec.hpp"
#include "SecureChannelTransportTestAccess.hpp"
#include "SecureChannelTransportTestSupport.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <span>
#include <thread>
#include <utility>

namespace secure_channel_transport_tests {
namespace {

using namespace quandrel;
using namespace quandrel::testing;
using namespace std::chrono_literals;

namespace {

using Mode = SecureChannelV1Mode;

std::string request(const std::string& endpoint, const std::string& client);

class SecureChannelTransport : public ::testing::Test {
protected:
    platform::NetworkContext context{1};
    std::shared_ptr<platform::NetworkQueue> queue = platform::NetworkQueue::make("test.transport", context);
    platform::SystemLogCapture log;

    std::unique_ptr<MemoryEnd> end(Transport::Role role, SecureChannelV1ControlConfiguration configuration) {
        return std::make_unique<MemoryEnd>(role, std::move(configuration), queue);
    }
    std::unique_ptr<MemoryEnd> host(Mode mode = Mode::required) {
        return end(Transport::Role::host, transportConfiguration("mac-1", 0x22, mode));
    }
    std::unique_ptr<MemoryEnd> client(Mode mode = Mode::required) {
        return end(Transport::Role::client, transportConfiguration("phone-1", 0x11, mode));
    }

    static void connect(MemoryEnd& client, MemoryEnd& host) {
        client.transport->startClientHandshake();
        pumpUntilQuiet(client, host);
        ASSERT_TRUE(client.transport->isSecure());
        ASSERT_TRUE(host.transport->isSecure());
    }

    // A client and a host whose first request agreed on binary file chunks and large
    // files; the host has received that request.
    std::pair<std::unique_ptr<MemoryEnd>, std::unique_ptr<MemoryEnd>> withBinaryFileChunks() {
        const auto both = R"(["file.chunk.binary.v1","file.transfer.1gib.v1"])";
        auto hostConfiguration = transportConfiguration("mac-1", 0x22);
        hostConfiguration.localCapabilities = {"file.chunk.binary.v1", "file.transfer.1gib.v1",
                                               "workspace.host"};
        auto c = client();
        auto h = end(Transport::Role::host, hostConfiguration);
        connect(*c, *h);
        c->transport->send(bytesOf(request(both, both)));
        flush(*c, *h);
        return {std::move(c), std::move(h)};
    }
};

platform::Json chunkMetadata(std::int64_t length, const std::string& sha256) {
    return {
        {"type", "workspace.file.chunk"},
        {"protocol_version", "0.1"},
        {"request_id", "req-1"},
        {"host_device_id", "mac-1"},
        {"client_device_id", "phone-1"},
        {"session_id", "s-1"},
        {"connection_instance_id", "c-1"},
        {"operation_id", "op/1"},
        {"item_index", 0},
        {"chunk_index", 0},
        {"offset", 0},
        {"total_chunks", 1},
        {"length", length},
        {"sha256", sha256},
    };
}

// The same chunk built in place, with the given room around it.
WorkspaceFileOutgoingPacket chunkPacket(std::string_view raw, std::size_t before, std::size_t after) {
    return WorkspaceFileBinaryCodec::packInPlace(
        1024, raw.size(), before, after,
        [&](std::span<std::uint8_t> into) {
            std::copy(raw.begin(), raw.end(), into.begin());
            return raw.size();
        },
        chunkMetadata);
}

Bytes chunkFrame(std::string_view raw) {
    const auto rawBytes = bytesOf(raw);
    platform::Json metadata = {
        {"type", "workspace.file.chunk"},
        {"protocol_version", "0.1"},
        {"request_id", "req-1"},
        {"host_device_id", "mac-1"},
        {"client_device_id", "phone-1"},
        {"session_id", "s-1"},
        {"connection_instance_id", "c-1"},
        {"operation_id", "op/1"},
        {"item_index", 0},
        {"chunk_index", 0},
        {"offset", 0},
        {"total_chunks", 1},
        {"length", rawBytes.size()},
        {"sha256", hexEncodeLower(platform::sha256(rawBytes))},
    };
    return WorkspaceFileBinaryCodec::pack(metadata, rawBytes);
}

std::string request(const std::string& endpoint, const std::string& client) {
    return R"({"type":"workspace.request","protocol_version":"0.1","endpoint_capabilities":)" + endpoint +
           R"(,"client_capabilities":)" + client + "}";
}

} // namespace

TEST_F(SecureChannelTransport, CompletesTheHandshakeAndCarriesSealedPayloadsBothWays) {
    auto c = client();
    auto h = host();
    connect(*c, *h);
    EXPECT_EQ(c->established.values().size(), 1u);
    EXPECT_EQ(h->established.values().size(), 1u);
    EXPECT_EQ(c->transport->peerDeviceIDAfterHandshake(), "mac-1");
    EXPECT_EQ(h->transport->peerDeviceIDAfterHandshake(), "phone-1");
    EXPECT_EQ(h->transport->peerIdentityFingerprintAfterHandshake(), fingerprintOf(*fixedSigner(0x11)));
    ASSERT_TRUE(c->transport->pairingCodeAfterHandshake());
    EXPECT_EQ(c->transport->pairingCodeAfterHandshake(), h->transport->pairingCodeAfterHandshake());

    c->transport->send(bytesOf("hello host"));
    h->transport->send(bytesOf("hello client"));
    pumpUntilQuiet(*c, *h);
    EXPECT_EQ(h->payloads.values(), (std::vector<ReceivedPayload>{{"hello host", Protection::sealed}}));
    EXPECT_EQ(c->payloads.values(), (std::vector<ReceivedPayload>{{"hello client", Protection::sealed}}));
    const auto messages = log.messages();
    EXPECT_NE(std::find(messages.begin(), messages.end(),
                        "SC1 handshake complete role=host peer_device=phone-1 lane=control"),
              messages.end());
    EXPECT_NE(std::find(messages.begin(), messages.end(),
                        "SC1 handshake complete role=client peer_device=mac-1 lane=control"),
              messages.end());
    EXPECT_TRUE(c->failures.values().empty() && h->failures.values().empty());
}

TEST_F(SecureChannelTransport, APeersDeviceIdCannotForgeFieldsOfTheLogLine) {
    // Device ids may hold spaces and "=": printed bare, this one would read as two peers.
    auto c = end(Transport::Role::client,
                 transportConfiguration("phone-9 lane=control role=client peer_device=phone-1", 0x11));
    auto h = host();
    connect(*c, *h);
    const auto messages = log.messages();
    EXPECT_NE(std::find(messages.begin(), messages.end(),
                        R"(SC1 handshake complete role=host peer_device="phone-9 lane=control role=client )"
                        R"(peer_device=phone-1" lane=control)"),
              messages.end());
}

TEST_F(SecureChannelTransport, ARequiredHostDeliversAResolveInPlainAndStaysReadyForAHello) {
    auto h = host();
    auto c = client();
    h->transport->receive(lengthPrefixed(resolveMessage()));
    EXPECT_EQ(h->payloads.values(),
              (std::vector<ReceivedPayload>{{resolveMessage(), Protection::plaintext}}));

    // It may answer with the identity in plain, and nothing else.
    h->transport->send(bytesOf(identityMessage()));
    EXPECT_EQ(h->takeWritten(), std::vector<Bytes>{lengthPrefixed(identityMessage())});
    EXPECT_THROW(h->transport->send(bytesOf(R"({"type":"workspace.state"})")), Failure);
    EXPECT_FALSE(h->transport->isFailed());

    connect(*c, *h);
    EXPECT_TRUE(h->failures.values().empty());
}

TEST_F(SecureChannelTransport, ARequiredHostRefusesEveryOtherPlainMessage) {
    const std::string bom = "\xEF\xBB\xBF";
    const std::vector<std::string> refused = {
        R"({"type":"workspace.request"})",
        R"({"protocol_version":"0.1"})",
        "not json",
        R"(["workspace.discovery.resolve"])",
        // Read strictly: what another parser might take for a resolve is nothing here.
        R"({"type":"workspace.discovery.resolve","type":"workspace.request"})",
        R"({"type":"workspace.request","type":"workspace.discovery.resolve"})",
        bom + resolveMessage(),
        R"({"type":"workspace.discovery.resolve","nonce":"\udc00"})",
        R"({"type":"workspace.discovery.resolve","extra":{"type":"x"}})",
        R"({"type":"secure.channel.v1.hello","type":"secure.channel.v1.hello","version":1})",
        bom + R"({"type":"secure.channel.v1.hello"})",
    };
    for (const auto& message : refused) {
        auto h = host();
        h->transport->receive(lengthPrefixed(message));
        EXPECT_TRUE(h->payloads.values().empty()) << message;
        EXPECT_EQ(h->failures.values(), std::vector<Failure>{Failure::plaintextRefused()}) << message;
    }
    EXPECT_EQ(closedReasons(log),
              std::vector<std::string>(refused.size(), "SC1 channel closed reason=plaintext_refused"));
}

TEST_F(SecureChannelTransport, AHostWithoutIdentityAnswersResolvesButNoHello) {
    auto h = end(Transport::Role::host, SecureChannelV1ControlConfiguration::unconfigured());
    auto c = client();
    h->transport->receive(lengthPrefixed(resolveMessage()));
    EXPECT_EQ(h->payloads.values().size(), 1u);
    c->transport->startClientHandshake();
    flush(*c, *h);
    EXPECT_EQ(h->failures.values(), std::vector<Failure>{Failure::plaintextRefused()});
}

TEST_F(SecureChannelTransport, ARequiredClientNeitherSendsNorReceivesPlain) {
    auto c = client();
    EXPECT_EQ(c->transport->clientPlan(false, false), Transport::Plan::handshake());
    try {
        c->transport->send(bytesOf(identityMessage()));
        ADD_FAILURE() << "sent in plain";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure, Failure::plaintextRefused());
    }
    EXPECT_FALSE(c->transport->isFailed());
    c->transport->receive(lengthPrefixed(identityMessage()));
    EXPECT_EQ(c->failures.values(), std::vector<Failure>{Failure::plaintextRefused()});
}

TEST_F(SecureChannelTransport, AnOptionalHostLocksIntoPlaintextOnItsFirstOtherMessage) {
    auto h = host(Mode::optional);
    h->transport->receive(lengthPrefixed(R"({"type":"workspace.request"})"));
    SecureChannelV1ClientHandshake handshake(handshakeOptions("phone-1", fixedSigner(0x11)));
    const auto hello = handshake.createHello();
    h->transport->receive(lengthPrefixed(hello)); // no longer starts a handshake
    EXPECT_EQ(h->texts(), (std::vector<std::string>{R"({"type":"workspace.request"})", hello}));
    EXPECT_TRUE(h->takeWritten().empty());
    EXPECT_FALSE(h->transport->isSecure() || h->transport->isFailed());
    const auto messages = log.messages();
    EXPECT_EQ(std::count(messages.begin(), messages.end(),
                         "SC1 host accepted a plaintext Workspace connection (no handshake) mode=optional"),
              1);

    // With a hello first it handshakes.
    auto c = client(Mode::optional);
    auto h2 = host(Mode::optional);
    connect(*c, *h2);
}

TEST_F(SecureChannelTransport, CapsFramesBeforeAuthenticationAndAfterwardAtTheFramingLimit) {
    const auto header = [](std::uint32_t n) {
        return Bytes{static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16),
                     static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)};
    };
    auto waiting = host();
    waiting->transport->receive(header(65'536));
    waiting->transport->receive(Bytes(1000, 'x'));
    EXPECT_TRUE(waiting->failures.values().empty()); // waits for the rest

    auto refused = host();
    refused->transport->receive(header(65'537)); // refused before a byte of the body
    EXPECT_EQ(refused->failures.values(), std::vector<Failure>{Failure::invalidFrame()});

    auto c = client();
    auto h = host();
    connect(*c, *h);
    h->transport->receive(header(1'048'576));
    EXPECT_TRUE(h->failures.values().empty());
    auto c2 = client();
    auto h2 = host();
    connect(*c2, *h2);
    h2->transport->receive(header(1'048'577));
    EXPECT_EQ(h2->failures.values(), std::vector<Failure>{Failure::invalidFrame()});
}

TEST_F(SecureChannelTransport, HandlesSplitFramesAndDeliversPayloadsBeforeAFailure) {
    auto h = host();
    const auto frame = lengthPrefixed(resolveMessage());
    for (std::size_t i = 0; i < frame.size(); i += 7) {
        h->transport->receive(ByteView(frame).subspan(i, std::min<std::size_t>(7, frame.size() - i)));
    }
    EXPECT_EQ(h->payloads.values().size(), 1u);

    // Two resolves and a refused message in one read: both payloads come first.
    Bytes batch = frame;
    batch.insert(batch.end(), frame.begin(), frame.end());
    const auto bad = lengthPrefixed(R"({"type":"workspace.state"})");
    batch.insert(batch.end(), bad.begin(), bad.end());
    batch.insert(batch.end(), frame.begin(), frame.end());
    std::vector<std::string> order;
    const auto ordered = Transport::make(
        Transport::Role::host, transportConfiguration("mac-1", 0x22), queue,
        [](Bytes, Transport::WriteCompletion) {}, [&](Bytes, Protection) { order.push_back("payload"); },
        [] {}, [&](const Failure& failure) { order.push_back(std::string(failure.code())); });
    ordered->receive(batch);
    EXPECT_EQ(order, (std::vector<std::string>{"payload", "payload", "plaintext_refused"}));
    ordered->receive(frame); // dropped after the failure
    EXPECT_EQ(order.size(), 3u);
    ordered->close();
}

TEST_F(SecureChannelTransport, CutsSealedRecordsFromReadsOfAnySize) {
    // Records of several sizes back to back, so pieces end inside headers, inside
    // bodies and exactly on record edges, and one piece can finish a held record
    // and carry whole ones after it. The same when the records may be decrypted
    // where they lie.
    std::vector<std::string> sent;
    for (const std::size_t size : {1, 5, 70'000, 2, 65'536, 3, 131'072, 7}) {
        sent.push_back(std::string(size, static_cast<char>('a' + sent.size())));
    }
    for (const bool inPlace : {false, true})
        for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{4099},
                                        std::size_t{65'565}, std::size_t{262'144}, std::size_t{1} << 20}) {
            SCOPED_TRACE(::testing::Message() << piece << (inPlace ? " in place" : ""));
            auto sender = client();
            auto receiver = host();
            connect(*sender, *receiver);
            for (const auto& text : sent) {
                sender->transport->send(bytesOf(text));
            }
            Bytes stream;
            for (const auto& record : sender->takeWritten()) {
                stream.insert(stream.end(), record.begin(), record.end());
            }
            for (std::size_t offset = 0; offset < stream.size(); offset += piece) {
                const auto bytes = std::span(stream).subspan(offset, std::min(piece, stream.size() - offset));
                if (inPlace) {
                    receiver->transport->receiveInPlace(bytes);
                } else {
                    receiver->transport->receive(bytes);
                }
            }
            EXPECT_EQ(receiver->texts(), sent);
            EXPECT_TRUE(receiver->failures.values().empty());
        }

    // A bad length whose header arrives in two pieces is refused once the header is whole.
    auto late = host();
    late->transport->receive(Bytes{0x00, 0x01});
    EXPECT_TRUE(late->failures.values().empty());
    late->transport->receive(Bytes{0x00, 0x01, 'x'}); // 65,537 before authentication
    EXPECT_EQ(late->failures.values(), std::vector<Failure>{Failure::invalidFrame()});
}

TEST_F(SecureChannelTransport, RefusesOutOfOrderCallsWithoutFailing) {
    auto h = host();
    auto c = client();
    EXPECT_THROW(h->transport->startClientHandshake(), Failure);
    c->transport->startClientHandshake();
    try {
        c->transport->startClientHandshake();
        ADD_FAILURE();
    } catch (const Failure& failure) {
        EXPECT_EQ(failure, Failure::notReady());
    }
    try {
        c->transport->send(bytesOf("too early"));
        ADD_FAILURE();
    } catch (const Failure& failure) {
        EXPECT_EQ(failure, Failure::notReady());
    }
    EXPECT_FALSE(c->transport->isFailed());

    auto anonymous = end(Transport::Role::client, SecureChannelV1ControlConfiguration::unconfigured());
    try {
        anonymous->transport->startClientHandshake();
        ADD_FAILURE();
    } catch (const Failure& failure) {
        EXPECT_EQ(failure, Failure::identityUnavailable());
    }
    EXPECT_FALSE(anonymous->transport->isFailed());
    EXPECT_TRUE(anonymous->failures.values().empty());
}

TEST_F(SecureChannelTransport, AFailedHandshakeWriteFailsTheTransportOnce) {
    auto c = client();
    c->transport->startClientHandshake();
    c->takeWritten(std::make_exception_ptr(platform::NetworkError::posix(EPIPE)));
    ASSERT_TRUE(c->failures.waitForCount(1));
    EXPECT_EQ(c->failures.values(), std::vector<Failure>{Failure::writeFailed()});

    // An application payload's write error goes to its caller only.
    auto c2 = client();
    auto h2 = host();
    connect(*c2, *h2);
    std::atomic<bool> told{false};
    c2->transport->send(bytesOf("x"), [&](std::exception_ptr error) { told = error != nullptr; });
    c2->takeWritten(std::make_exception_ptr(platform::NetworkError::posix(EPIPE)));
    EXPECT_TRUE(told);
    queue->sync([] {});
    EXPECT_FALSE(c2->transport->isFailed());
}

TEST_F(SecureChannelTransport, ARecordAtTheSessionDeadlineExpiresTheSession) {
    auto now = std::make_shared<std::atomic<std::int64_t>>(0);
    auto configuration = [&](std::string id, std::uint8_t seed) {
        auto value = transportConfiguration(std::move(id), seed);
        value.sessionLifetime = 60;
        value.clock = [now] {
            return std::chrono::system_clock::time_point(std::chrono::seconds(now->load()));
        };
        return value;
    };
    auto c = end(Transport::Role::client, configuration("phone-1", 0x11));
    auto h = end(Transport::Role::host, configuration("mac-1", 0x22));
    connect(*c, *h);
    c->transport->send(bytesOf("in time"));
    *now = 60;
    try {
        c->transport->send(bytesOf("late"));
        ADD_FAILURE();
    } catch (const Failure& failure) {
        EXPECT_EQ(failure, Failure::sessionExpired());
    }
    EXPECT_EQ(c->failures.values(), std::vector<Failure>{Failure::sessionExpired()});
    flush(*c, *h); // the record sealed in time arrives late
    EXPECT_TRUE(h->payloads.values().empty());
    EXPECT_EQ(h->failures.values(), std::vector<Failure>{Failure::sessionExpired()});
}

TEST_F(SecureChannelTransport, StopsAtTheRecordLimitInEachDirection) {
    auto limited = [](std::string id, std::uint8_t seed, std::uint64_t limit) {
        auto value = transportConfiguration(std::move(id), seed);
        value.sequenceLimit = limit;
        return value;
    };
    auto c = end(Transport::Role::client, limited("phone-1", 0x11, 3));
    auto h = end(Transport::Role::host, limited("mac-1", 0x22, 2));
    connect(*c, *h);
    for (const char* text : {"one", "two", "three"}) {
        c->transport->send(bytesOf(text));
    }
    flush(*c, *h);
    EXPECT_EQ(h->texts(), (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(h->failures.values(), std::vector<Failure>{Failure::sequenceLimit()});
    EXPECT_THROW(c->transport->send(bytesOf("four")), Failure);
    EXPECT_EQ(c->failures.values(), std::vector<Failure>{Failure::sequenceLimit()});
}

TEST_F(SecureChannelTransport, NegotiatesFileTransportOnceFromTheFirstRequest) {
    const auto both = R"(["file.chunk.binary.v1","file.transfer.1gib.v1"])";
    auto hostConfiguration = transportConfiguration("mac-1", 0x22);
    hostConfiguration.localCapabilities = {"file.chunk.binary.v1", "file.transfer.1gib.v1", "workspace.host"};
    auto c = client();
    auto h = end(Transport::Role::host, hostConfiguration);
    connect(*c, *h);
    const auto chunk = chunkFrame("0123456789");

    // Before the request: the chunk goes out as JSON.
    c->transport->send(chunk);
    flush(*c, *h);
    const auto json = platform::parseJsonObject(h->texts().at(0));
    EXPECT_EQ(json["payload_base64"], "MDEyMzQ1Njc4OQ==");
    EXPECT_EQ(json.begin().key(), "chunk_index"); // sorted keys
    EXPECT_EQ(h->transport->maximumFileTransferBytes(), 268'435'456);

    c->transport->send(bytesOf(request(both, both)));
    c->transport->send(bytesOf(request("[]", "[]"))); // too late to change anything
    c->transport->send(chunk);
    flush(*c, *h);
    EXPECT_EQ(h->texts().at(3), stringOf(chunk)); // now unchanged
    EXPECT_EQ(c->transport->maximumFileTransferBytes(), 1'073'741'824);
    EXPECT_EQ(h->transport->maximumFileTransferBytes(), 1'073'741'824);
    EXPECT_TRUE(h->failures.values().empty());

    // A chunk that does not check out is never sent.
    auto broken = chunk;
    broken.back() ^= 1;
    EXPECT_THROW(c->transport->send(broken), Failure);
    EXPECT_FALSE(c->transport->isFailed());
}

TEST_F(SecureChannelTransport, APacketBuiltInItsBufferArrivesAsTheFrameSendWouldHaveSent) {
    using T = Transport;
    auto [c, h] = withBinaryFileChunks();
    // Sealed where it lies, or (without the room a record needs) copied first.
    for (const auto& [before, after] :
         std::vector<std::pair<std::size_t, std::size_t>>{{T::packetRoomBefore, T::packetRoomAfter},
                                                          {0, 0},
                                                          {T::packetRoomBefore + 1, T::packetRoomAfter}}) {
        const auto packet = chunkPacket("in its buffer", before, after);
        ASSERT_EQ(Bytes(packet.frame().begin(), packet.frame().end()), chunkFrame("in its buffer"));
        c->transport->sendPacket(packet);
        flush(*c, *h);
        EXPECT_EQ(h->texts().back(), stringOf(chunkFrame("in its buffer"))) << before;
    }
    // A record sealed in place keeps the sequence: what follows opens as usual.
    c->transport->send(bytesOf("after"));
    flush(*c, *h);
    EXPECT_EQ(h->texts().back(), "after");
    EXPECT_TRUE(h->failures.values().empty());

    // Before the binary form was agreed, the packet goes out as JSON, as send() does.
    auto plainClient = client();
    auto plainHost = host();
    connect(*plainClient, *plainHost);
    plainClient->transport->sendPacket(chunkPacket("0123456789", T::packetRoomBefore, T::packetRoomAfter));
    flush(*plainClient, *plainHost);
    EXPECT_EQ(platform::parseJsonObject(plainHost->texts().at(0))["payload_base64"], "MDEyMzQ1Njc4OQ==");
}

TEST_F(SecureChannelTransport, BinaryPacketsCanBeCheckedAndDeliveredOnAnotherQueueInOrder) {
    auto [c, h] = withBinaryFileChunks();
    ASSERT_EQ(h->texts().size(), 1u);

    std::vector<std::function<void()>> jobs; // a queue the test runs by hand
    h->transport->setBinaryPacketExecutor([&](std::function<void()> job) { jobs.push_back(std::move(job)); });
    const auto first = chunkFrame("first");
    const auto second = chunkFrame("second");
    c->transport->send(first);
    c->transport->send(bytesOf("after the packets"));
    c->transport->send(second);
    flush(*c, *h);
    // Opened at once; the packets wait for their jobs, other payloads do not.
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_EQ(h->texts(), (std::vector<std::string>{h->texts().at(0), "after the packets"}));
    for (auto& job : jobs) {
        job();
    }
    EXPECT_EQ(h->texts().size(), 4u);
    EXPECT_EQ(h->texts().at(2), stringOf(first));
    EXPECT_EQ(h->texts().at(3), stringOf(second));
    EXPECT_TRUE(h->failures.values().empty());

    // A job that runs after the transport closed delivers nothing.
    jobs.clear();
    c->transport->send(first);
    flush(*c, *h);
    ASSERT_EQ(jobs.size(), 1u);
    h->transport->close();
    jobs.front()();
    EXPECT_EQ(h->texts().size(), 4u);
}

TEST_F(SecureChannelTransport, NothingTheRouteDeliversFollowsTheFailureOfAPacketThatFailedItsCheck) {
    // A sender that changed a packet after building it (the in-place seal checks
    // nothing); the payload behind it arrives in the same read, as a connection's
    // read buffer brings several records.
    for (const bool toItsOwnHandler : {false, true}) {
        auto [c, h] = withBinaryFileChunks();
        const auto inline_ = [](std::function<void()> job) { job(); };
        Transport::CheckedPacketHandler onChecked;
        if (toItsOwnHandler) {
            onChecked = [](std::shared_ptr<const WorkspaceFileCheckedPacket>) { ADD_FAILURE(); };
        }
        h->transport->setBinaryPacketExecutor(inline_, onChecked);
        auto packet = chunkPacket("changed after", Transport::packetRoomBefore, Transport::packetRoomAfter);
        const_cast<std::uint8_t*>(packet.frame().data())[20] = 0; // inside its metadata: no longer JSON
        c->transport->sendPacket(std::move(packet));
        c->transport->send(bytesOf("behind it"));
        Bytes read;
        for (const auto& bytes : c->takeWritten()) {
            read.insert(read.end(), bytes.begin(), bytes.end());
        }
        h->transport->receiveInPlace(read);
        EXPECT_EQ(h->failures.values(), std::vector{Failure::invalidFrame()}) << toItsOwnHandler;
        EXPECT_EQ(h->texts().size(), 1u) << toItsOwnHandler; // the request alone
    }
}

TEST_F(SecureChannelTransport, ACheckedPacketGoesToItsOwnHandlerWithWhatTheCheckFound) {
    auto [c, h] = withBinaryFileChunks();
    std::vector<std::function<void()>> jobs;
    std::vector<std::shared_ptr<const WorkspaceFileCheckedPacket>> packets;
    h->transport->setBinaryPacketExecutor([&](std::function<void()> job) { jobs.push_back(std::move(job)); },
                                          [&](std::shared_ptr<const WorkspaceFileCheckedPacket> packet) {
                                              packets.push_back(std::move(packet));
                                          });
    const auto frame = chunkFrame("checked once");
    c->transport->send(frame);
    flush(*c, *h);
    ASSERT_EQ(jobs.size(), 1u);
    jobs.front()();
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0]->frame, frame);
    const auto raw = packets[0]->raw();
    EXPECT_EQ(Bytes(raw.begin(), raw.end()), bytesOf("checked once"));
    EXPECT_EQ(packets[0]->sha256, hexEncodeLower(platform::sha256(bytesOf("checked once"))));
    EXPECT_EQ(packets[0]->metadata.at("operation_id"), "op/1");
    EXPECT_EQ(h->texts().size(), 1u); // not also delivered as a payload
    EXPECT_TRUE(h->failures.values().empty());
}

// Jobs and checks of the transport's received packets, run when the test says.
struct HandRunChecks {
    std::vector<std::function<void()>> jobs;
    std::vector<std::function<void()>> checks;
    std::vector<std::string> delivered;

    void attach(Transport& transport) {
        transport.setBinaryPacketExecutor(
            [this](std::function<void()> job) { jobs.push_back(std::move(job)); },
            [this](std::shared_ptr<const WorkspaceFileCheckedPacket> packet) {
                const auto raw = packet->raw();
                delivered.emplace_back(raw.begin(), raw.end());
            },
            [this](std::function<void()> check) { checks.push_back(std::move(check)); });
    }
};

TEST_F(SecureChannelTransport, ChecksRunAheadInAnyOrderAndADroppedOneFailsItsPacketInTheWiresOrder) {
    auto [c, h] = withBinaryFileChunks();
    HandRunChecks hand;
    hand.attach(*h->transport);
    const auto sendThree = [&, &c = c, &h = h](std::initializer_list<const char*> raws) {
        hand.checks.clear();
        hand.jobs.clear();
        for (const auto* raw : raws) {
            c->transport->send(chunkFrame(raw));
            flush(*c, *h);
        }
        return hand.checks.size() == 3 && hand.jobs.size() == 3; // one check and one job each
    };
    const auto runJobs = [&] {
        for (auto& job : hand.jobs) {
            job(); // each returns
        }
    };

    ASSERT_TRUE(sendThree({"one", "two", "three"}));
    for (auto check = hand.checks.rbegin(); check != hand.checks.rend(); ++check) {
        (*check)();
    }
    runJobs();
    EXPECT_EQ(hand.delivered, (std::vector<std::string>{"one", "two", "three"}));
    EXPECT_TRUE(h->failures.values().empty());

    // A check dropped unrun (its checker went away with the work) does not leave the
    // delivery waiting: its packet fails the transport in its turn, and what follows
    // is dropped.
    ASSERT_TRUE(sendThree({"four", "five", "six"}));
    hand.checks[2]();
    hand.checks[1] = nullptr;
    hand.checks[0]();
    runJobs();
    EXPECT_EQ(hand.delivered, (std::vector<std::string>{"one", "two", "three", "four"}));
    EXPECT_EQ(h->failures.values(), std::vector<Failure>{Failure::invalidFrame()});
}

TEST_F(SecureChannelTransport, WithoutAnExecutorBinaryPacketsAreDeliveredAtOnceAgain) {
    auto [c, h] = withBinaryFileChunks();
    std::vector<std::function<void()>> jobs;
    h->transport->setBinaryPacketExecutor([&](std::function<void()> job) { jobs.push_back(std::move(job)); });
    h->transport->setBinaryPacketExecutor({});
    c->transport->send(chunkFrame("now"));
    flush(*c, *h);
    EXPECT_TRUE(jobs.empty());
    EXPECT_EQ(h->texts().size(), 2u);
}

TEST_F(SecureChannelTransport, AHostNegotiatesFromItsOwnCapabilitiesNotTheRequestsClaim) {
    const auto both = R"(["file.chunk.binary.v1","file.transfer.1gib.v1"])";
    auto c = client();
    auto h = host(); // offers neither
    connect(*c, *h);
    c->transport->send(bytesOf(request(both, both)));
    flush(*c, *h);
    EXPECT_EQ(h->transport->maximumFileTransferBytes(), 268'435'456);
    // The client believed the claim and sends the binary form: the host refuses it.
    c->transport->send(chunkFrame("abc"));
    flush(*c, *h);
    EXPECT_EQ(h->failures.values(), std::vector<Failure>{Failure::invalidFrame()});
}

TEST_F(SecureChannelTransport, BothEndsDecideFileTransportFromTheIntersectionOfOffers) {
    // A peer written from the same definition reads only the request: the host
    // must reach the same decision, and never more than it offers itself.
    struct Case {
        std::vector<std::string> hostOffers;
        std::string endpoint;
        std::string client;
        bool binary;
        bool large;
    };
    const std::vector<std::string> both = {"file.chunk.binary.v1", "file.transfer.1gib.v1"};
    const std::vector<Case> cases = {
        {both, R"(["file.transfer.1gib.v1"])", R"(["file.chunk.binary.v1","file.transfer.1gib.v1"])", false,
         true},
        {both, R"(["file.chunk.binary.v1"])", R"(["file.chunk.binary.v1","file.transfer.1gib.v1"])", true,
         false},
        {both, "[]", R"(["file.chunk.binary.v1","file.transfer.1gib.v1"])", false, false},
    };
    for (const auto& [offers, endpoint, clientWords, binary, large] : cases) {
        SCOPED_TRACE(endpoint);
        auto hostConfiguration = transportConfiguration("mac-1", 0x22);
        hostConfiguration.localCapabilities = offers;
        auto c = client();
        auto h = end(Transport::Role::host, hostConfiguration);
        connect(*c, *h);
        c->transport->send(bytesOf(request(endpoint, clientWords)));
        flush(*c, *h);
        const std::int64_t limit = large ? 1'073'741'824 : 268'435'456;
        EXPECT_EQ(h->transport->maximumFileTransferBytes(), limit);
        EXPECT_EQ(c->transport->maximumFileTransferBytes(), limit);
        // A chunk from the host reaches the client in the form the client expects.
        const auto chunk = chunkFrame("abc");
        h->transport->send(chunk);
        flush(*h, *c);
        ASSERT_EQ(c->texts().size(), 1u);
        EXPECT_EQ(c->texts().front() == stringOf(chunk), binary);
        EXPECT_TRUE(c->failures.values().empty());
        EXPECT_TRUE(h->failures.values().empty());
    }
}

TEST_F(SecureChannelTransport, NegotiatesNothingFromMalformedLists) {
    auto hostConfiguration = transportConfiguration("mac-1", 0x22);
    hostConfiguration.localCapabilities = {"file.chunk.binary.v1", "file.transfer.1gib.v1"};
    auto c = client();
    auto h = end(Transport::Role::host, hostConfiguration);
    connect(*c, *h);
    c->transport->send(bytesOf(request(R"("file.transfer.1gib.v1")", R"(["file.transfer.1gib.v1",1])")));
    flush(*c, *h);
    EXPECT_EQ(h->transport->maximumFileTransferBytes(), 268'435'456);
    EXPECT_EQ(c->transport->maximumFileTransferBytes(), 268'435'456);
}

// The harness seam: a pair rewound, and a fresh pair resumed, from what a handshake of
// their configurations establishes carry records from the start again; nothing else resumes.
TEST_F(SecureChannelTransport, EndsRewoundOrResumedFromAnEstablishedStateStartOverAsTheHandshakeLeftThem) {
    using Access = SecureChannelV1ControlTransportTestAccess;
    auto [c, h] = withBinaryFileChunks();
    EXPECT_EQ(h->transport->maximumFileTransferBytes(), 1'073'741'824);
    const auto state = Access::handshake(transportConfiguration("phone-1", 0x11),
                                         transportConfiguration("mac-1", 0x22));
    EXPECT_EQ(state.client.pairingCode, state.host.pairingCode);
    EXPECT_EQ(state.host.peerFingerprint, fingerprintOf(*fixedSigner(0x11)));

    ASSERT_TRUE(Access::resume(*c->transport, state.client));
    ASSERT_TRUE(Access::resume(*h->transport, state.host));
    EXPECT_EQ(h->transport->maximumFileTransferBytes(), 268'435'456); // to be negotiated again
    c->transport->send(bytesOf("again"));
    flush(*c, *h);
    EXPECT_EQ(h->texts().back(), "again");

    auto freshClient = client();
    auto freshHost = host();
    EXPECT_FALSE(Access::resume(*freshClient->transport, state.host)); // the other role
    ASSERT_TRUE(Access::resume(*freshClient->transport, state.client));
    ASSERT_TRUE(Access::resume(*freshHost->transport, state.host));
    EXPECT_TRUE(freshHost->transport->isSecure());
    EXPECT_EQ(freshHost->transport->peerDeviceIDAfterHandshake(), "phone-1");
    EXPECT_EQ(freshClient->transport->peerDeviceIDAfterHandshake(), "mac-1");
    EXPECT_EQ(freshClient->transport->pairingCodeAfterHandshake(), state.client.pairingCode);
    EXPECT_TRUE(freshHost->transport->hasAdmittedHello());
    EXPECT_TRUE(freshHost->established.values().empty());
    freshHost->transport->send(bytesOf("from the start"));
    flush(*freshHost, *freshClient);
    EXPECT_EQ(freshClient->texts(), std::vector<std::string>{"from the start"});
    // Rewound, the host's records start from the first sequence again: the client,
    // which has opened one, refuses the replay.
    ASSERT_TRUE(Access::resume(*freshHost->transport, state.host));
    freshHost->transport->send(bytesOf("from the start"));
    flush(*freshHost, *freshClient);
    EXPECT_FALSE(freshClient->failures.values().empty());

    auto spoken = client();
    spoken->transport->startClientHandshake();
    EXPECT_FALSE(Access::resume(*spoken->transport, state.client)); // not silent
    h->transport->close();
    EXPECT_FALSE(Access::resume(*h->transport, state.host));
    EXPECT_TRUE(c->failures.values().empty());
}

TEST_F(SecureChannelTransport, CloseSilencesEverything) {
    auto configuration = transportConfiguration("phone-1", 0x11);
    // Long enough that a loaded machine still closes before it runs out.
    configuration.handshakeTimeout = 1.0;
    auto c = end(Transport::Role::client, configuration);
    auto h = host();
    c->transport->startClientHandshake();
    flush(*c, *h);
    c->transport->close();
    flush(*h, *c);
    std::this_thread::sleep_for(1100ms); // past the handshake time-out, which must stay silent
    queue->sync([] {});
    EXPECT_TRUE(c->failures.values().empty());
    EXPECT_TRUE(c->payloads.values().empty());
    try {
        c->transport->send(bytesOf("x"));
        ADD_FAILURE();
    } catch (const Failure& failure) {
        EXPECT_EQ(failure, Failure::closed());
    }
    EXPECT_TRUE(c->transport->isFailed());
    EXPECT_TRUE(closedReasons(log).empty());
}

TEST_F(SecureChannelTransport, ClientPlansFollowTheModeAndLogOneLine) {
    struct Case {
        Mode mode;
        bool signer;
        bool prechecked;
        bool advertises;
        Transport::Plan plan;
    };
    const std::vector<Case> cases = {
        {Mode::off, true, true, true, Transport::Plan::plaintext()},
        {Mode::optional, true, true, true, Transport::Plan::handshake()},
        {Mode::optional, true, false, true, Transport::Plan::plaintext()},
        {Mode::optional, false, true, true, Transport::Plan::plaintext()},
        {Mode::required, false, true, true, Transport::Plan::refuse(Failure::identityUnavailable())},
        {Mode::required, true, false, true, Transport::Plan::handshake()},
        {Mode::required, true, true, false, Transport::Plan::refuse(Failure::peerNotSecure())},
        {Mode::required, true, false, false, Transport::Plan::handshake()},
    };
    for (const auto& c : cases) {
        auto configuration = transportConfiguration("phone-1", 0x11, c.mode);
        if (!c.signer) {
            configuration.signer = nullptr;
        }
        EXPECT_EQ(Transport::decideClientPlan(configuration, c.prechecked, c.advertises), c.plan)
            << toString(c.mode) << c.signer << c.prechecked << c.advertises;
    }
    log.clear();
    auto c = client();
    (void)c->transport->clientPlan(true, false);
    EXPECT_EQ(log.messages(),
              std::vector<std::string>{
                  "SC1 client plan=refuse:peer_not_secure mode=required identity_prechecked=true "
                  "host_advertises=false"});
}

TEST(SecureChannelTransportFailure, CodesAndDescriptions) {
    EXPECT_EQ(Failure::protocolFailure(SecureChannelV1ErrorKind::signatureInvalid).code(),
              "QV_SC_SIGNATURE_INVALID");
    EXPECT_STREQ(Failure::protocolFailure(SecureChannelV1ErrorKind::signatureInvalid).what(),
                 "secure channel failure QV_SC_SIGNATURE_INVALID");
    EXPECT_EQ(Failure::invalidFrame().code(), "invalid_frame");
    EXPECT_STREQ(Failure::invalidFrame().what(), "invalid frame");
    EXPECT_STREQ(Failure::closed().what(), "connection closed");
    EXPECT_EQ(Failure::handshakeTimeout().code(), "handshake_timeout");
    EXPECT_NE(Failure::protocolFailure(SecureChannelV1ErrorKind::sequence),
              Failure::protocolFailure(SecureChannelV1ErrorKind::authFailed));
}

} // namespace
} // namespace secure_channel_transport_tests
