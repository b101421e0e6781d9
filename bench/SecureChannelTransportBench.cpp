// The secure channel's handshake and its control transport, each beside the bound
// it is held to, measured in the same run:
//   BM_Handshake                 <= 1.5 x BM_HandshakePrimitives (median)
//   BM_LoopbackSealedChunks      >= 0.5 x BM_RawAesGcmSeal64KiB (bytes per second)
//   BM_SealBesideRawAesGcm64KiB  sealing alone / the cipher alone, one core ("ratio")
// BM_LoopbackPlainChunks is the same connection layer without the channel.
// BM_HandshakeBesideTls13 runs ours and an in-process OpenSSL TLS 1.3 handshake
// with mutual P-256 certificates turn about, and reports ours / TLS ("ratio").
#include "Platform/Crypto/Crypto.hpp"
#include "Platform/Crypto/P256.hpp"
#include "Platform/Network/BufferPool.hpp"
#include "Platform/Network/NetworkQueue.hpp"
#include "Platform/Network/TcpConnection.hpp"
#include "Platform/Network/TcpListener.hpp"
#include "Core/SecureChannelV1/SecureChannelV1ControlTransport.hpp"
#include "Core/SecureChannelV1/SecureChannelV1Handshake.hpp"

#include <benchmark/benchmark.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <array>
#include <chrono>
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

// ---- TLS 1.3 beside it ----

// A P-256 key and a self-signed certificate for it: one end's identity.
struct TlsIdentity {
    EVP_PKEY* key = nullptr;
    X509* certificate = nullptr;

