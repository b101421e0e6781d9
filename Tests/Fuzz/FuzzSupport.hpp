#pragma once

// What several fuzz targets share: one network queue for the whole process, a
// random source seeded from the input (so that a crash replays), the 4-byte
// length framing, and one end of a secure control transport whose writes wait
// for the harness to move them.

#include "Platform/Crypto/Crypto.hpp"
#include "Platform/Network/NetworkQueue.hpp"
#include "Platform/SystemLog/SystemLog.hpp"
#include "Core/SecureChannelV1/SecureChannelV1ControlTransport.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <span>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

namespace quandrel::fuzzing {

inline platform::NetworkContext& context() {
    static auto* value = new platform::NetworkContext(1); // lives for the process
    return *value;
}

inline const std::shared_ptr<platform::NetworkQueue>& queue() {
    static const auto value = platform::NetworkQueue::make("fuzz.transport", context());
    return value;
}

// Keeps the system-log lines of an input off standard error, and drops them
// before the next input so that they do not pile up.
inline void quietSystemLog() {
    static platform::SystemLogCapture capture;
    capture.clear();
}

// splitmix64 from a seed the input chose: the same input draws the same keys.
class SeededRandom final : public platform::RandomSource {
public:
    explicit SeededRandom(std::uint64_t seed) : state_(seed) {}
    void fill(std::span<std::uint8_t> out) override {
        for (auto& byte : out) {
            state_ += 0x9e3779b97f4a7c15ULL;
            std::uint64_t z = state_;
            z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
            z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
            byte = static_cast<std::uint8_t>(z ^ (z >> 31));
        }
    }

private:
    std::uint64_t state_;
};

// A configuration whose handshakes draw only from `seed`.
inline SecureChannelV1ControlConfiguration seeded(SecureChannelV1ControlConfiguration configuration,
                                                  std::uint64_t seed) {
    configuration.random = std::make_shared<SeededRandom>(seed);
    configuration.entropy = std::make_shared<SecureChannelV1SystemEntropy>(*configuration.random);
    return configuration;
}

// 4-byte big-endian length, then the bytes.
inline Bytes framed(ByteView payload) {
    const auto n = static_cast<std::uint32_t>(payload.size());
    Bytes out = {std::uint8_t(n >> 24), std::uint8_t(n >> 16), std::uint8_t(n >> 8), std::uint8_t(n)};
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

// One end of a control connection; its writes wait in `outbox` for the harness.
struct TransportEnd {
    using Transport = SecureChannelV1ControlTransport;
    using PayloadCheck = std::function<void(const Bytes& payload, Transport::Protection protection)>;

    std::mutex mutex;
    std::vector<Bytes> outbox;
    // A timer or a failed write fails the transport on the network thread.
    std::atomic<int> failures = 0;
    int established = 0;
    // Every write from now on is reported failed, as a socket the peer reset would.
    std::atomic<bool> failWrites = false;
    std::shared_ptr<Transport> transport;

    TransportEnd(Transport::Role role, const SecureChannelV1ControlConfiguration& configuration,
                 PayloadCheck check = {}) {
        transport = Transport::make(
            role, configuration, queue(),
            [this](Bytes bytes, Transport::WriteCompletion completion) {
                if (failWrites) {
                    if (completion) {
                        completion(std::make_exception_ptr(std::runtime_error("write failed")));
                    }
                    return;
                }
                std::lock_guard lock(mutex);
                outbox.push_back(std::move(bytes));
            },
            [this, check = std::move(check)](Bytes payload, Transport::Protection protection) {
                if (failures > 0) {
                    std::abort(); // nothing after a failure
                }
                if (check) {
                    check(payload, protection);
                }
            },
            [this] { ++established; }, [this](const SecureChannelV1TransportFailure&) { ++failures; });
    }
    ~TransportEnd() { transport->close(); }
    TransportEnd(const TransportEnd&) = delete;
    TransportEnd& operator=(const TransportEnd&) = delete;

    std::vector<Bytes> take() {
        std::lock_guard lock(mutex);
        return std::exchange(outbox, {});
    }

    // Everything written so far, as one stream.
    Bytes takeStream() {
        Bytes stream;
        for (const auto& bytes : take()) {
            stream.insert(stream.end(), bytes.begin(), bytes.end());
        }
        return stream;
    }

    // One read; `inPlace`: as a connection delivers it, in bytes the transport may overwrite.
    void receiveOne(ByteView bytes, bool inPlace) {
        if (!inPlace) {
            transport->receive(bytes);
            return;
        }
        Bytes writable(bytes.begin(), bytes.end());
        transport->receiveInPlace(writable);
    }

    // The bytes in reads of `step` bytes (the last one shorter).
    void receiveInPieces(ByteView bytes, std::size_t step, bool inPlace = false) {
        for (std::size_t at = 0; at < bytes.size(); at += step) {
            receiveOne(bytes.subspan(at, std::min(step, bytes.size() - at)), inPlace);
        }
    }
};

// `inPlace`: as the workspace connection reads, everything written so far arrives as
// one read the transport may overwrite (so several records share one read).
inline void moveAll(TransportEnd& from, TransportEnd& to, bool inPlace = false) {
    for (int round = 0; round < 8; ++round) {
        if (inPlace) {
            const auto stream = from.takeStream();
            if (stream.empty()) {
                return;
            }
            to.receiveOne(stream, true);
            continue;
        }
        const auto written = from.take();
        if (written.empty()) {
            return;
        }
        for (const auto& bytes : written) {
            to.receiveOne(bytes, false);
        }
    }
}

// Polls until the condition holds; false after ten seconds, which only a hang takes
// (the outcome never depends on how long the wait was).
inline bool waitFor(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::yield();
    }
    return true;
}

// For LLVMFuzzerInitialize: libFuzzer flags that come before the command line's
// own, so that a flag given there still wins.
inline void prependFlags(int* argc, char*** argv, std::initializer_list<const char*> flags) {
    static std::vector<char*> arguments;
    arguments.assign(*argv, *argv + *argc);
    arguments.insert(arguments.begin() + 1, flags.size(), nullptr);
    std::size_t at = 1;
    for (const char* flag : flags) {
        arguments[at++] = const_cast<char*>(flag); // libFuzzer only reads them
    }
    arguments.push_back(nullptr);
    *argc = static_cast<int>(arguments.size()) - 1;
    *argv = arguments.data();
}

} // namespace quandrel::fuzzing
