#pragma once

#include "Platform/Crypto/P256.hpp"
#include "PlatformTests/Network/NetworkTestSupport.hpp"
#include "Core/SecureChannelV1/SecureChannelV1ControlConfiguration.hpp"
#include "Workspace/Connectivity/Basics/WorkspaceTransport.hpp"
#include "TestSupport/TestSupport.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace quandrel::testing {

using namespace std::chrono_literals;
using network_testing::Recorder;
using Connection = WorkspaceConnection;
using ConnectionPointer = WorkspaceConnection::Pointer;

inline SecureChannelV1ControlConfiguration
channelConfiguration(std::string deviceID, std::uint8_t keySeed,
                     SecureChannelV1Mode mode = SecureChannelV1Mode::required) {
    auto signer = std::make_shared<SecureChannelV1SoftwareSigner>(
        platform::P256PrivateKey::fromRawScalar(Bytes(32, keySeed)));
    auto configuration =
        SecureChannelV1ControlConfiguration::forBuild(std::move(deviceID), std::move(signer), {});
    configuration.mode = mode;
    return configuration;
}

struct ReceivedPayload {
    std::string text;
    Connection::Protection protection = Connection::Protection::sealed;
};

// What one connection reported, in arrival order. An event is "payload:<text>" or
// the state's name. Held in a shared_ptr: the handlers keep it alive for as long
// as the connection may still call them.
struct ConnectionEvents : std::enable_shared_from_this<ConnectionEvents> {
    Recorder<std::string> events;
    Recorder<ReceivedPayload> payloads;
    Recorder<platform::ConnectionState> states;
    Recorder<int> established;

    Connection::PayloadHandler payloadHandler() {
        return [self = shared_from_this()](Bytes payload, Connection::Protection protection,
                                           const ConnectionPointer&) {
            self->events.add("payload:" + stringOf(payload));
            self->payloads.add({stringOf(payload), protection});
        };
    }
    Connection::StateHandler stateHandler() {
        return [self = shared_from_this()](const platform::ConnectionState& state, const ConnectionPointer&) {
            self->events.add(std::string(platform::toString(state.kind)));
            self->states.add(state);
        };
    }
    Connection::EstablishedHandler establishedHandler() {
        return [self = shared_from_this()](const ConnectionPointer&) { self->established.add(1); };
    }
    void install(const ConnectionPointer& connection) {
        connection->setHandlers(payloadHandler(), stateHandler(), establishedHandler());
    }
    bool waitForState(platform::ConnectionState::Kind kind, std::chrono::milliseconds timeout = 5000ms) {
        return states.waitUntil(
            [kind](const std::vector<platform::ConnectionState>& all) {
                return network_testing::contains(all, kind);
            },
            timeout);
    }
};

// A listener on 127.0.0.1's any-port whose accepted connections are kept, with
// their events, until the fixture goes.
class HostListener {
public:
    explicit HostListener(SecureChannelV1ControlConfiguration configuration,
                          std::shared_ptr<platform::DnsSdBackend> dnsSd = nullptr)
        : queue_(platform::NetworkQueue::make("com.vorn.quandrel.mac-unified.listener")) {
        listener = WorkspaceListener::make(
            queue_, std::move(configuration),
            [this](const ConnectionPointer& connection) {
                auto events = std::make_shared<ConnectionEvents>();
                events->install(connection);
                {
                    std::lock_guard lock(mutex_);
                    accepted_.emplace_back(connection, events);
                }
                acceptedCount.add(1);
            },
            std::move(dnsSd));
    }
    ~HostListener() {
        listener->stop();
        std::lock_guard lock(mutex_);
        for (auto& [connection, events] : accepted_) {
            connection->cancel();
        }
    }

    std::uint16_t start(std::optional<platform::DnsSdServiceAdvertisement> service = std::nullopt) {
        listener->start(
            0, std::move(service), [this](std::uint16_t port) { readyPorts.add(port); },
            [this](const platform::DnsSdRegistrationChange& change) { registrations.add(change); },
            [this](const platform::NetworkError& error) { failures.add(error); });
        EXPECT_TRUE(readyPorts.waitForCount(1));
        const auto ports = readyPorts.values();
        return ports.empty() ? 0 : ports.back();
    }

    std::pair<ConnectionPointer, std::shared_ptr<ConnectionEvents>> acceptedAt(std::size_t index) {
        EXPECT_TRUE(acceptedCount.waitForCount(index + 1));
        std::lock_guard lock(mutex_);
        if (index >= accepted_.size()) {
            return {};
        }
        return accepted_[index];
    }

    std::shared_ptr<WorkspaceListener> listener;
    Recorder<std::uint16_t> readyPorts;
    Recorder<platform::DnsSdRegistrationChange> registrations;
    Recorder<platform::NetworkError> failures;
    Recorder<int> acceptedCount;

private:
    std::shared_ptr<platform::NetworkQueue> queue_;
    std::mutex mutex_;
    std::vector<std::pair<ConnectionPointer, std::shared_ptr<ConnectionEvents>>> accepted_;
};

} // namespace quandrel::testing