    explicit TlsIdentity(const char* name) {
        key = EVP_EC_gen("P-256");
        certificate = X509_new();
        X509_set_version(certificate, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
        X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
        X509_gmtime_adj(X509_getm_notAfter(certificate), 86'400);
        X509_set_pubkey(certificate, key);
        X509_NAME* subject = X509_get_subject_name(certificate);
        X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(name),
                                   -1, -1, 0);
        X509_set_issuer_name(certificate, subject);
        if (key == nullptr || X509_sign(certificate, key, EVP_sha256()) == 0) {
            std::abort();
        }
    }
    ~TlsIdentity() {
        X509_free(certificate);
        EVP_PKEY_free(key);
    }
    TlsIdentity(const TlsIdentity&) = delete;
    TlsIdentity& operator=(const TlsIdentity&) = delete;
};

// TLS 1.3 only, P-256 for the key share and ECDSA P-256 SHA-256 signatures, each
// end proving its certificate and verifying the other's against the one it trusts;
// no session tickets, so every handshake is a full one.
SSL_CTX* tlsContext(bool server, const TlsIdentity& own, const TlsIdentity& trusted) {
    SSL_CTX* context = SSL_CTX_new(server ? TLS_server_method() : TLS_client_method());
    SSL_CTX_set_min_proto_version(context, TLS1_3_VERSION);
    SSL_CTX_set_max_proto_version(context, TLS1_3_VERSION);
    SSL_CTX_set1_groups_list(context, "P-256");
    SSL_CTX_set1_sigalgs_list(context, "ECDSA+SHA256");
    SSL_CTX_set_options(context, SSL_OP_NO_TICKET);
    SSL_CTX_set_num_tickets(context, 0);
    SSL_CTX_set_session_cache_mode(context, SSL_SESS_CACHE_OFF);
    if (SSL_CTX_use_certificate(context, own.certificate) != 1 ||
        SSL_CTX_use_PrivateKey(context, own.key) != 1 ||
        X509_STORE_add_cert(SSL_CTX_get_cert_store(context), trusted.certificate) != 1) {
        std::abort();
    }
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
    return context;
}

// One full mutual handshake over a memory pair, both ends in this thread.
void tlsHandshake(SSL_CTX* clientContext, SSL_CTX* serverContext) {
    SSL* client = SSL_new(clientContext);
    SSL* server = SSL_new(serverContext);
    BIO* clientEnd = nullptr;
    BIO* serverEnd = nullptr;
    BIO_new_bio_pair(&clientEnd, 0, &serverEnd, 0);
    SSL_set_bio(client, clientEnd, clientEnd);
    SSL_set_bio(server, serverEnd, serverEnd);
    SSL_set_connect_state(client);
    SSL_set_accept_state(server);
    bool clientDone = false;
    bool serverDone = false;
    for (int round = 0; !(clientDone && serverDone); ++round) {
        if (round > 16) {
            std::abort();
        }
        const auto step = [](SSL* end, bool& done) {
            if (done) {
                return;
            }
            const int result = SSL_do_handshake(end);
            if (result == 1) {
                done = true;
            } else if (SSL_get_error(end, result) != SSL_ERROR_WANT_READ) {
                std::abort();
            }
        };
        step(client, clientDone);
        step(server, serverDone);
    }
    if (SSL_get_verify_result(client) != X509_V_OK || SSL_get_verify_result(server) != X509_V_OK) {
        std::abort();
    }
    SSL_free(client);
    SSL_free(server);
}

void BM_Tls13MutualHandshake(benchmark::State& state) {
    const TlsIdentity serverIdentity("mac-1");
    const TlsIdentity clientIdentity("phone-1");
    SSL_CTX* serverContext = tlsContext(true, serverIdentity, clientIdentity);
    SSL_CTX* clientContext = tlsContext(false, clientIdentity, serverIdentity);
    for (auto _ : state) {
        tlsHandshake(clientContext, serverContext);
    }
    SSL_CTX_free(clientContext);
    SSL_CTX_free(serverContext);
}

// Ours and TLS 1.3 in turn in every iteration, so both see the same load; the
// counters are each one's mean and ours / TLS.
void BM_HandshakeBesideTls13(benchmark::State& state) {
    const auto clientOptions = options("phone-1", signer(0x11));
    const auto hostOptions = options("mac-1", signer(0x22));
    const TlsIdentity serverIdentity("mac-1");
    const TlsIdentity clientIdentity("phone-1");
    SSL_CTX* serverContext = tlsContext(true, serverIdentity, clientIdentity);
    SSL_CTX* clientContext = tlsContext(false, clientIdentity, serverIdentity);
    using Clock = std::chrono::steady_clock;
    Clock::duration ours{};
    Clock::duration tls{};
    for (auto _ : state) {
        const auto start = Clock::now();
        {
            SecureChannelV1ClientHandshake client(clientOptions);
            SecureChannelV1HostHandshake host(hostOptions);
            const auto hostFinish =
                host.receiveReveal(client.receiveAccept(host.receiveHello(client.createHello())));
            host.receiveClientFinish(client.receiveHostFinish(hostFinish));
            benchmark::DoNotOptimize(client.pairingCode());
        }
        const auto middle = Clock::now();
        tlsHandshake(clientContext, serverContext);
        const auto end = Clock::now();
        ours += middle - start;
        tls += end - middle;
    }
    SSL_CTX_free(clientContext);
    SSL_CTX_free(serverContext);
    const auto microseconds = [&](Clock::duration total) {
        return std::chrono::duration<double, std::micro>(total).count() / double(state.iterations());
    };
    state.counters["ours_us"] = microseconds(ours);
    state.counters["tls13_us"] = microseconds(tls);
    state.counters["ratio"] = microseconds(ours) / microseconds(tls);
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

// Sealing alone on one core beside the raw cipher, turn about in one run: 64 KiB
// records sealed into a buffer taken from and given back to the shared pool, as
// the transport does, against AES-256-GCM over the same bytes. "ratio" is the
// seal-only throughput over the cipher's (the loopback rows are bounded by TCP).
void BM_SealBesideRawAesGcm64KiB(benchmark::State& state) {
    platform::Aes256Gcm cipher(platform::SymmetricKey(Bytes(32, 0x5A)));
    SecureChannelV1Sender sender(platform::SymmetricKey(Bytes(32, 0x5A)), "0123456789abcdef0123456789abcdef",
                                 "control", SecureChannelV1Direction::clientToHost,
                                 SecureChannelV1::controlMaxPlaintextBytes);
    const Bytes plaintext(kChunk, 0x42);
    const Bytes aad(51, 0x01);
    Bytes out(kChunk);
    Bytes tag(16);
    std::array<std::uint8_t, 12> nonce{};
    constexpr int turn = 64;
    using Clock = std::chrono::steady_clock;
    Clock::duration raw{}, sealed{};
    for (auto _ : state) {
        auto began = Clock::now();
        for (int i = 0; i < turn; ++i) {
            cipher.seal(nonce, aad, plaintext, out, tag);
            benchmark::DoNotOptimize(out.data());
            ++nonce[11];
        }
        raw += Clock::now() - began;
        began = Clock::now();
        for (int i = 0; i < turn; ++i) {
            Bytes record = platform::BufferPool::shared().take(kChunk + SecureChannelV1::recordOverheadBytes);
            sender.seal(plaintext, record);
            benchmark::DoNotOptimize(record.data());
            platform::BufferPool::shared().give(std::move(record));
        }
        sealed += Clock::now() - began;
    }
    const double bytes = double(state.iterations()) * turn * double(kChunk);
    const auto gibPerSecond = [&](Clock::duration d) {
        return bytes / std::chrono::duration<double>(d).count() / double(1u << 30);
    };
    state.counters["raw_GiBps"] = gibPerSecond(raw);
    state.counters["seal_GiBps"] = gibPerSecond(sealed);
    state.counters["ratio"] = gibPerSecond(sealed) / gibPerSecond(raw);
    double load[1] = {0};
    if (getloadavg(load, 1) == 1) {
        state.counters["load1"] = load[0];
    }
}

// How the receiving end pumps its connection: the copying receive() (64 KiB at
// most per delivery) or receiveInPlace() (the connection's read-ahead buffer,
// parsed and decrypted where it lies, as the workspace connection reads).
enum class Pump { copying = 0, inPlace = 1 };

// Reads until the end, handing every delivery to `consume`.
void pumpConnection(const std::shared_ptr<platform::TcpConnection>& connection, Pump pump,
                    const std::shared_ptr<const std::function<void(std::span<std::uint8_t>)>>& consume) {
    const auto next = [connection, pump, consume](std::span<std::uint8_t> content, bool complete,
                                                  const std::optional<platform::NetworkError>& e) {
        (*consume)(content);
        if (!complete && !e) {
            pumpConnection(connection, pump, consume);
        }
    };
    if (pump == Pump::inPlace) {
        connection->receiveInPlace(
            1, platform::TcpConnection::maximumInPlaceReceiveLength,
            [next](std::span<std::uint8_t> content, bool complete, std::optional<platform::NetworkError> e) {
                next(content, complete, e);
            });
    } else {
        connection->receive(1, platform::TcpConnection::maximumReceiveLength,
                            [next](Bytes content, bool complete, std::optional<platform::NetworkError> e) {
                                next(content, complete, e);
                            });
    }
}

// Counts what arrived and lets the sender keep a bounded window in flight; the
// sender is woken only when the count it waits for is reached.
class Arrivals {
public:
    void add(std::uint64_t count) {
        std::lock_guard lock(mutex_);
        received_ += count;
        if (received_ >= wanted_) {
            changed_.notify_all();
        }
    }
    void fail() {
        std::lock_guard lock(mutex_);
        failed_ = true;
        changed_.notify_all();
    }
    void waitFor(std::uint64_t count) {
        std::unique_lock lock(mutex_);
        wanted_ = count;
        changed_.wait(lock, [&] { return received_ >= count || failed_; });
        wanted_ = 0;
        if (failed_) {
            std::abort();
        }
    }
    std::uint64_t received() {
        std::lock_guard lock(mutex_);
        return received_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t received_ = 0;
    std::uint64_t wanted_ = 0;
    bool failed_ = false;
};

// Steady state: the sender refills a window of chunks in batches; what counts is
// what the receiver took out of its end between the start and the end of the
// timing, so connection setup, the handshake and the last drain stay out.
constexpr std::uint64_t kBatch = 8;
constexpr std::uint64_t kWindow = 32;

// A client and a host transport on one loopback TCP connection, established.
// Each end has its own queue; the client seals on the calling thread.
class LoopbackPair {
public:
    explicit LoopbackPair(Pump pump) : pump_(pump) {
        listener_ = platform::TcpListener::make(0, {}, hostQueue_, "127.0.0.1");
        listener_->setNewConnectionHandler([this](std::shared_ptr<platform::TcpConnection> connection) {
            auto host = attach(Transport::Role::host, "mac-1", 0x22, connection);
            {
                std::lock_guard lock(mutex_);
                host_ = host;
                hostConnection_ = connection;
            }
            connection->start();
            pumpInto(connection, host);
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
        pumpInto(clientConnection_, client_);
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
    Arrivals& arrivals() { return arrivals_; }

private:
    std::shared_ptr<Transport> attach(Transport::Role role, std::string id, std::uint8_t seed,
                                      const std::shared_ptr<platform::TcpConnection>& connection) {
        return Transport::make(
            role, SecureChannelV1ControlConfiguration::forBuild(std::move(id), signer(seed), {}),
            role == Transport::Role::host ? hostQueue_ : clientQueue_,
            [weak = std::weak_ptr(connection)](Bytes bytes, Transport::WriteCompletion completion) {
                if (const auto live = weak.lock()) {
                    if (!completion) {
                        live->send(std::move(bytes));
                        return;
                    }
                    live->send(std::move(bytes), [completion](std::optional<platform::NetworkError> error) {
                        completion(error ? std::make_exception_ptr(*error) : nullptr);
                    });
                }
            },
            // Done with a payload, the receiver gives its buffer back, as the file
            // path does with every checked chunk once written.
            [this](Bytes payload, Transport::Protection) {
                platform::BufferPool::shared().give(std::move(payload));
                arrivals_.add(1);
            },
            [this] {
                std::lock_guard lock(mutex_);
                ++established_;
                changed_.notify_all();
            },
            [this](const SecureChannelV1TransportFailure&) {
                arrivals_.fail();
                std::lock_guard lock(mutex_);
                failed_ = true;
                changed_.notify_all();
            });
    }

    void pumpInto(const std::shared_ptr<platform::TcpConnection>& connection,
                  const std::shared_ptr<Transport>& transport) {
        pumpConnection(connection, pump_,
                       std::make_shared<const std::function<void(std::span<std::uint8_t>)>>(
                           [weak = std::weak_ptr(transport), pump = pump_](std::span<std::uint8_t> content) {
                               if (const auto live = weak.lock()) {
                                   if (pump == Pump::inPlace) {
                                       live->receiveInPlace(content);
                                   } else {
                                       live->receive(content);
                                   }
                               }
                           }));
    }

    const Pump pump_;
    platform::NetworkContext context_{2};
    std::shared_ptr<platform::NetworkQueue> hostQueue_ = platform::NetworkQueue::make("bench.host", context_);
    std::shared_ptr<platform::NetworkQueue> clientQueue_ =
        platform::NetworkQueue::make("bench.client", context_);
    Arrivals arrivals_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::uint16_t port_ = 0;
    int established_ = 0;
    bool failed_ = false;
    std::shared_ptr<platform::TcpListener> listener_;
    std::shared_ptr<platform::TcpConnection> clientConnection_;
    std::shared_ptr<platform::TcpConnection> hostConnection_;
    std::shared_ptr<Transport> client_;
    std::shared_ptr<Transport> host_;
};

// Payload bytes through sealing, TCP and opening, sender and receiver both running.
void BM_LoopbackSealedChunks(benchmark::State& state) {
    LoopbackPair pair(static_cast<Pump>(state.range(0)));
    const Bytes chunk(kChunk, 0x42); // not JSON: no negotiation parse on the way
    auto& arrivals = pair.arrivals();
    std::uint64_t sent = 0;
    const auto first = arrivals.received();
    for (auto _ : state) {
        for (std::uint64_t i = 0; i < kBatch; ++i) {
            pair.client().send(chunk);
        }
        sent += kBatch;
        arrivals.waitFor(sent > kWindow ? sent - kWindow : 0);
    }
    const auto delivered = arrivals.received() - first;
    state.SetBytesProcessed(static_cast<std::int64_t>(delivered * kChunk));
    arrivals.waitFor(sent); // drained before the pair goes, outside the timing
}

// The same connection layer without the channel: what loopback TCP gives at all.
// The same frame size on the wire, the same window, a queue for each end.
void BM_LoopbackPlainChunks(benchmark::State& state) {
    const auto pump = static_cast<Pump>(state.range(0));
    constexpr std::size_t frame = kChunk + SecureChannelV1::recordOverheadBytes;
    platform::NetworkContext context{2};
    auto hostQueue = platform::NetworkQueue::make("bench.plain.host", context);
    auto clientQueue = platform::NetworkQueue::make("bench.plain.client", context);
    auto listener = platform::TcpListener::make(0, {}, hostQueue, "127.0.0.1");
    std::mutex mutex;
    std::condition_variable changed;
    std::uint16_t port = 0;
    Arrivals arrivals; // bytes
    std::shared_ptr<platform::TcpConnection> accepted;
    listener->setStateHandler([&](const platform::ListenerState& s) {
        if (s.port) {
            std::lock_guard lock(mutex);
            port = *s.port;
            changed.notify_all();
        }
    });
    listener->setNewConnectionHandler([&](std::shared_ptr<platform::TcpConnection> connection) {
        accepted = connection;
        connection->start();
        pumpConnection(connection, pump,
                       std::make_shared<const std::function<void(std::span<std::uint8_t>)>>(
                           [&arrivals](std::span<std::uint8_t> content) { arrivals.add(content.size()); }));
    });
    listener->start();
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return port != 0; });
    }
    auto client = platform::TcpConnection::make(platform::NetworkEndpoint::hostPort("127.0.0.1", port), {},
                                                clientQueue);
    client->start();
    const Bytes chunk(frame, 0x42);
    std::uint64_t sent = 0;
    const auto first = arrivals.received();
    for (auto _ : state) {
        for (std::uint64_t i = 0; i < kBatch; ++i) {
            // Written into a pooled buffer, as a sealed record is.
            Bytes frameBytes = platform::BufferPool::shared().take(chunk.size());
            frameBytes.assign(chunk.begin(), chunk.end());
            client->send(std::move(frameBytes));
        }
        sent += kBatch;
        arrivals.waitFor(sent > kWindow ? (sent - kWindow) * frame : 0);
    }
    const auto frames = (arrivals.received() - first) / frame;
    state.SetBytesProcessed(static_cast<std::int64_t>(frames * kChunk));
    arrivals.waitFor(sent * frame);
    client->cancel();
    hostQueue->sync([&] {
        if (accepted) {
            accepted->cancel();
        }
        listener->cancel();
    });
    hostQueue->sync([] {});
}

BENCHMARK(BM_Handshake)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_HandshakePrimitives)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Tls13MutualHandshake)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_HandshakeBesideTls13)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_RawAesGcmSeal64KiB)->Repetitions(5)->ReportAggregatesOnly(true);
// The same in wall-clock time, as the loopback figures are: on a busy machine the
// pipeline's threads and this one wait for a processor alike.
BENCHMARK(BM_RawAesGcmSeal64KiB)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_SealBesideRawAesGcm64KiB)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_LoopbackPlainChunks)
    ->ArgName("inPlace")
    ->Arg(0)
    ->Arg(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->UseRealTime();
BENCHMARK(BM_LoopbackSealedChunks)
    ->ArgName("inPlace")
    ->Arg(0)
    ->Arg(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->UseRealTime();

} // namespace
