#pragma once

#include "Platform/Network/NetworkQueue.hpp"
#include "Platform/SystemLog/SystemLog.hpp"
#include "PlatformTests/Network/NetworkTestSupport.hpp"
#include "Core/SecureChannelV1/SecureChannelV1ControlTransport.hpp"
#include "SecureChannelHandshakeTestSupport.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace quandrel::testing {

using Transport = SecureChannelV1ControlTransport;
using Failure = SecureChannelV1TransportFailure;
using Protection = SecureChannelV1ControlTransport::Protection;

struct ReceivedPayload {
    std::string text;
    Protection protection = Protection::sealed;
    bool operator==(const ReceivedPayload&) const = default;
};

// One end of an in-memory link: what its transport wrote waits in an outbox until
// the test moves it to the other end, so nothing re-enters a transport under its lock.
class MemoryEnd {
public:
    MemoryEnd(Transport::Role role, SecureChannelV1ControlConfiguration configuration,
              std::shared_ptr<platform::NetworkQueue> queue) {
        transport = Transport::make(
            role, std::move(configuration), std::move(queue),
            [this](Bytes bytes, Transport::WriteCompletion completion) {
                std::lock_guard lock(mutex_);
                outbox_.emplace_back(std::move(bytes), std::move(completion));
            },
            [this](Bytes payload, Protection protection) {
                payloads.add({stringOf(payload), protection});
            },
            [this] { established.add(1); }, [this](const Failure& failure) { failures.add(failure); });
    }
    ~MemoryEnd() { transport->close(); }

    // Takes what was written; each write's completion is told `error` (success by default).
    std::vector<Bytes> takeWritten(std::exception_ptr error = nullptr) {
        std::vector<std::pair<Bytes, Transport::WriteCompletion>> taken;
        {
            std::lock_guard lock(mutex_);
            taken.swap(outbox_);
        }
        std::vector<Bytes> out;
        for (auto& [bytes, completion] : taken) {
            out.push_back(std::move(bytes));
            if (completion) {
                completion(error);
            }
        }
        return out;
    }

    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const auto& payload : payloads.values()) {
            out.push_back(payload.text);
        }
        return out;
    }

    std::shared_ptr<Transport> transport;
    network_testing::Recorder<ReceivedPayload> payloads;
    network_testing::Recorder<int> established;
    network_testing::Recorder<Failure> failures;

private:
    std::mutex mutex_;
    std::vector<std::pair<Bytes, Transport::WriteCompletion>> outbox_;
};

// Moves everything one end wrote to the other; true when something moved.
inline bool flush(MemoryEnd& from, MemoryEnd& to) {
    const auto written = from.takeWritten();
    for (const auto& bytes : written) {
        to.transport->receive(bytes);
    }
    return !written.empty();
}

inline void pumpUntilQuiet(MemoryEnd& client, MemoryEnd& host) {
    for (int round = 0; round < 16; ++round) {
        // Both directions every round, whichever moved.
        const bool clientMoved = flush(client, host);
        const bool hostMoved = flush(host, client);
        if (!clientMoved && !hostMoved) {
            return;
        }
    }
    ADD_FAILURE() << "the ends never went quiet";
}

inline SecureChannelV1ControlConfiguration
transportConfiguration(std::string deviceID, std::uint8_t keySeed,
                       SecureChannelV1Mode mode = SecureChannelV1Mode::required) {
    auto value = SecureChannelV1ControlConfiguration::forBuild(std::move(deviceID), fixedSigner(keySeed), {});
    value.mode = mode;
    return value;
}

inline std::vector<std::string> closedReasons(const platform::SystemLogCapture& capture) {
    std::vector<std::string> out;
    for (const auto& message : capture.messages()) {
        if (message.rfind("SC1 channel closed", 0) == 0) {
            out.push_back(message);
        }
    }
    return out;
}

inline const char* resolveMessage() {
    return R"({"type":"workspace.discovery.resolve","protocol_version":"0.1","request_id":"r-1",)"
           R"("client_device_id":"phone-1","instance_id":"instance-0123456789abcdefgh","nonce":"nonce-0123456789abcdefghij"})";
}

inline const char* identityMessage() {
    return R"({"type":"workspace.discovery.identity","protocol_version":"0.1","request_id":"r-1","port":48225})";
}

} // namespace quandrel::testing
