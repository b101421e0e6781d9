// Arbitrary byte streams into the host end of a control connection in the shipped
// mode. The first byte picks the path:
//   even: the rest arrives as raw bytes before any handshake, cut into reads whose
//         sizes come from the second byte;
//   odd:  a real client completes the handshake first, then sends the rest as
//         application payloads (two-byte lengths, then the bytes), so the sealed
//         path, the file-chunk check and the file-transport negotiation see them.
// Whatever arrives: at most one failure, nothing after it, and no plain payload but
// a discovery resolve as the channel's strict reader sees it.
#include "Platform/Crypto/P256.hpp"
#include "Platform/Network/NetworkQueue.hpp"
#include "Platform/SystemLog/SystemLog.hpp"
#include "QuandrelApple/SecureChannelV1/SecureChannelV1ControlTransport.hpp"
#include "QuandrelApple/SecureChannelV1/SecureChannelV1Messages.hpp"
#include "QuandrelApple/SecureChannelV1/SecureChannelV1StrictJSON.hpp"

#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

namespace {

using namespace quandrel;
using Transport = SecureChannelV1ControlTransport;

platform::NetworkContext& context() {
    static auto* value = new platform::NetworkContext(1); // lives for the process
    return *value;
}

const std::shared_ptr<platform::NetworkQueue>& queue() {
    static const auto value = platform::NetworkQueue::make("fuzz.transport", context());
    return value;
}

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

// One end whose writes wait for the test to move them.
struct End {
    std::mutex mutex;
    std::vector<Bytes> outbox;
    int failures = 0;
    bool failedBefore = false;
    std::shared_ptr<Transport> transport;

    End(Transport::Role role, const SecureChannelV1ControlConfiguration& value) {
        transport = Transport::make(
            role, value, queue(),
            [this](Bytes bytes, Transport::WriteCompletion) {
                std::lock_guard lock(mutex);
                outbox.push_back(std::move(bytes));
            },
            [this](Bytes payload, Transport::Protection protection) {
                if (failures > 0 || (protection == Transport::Protection::plaintext && !isResolve(payload))) {
                    std::abort();
                }
            },
            [] {}, [this](const SecureChannelV1TransportFailure&) { ++failures; });
    }
    ~End() { transport->close(); }

    std::vector<Bytes> take() {
        std::lock_guard lock(mutex);
        return std::exchange(outbox, {});
    }
};

void moveAll(End& from, End& to) {
    for (int round = 0; round < 8; ++round) {
        const auto written = from.take();
        if (written.empty()) {
            return;
        }
        for (const auto& bytes : written) {
            to.transport->receive(bytes);
        }
    }
}

} // namespace

// Timer handlers are allocated on this thread and released into the network
// thread's handler cache, so every input looks unbalanced to the per-input leak
// check, which then scans the whole heap each time. Leaks are still checked when the
// process exits.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static std::vector<char*> arguments(*argv, *argv + *argc);
    static char noPerInputLeakCheck[] = "-detect_leaks=0";
    arguments.insert(arguments.begin() + 1, noPerInputLeakCheck);
    arguments.push_back(nullptr);
    *argc = static_cast<int>(arguments.size()) - 1;
    *argv = arguments.data();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const platform::SystemLogCapture quiet; // keeps "SC1" lines off standard error
    if (size < 2) {
        return 0;
    }
    End host(Transport::Role::host, configuration(true));
    const ByteView rest(data + 2, size - 2);

    if ((data[0] & 1) == 0) {
        const std::size_t step = 1 + data[1] % 64;
        for (std::size_t at = 0; at < rest.size(); at += step) {
            host.transport->receive(rest.subspan(at, std::min(step, rest.size() - at)));
        }
    } else {
        End client(Transport::Role::client, configuration(false));
        client.transport->startClientHandshake();
        for (int round = 0; round < 4; ++round) {
            moveAll(client, host);
            moveAll(host, client);
        }
        if (!host.transport->isSecure() || !client.transport->isSecure()) {
            std::abort();
        }
        for (std::size_t at = 0; at + 2 <= rest.size();) {
            const std::size_t length = (std::size_t{rest[at]} << 8 | rest[at + 1]) % 4096;
            at += 2;
            const auto payload = rest.subspan(at, std::min(length, rest.size() - at));
            at += payload.size();
            try {
                client.transport->send(payload);
            } catch (const std::exception&) {
                // Refused on the way out (an invalid chunk, an empty frame): nothing sent.
            }
        }
        moveAll(client, host);
    }
    if (host.failures > 1) {
        std::abort();
    }
    return 0;
}
