// The secure channel's handshake and its control transport, each beside the bound
// it is held to, measured in the same run:
//   BM_Handshake                 <= 1.5 x BM_HandshakePrimitives (median)
//   BM_LoopbackSealedChunks      >= 0.5 x BM_RawAesGcmSeal64KiB (bytes per second)
#include "Platform/Crypto/Crypto.hpp"
#include "Platform/Crypto/P256.hpp"
#include "Platform/Network/NetworkQueue.hpp"
#include "Platform/Network/TcpConnection.hpp"
#include "Platform/Network/TcpListener.hpp"
#include "QuandrelApple/SecureChannelV1/SecureChannelV1ControlTransport.hpp"
#include "QuandrelApple/SecureChannelV1/SecureChannelV1Handshake.hpp"

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>

namespace {

using namespace quandrel;
using Transport = SecureChannelV1ControlTransport;

constexpr std::size_t kChunk = 64 * 1024;

std::shared_ptr<const SecureChannelV1Signer> signer(std::uint8_t seed) {
    return std::make_shared<SecureChannelV1SoftwareSigner>(
        platform::P256PrivateKey::fromRawScalar(Bytes(32, seed)));
}

SecureChannelV1Options options(std::string deviceId, std::shared_ptr<const SecureChannelV1Signer> key) {
    SecureChannelV1Options value;
    value.deviceId = std::move(deviceId);
    value.signer = std::move(key);
    value.lanes = {"control"};
    value.enabledLanes = {"control"};
    return value;
}

// ---- Handshake ----

void BM_Handshake(benchmark::State& state) {
    const auto clientOptions = options("phone-1", signer(0x11));
    const auto hostOptions = options("mac-1", signer(0x22));
    for (auto _ : state) {
        SecureChannelV1ClientHandshake client(clientOptions);
        SecureChannelV1HostHandshake host(hostOptions);
        const auto hostFinish =
            host.receiveReveal(client.receiveAccept(host.receiveHello(client.createHello())));
        host.receiveClientFinish(client.receiveHostFinish(hostFinish));
        benchmark::DoNotOptimize(client.pairingCode());
    }
}

// What no handshake can avoid, for both ends together: two ephemeral keys, two
// agreements (each reading the peer's key), two signatures, two verifications, and
// each end's key derivation (extract, the two handshake-lane keys, the pairing code).
void BM_HandshakePrimitives(benchmark::State& state) {
    const auto hostKey = platform::P256PrivateKey::fromRawScalar(Bytes(32, 0x22));
    const auto clientKey = platform::P256PrivateKey::fromRawScalar(Bytes(32, 0x11));
    const auto hostPublic = hostKey.publicKey().x963Representation();
    const auto clientPublic = clientKey.publicKey().x963Representation();
    const Bytes transcript(32, 0x5A);
    const Bytes hostMessage(43, 0x01);
    const Bytes clientMessage(109, 0x02);
    const Bytes info(11, 0x03);
    for (auto _ : state) {
        const auto a = platform::P256PrivateKey::generateCompactRepresentable();
        const auto b = platform::P256PrivateKey::generateCompactRepresentable();
        const auto aPublic = a.publicKey().x963Representation();
        const auto bPublic = b.publicKey().x963Representation();
        const auto secretA = a.sharedSecret(platform::P256PublicKey::fromX963(bPublic));
        const auto secretB = b.sharedSecret(platform::P256PublicKey::fromX963(aPublic));
        const auto hostSignature = hostKey.signature(hostMessage);
        benchmark::DoNotOptimize(
            platform::P256PublicKey::fromX963(hostPublic).isValidSignature(hostSignature, hostMessage));
        const auto clientSignature = clientKey.signature(clientMessage);
        benchmark::DoNotOptimize(
            platform::P256PublicKey::fromX963(clientPublic).isValidSignature(clientSignature, clientMessage));
        for (const auto* secret : {&secretA, &secretB}) {
            const auto prk = platform::hkdfSha256Extract(transcript, *secret);
            benchmark::DoNotOptimize(platform::hkdfSha256Expand(prk, info, 32));
            benchmark::DoNotOptimize(platform::hkdfSha256Expand(prk, info, 32));
            benchmark::DoNotOptimize(platform::hkdfSha256Expand(prk, transcript, 32));
        }
    }
}

// ---- Throughput ----

void BM_RawAesGcmSeal64KiB(benchmark::State& state) {
    platform::Aes256Gcm cipher(platform::SymmetricKey(Bytes(32, 0x5A)));
    const Bytes plaintext(kChunk, 0x42);
    const Bytes aad(51, 0x01);
    Bytes out(kChunk);
    Bytes tag(16);
    std::array<std::uint8_t, 12> nonce{};
    for (auto _ : state) {
        cipher.seal(nonce, aad, plaintext, out, tag);
        benchmark::DoNotOptimize(out.data());
        ++nonce[11];
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kChunk));
}

// A client and a host transport on one loopback TCP connection, established.
class LoopbackPair {
public:
    LoopbackPair() {
        listener_ = platform::TcpListener::make(0, {}, hostQueue_, "127.0.0.1");
        listener_->setNewConnectionHandler([this](std::shared_ptr<platform::TcpConnection> connection) {
            auto host = attach(Transport::Role::host, "mac-1", 0x22, connection);
            {
                std::lock_guard lock(mutex_);
                host_ = host;
                hostConnection_ = connection;
            }
            connection->start();
            pump(connection, host);
        });
        listener_->setStateHandler([this](const platform::ListenerState& state) {
            if (state.port) {
                std::lock_guard lock(mutex_);
                port_ = *state.port;
                changed_.notify_all();
            }
        });
        listener_->start();
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return port_ != 0; });
        const auto port = port_;
        lock.unlock();

        clientConnection_ = platform::TcpConnection::make(
            platform::NetworkEndpoint::hostPort("127.0.0.1", port), {}, clientQueue_);
        client_ = attach(Transport::Role::client, "phone-1", 0x11, clientConnection_);
        clientConnection_->setStateHandler(
            [weak = std::weak_ptr(client_)](const platform::ConnectionState& s) {
                if (s.kind == platform::ConnectionState::Kind::ready) {
                    if (const auto live = weak.lock()) {
                        try {
                            live->startClientHandshake();
                        } catch (const std::exception&) {
                            std::abort(); // the pair is set up wrongly: no figure to give
                        }
                    }
                }
            });
        clientConnection_->start();
        pump(clientConnection_, client_);
        lock.lock();
        changed_.wait(lock, [&] { return established_ == 2 || failed_; });
        if (failed_) {
            std::abort();
        }
    }

    ~LoopbackPair() {
        client_->close();
        clientConnection_->cancel();
        std::lock_guard lock(mutex_);
        if (host_) {
            host_->close();
            hostConnection_->cancel();
        }
        listener_->cancel();
    }

    Transport& client() { return *client_; }

    void waitForPayloads(std::uint64_t count) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return received_ >= count || failed_; });
        if (failed_) {
            std::abort();
        }
    }
    std::uint64_t received() {
        std::lock_guard lock(mutex_);
        return received_;
    }

private:
    std::shared_ptr<Transport> attach(Transport::Role role, std::string id, std::uint8_t seed,
                                      const std::shared_ptr<platform::TcpConnection>& connection) {
        return Transport::make(
            role, SecureChannelV1ControlConfiguration::forBuild(std::move(id), signer(seed), {}),
            role == Transport::Role::host ? hostQueue_ : clientQueue_,
            [weak = std::weak_ptr(connection)](Bytes bytes, Transport::WriteCompletion completion) {
                if (const auto live = weak.lock()) {
                    live->send(std::move(bytes), [completion](std::optional<platform::NetworkError> error) {
                        if (completion) {
                            completion(error ? std::make_exception_ptr(*error) : nullptr);
                        }
                    });
                }
            },
            [this](Bytes, Transport::Protection) {
                std::lock_guard lock(mutex_);
                ++received_;
                changed_.notify_all();
            },
            [this] {
                std::lock_guard lock(mutex_);
                ++established_;
                changed_.notify_all();
            },
            [this](const SecureChannelV1TransportFailure&) {
                std::lock_guard lock(mutex_);
                failed_ = true;
                changed_.notify_all();
            });
    }

    static void pump(const std::shared_ptr<platform::TcpConnection>& connection,
                     std::weak_ptr<Transport> transport) {
        connection->receive(
            1, platform::TcpConnection::maximumReceiveLength,
            [connection, transport](Bytes content, bool complete, std::optional<platform::NetworkError> e) {
                const auto live = transport.lock();
                if (!live) {
                    return;
                }
                live->receive(content);
                if (!complete && !e) {
                    pump(connection, transport);
                }
            });
    }

    platform::NetworkContext context_{2};
    std::shared_ptr<platform::NetworkQueue> hostQueue_ = platform::NetworkQueue::make("bench.host", context_);
    std::shared_ptr<platform::NetworkQueue> clientQueue_ =
        platform::NetworkQueue::make("bench.client", context_);
    std::mutex mutex_;
    std::condition_variable changed_;
    std::uint16_t port_ = 0;
    int established_ = 0;
    bool failed_ = false;
    std::uint64_t received_ = 0;
    std::shared_ptr<platform::TcpListener> listener_;
    std::shared_ptr<platform::TcpConnection> clientConnection_;
    std::shared_ptr<platform::TcpConnection> hostConnection_;
    std::shared_ptr<Transport> client_;
    std::shared_ptr<Transport> host_;
};

void BM_LoopbackSealedChunks(benchmark::State& state) {
    LoopbackPair pair;
    const Bytes chunk(kChunk, 0x42); // not JSON: no negotiation parse on the way
    constexpr int batch = 32;
    std::uint64_t sent = pair.received();
    for (auto _ : state) {
        for (int i = 0; i < batch; ++i) {
            pair.client().send(chunk);
        }
        sent += batch;
        pair.waitForPayloads(sent);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * batch * kChunk));
}

// The same connection layer without the channel: what loopback TCP gives at all.
void BM_LoopbackPlainChunks(benchmark::State& state) {
    platform::NetworkContext context{2};
    auto queue = platform::NetworkQueue::make("bench.plain", context);
    auto listener = platform::TcpListener::make(0, {}, queue, "127.0.0.1");
    std::mutex mutex;
    std::condition_variable changed;
    std::uint16_t port = 0;
    std::uint64_t received = 0;
    std::shared_ptr<platform::TcpConnection> accepted;
    std::function<void()> pumpAccepted;
    listener->setStateHandler([&](const platform::ListenerState& s) {
        if (s.port) {
            std::lock_guard lock(mutex);
            port = *s.port;
            changed.notify_all();
        }
    });
    listener->setNewConnectionHandler([&](std::shared_ptr<platform::TcpConnection> connection) {
        accepted = connection;
        pumpAccepted = [&] {
            accepted->receive(1, platform::TcpConnection::maximumReceiveLength,
                              [&](Bytes content, bool complete, std::optional<platform::NetworkError> e) {
                                  {
                                      std::lock_guard lock(mutex);
                                      received += content.size();
                                      changed.notify_all();
                                  }
                                  if (!complete && !e) {
                                      pumpAccepted();
                                  }
                              });
        };
        connection->start();
        pumpAccepted();
    });
    listener->start();
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return port != 0; });
    }
    auto client =
        platform::TcpConnection::make(platform::NetworkEndpoint::hostPort("127.0.0.1", port), {}, queue);
    client->start();
    const Bytes chunk(kChunk + 28, 0x42);
    constexpr int batch = 32;
    std::uint64_t sent = 0;
    for (auto _ : state) {
        for (int i = 0; i < batch; ++i) {
            client->send(chunk);
        }
        sent += batch * chunk.size();
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return received >= sent; });
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * batch * kChunk));
    client->cancel();
    queue->sync([&] {
        if (accepted) {
            accepted->cancel();
        }
        listener->cancel();
    });
    queue->sync([] {});
}

BENCHMARK(BM_Handshake)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_HandshakePrimitives)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_RawAesGcmSeal64KiB)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_LoopbackPlainChunks)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_LoopbackSealedChunks)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();

} // namespace
