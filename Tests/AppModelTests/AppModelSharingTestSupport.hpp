#pragma once

// For the sharing tests of the model: a host-screen runtime whose counters a test
// scripts and whose stops it records, the steps that bring the service's screen
// to a phase, a pasteboard that can be made to run code as it is written, and a
// model paired with a client service over 127.0.0.1.

#include "AppModelClientSupport.hpp"
#include "Core/Discovery/DnsSdWorkspaceDiscovery+IdentityResolver.hpp"
#include "Core/FileTransfer/WorkspaceFileBinaryCodec.hpp"
#include "Workspace/Discovery/Discovery.hpp"
#include "Workspace/Screen/HostScreenRuntime.hpp"

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace quandrel::testing {

class ScriptedScreenRuntime final : public HostScreenRuntime {
public:
    ScriptedScreenRuntime() : HostScreenRuntime({}) {}
    std::optional<VirtualDisplayStreamHostTelemetry> telemetry() const override {
        if (!hasTelemetry) {
            return std::nullopt;
        }
        VirtualDisplayStreamHostTelemetry value;
        value.packetsSent = packets;
        value.idleCaptureCallbackCount = idleSamples;
        return value;
    }
    void stop(std::string_view reason) override {
        std::lock_guard guard(mutex_);
        stops_.emplace_back(reason);
    }
    std::vector<std::string> stops() const {
        std::lock_guard guard(mutex_);
        return stops_;
    }

    std::atomic<std::uint64_t> packets = 0;
    std::atomic<std::int64_t> idleSamples = 0; // the capture's samples of an unchanged screen
    std::atomic<bool> hasTelemetry = true;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> stops_;
};

// The share of `workspace` (host role) brought to starting, or on to active.
inline ScreenOfferFrame hostShare(ScreenCoordinator& screen,
                                            const DesktopWorkspaceSnapshot& workspace, bool active,
                                            std::string operationID = "screen-op-1") {
    const auto reservation = screen.reserveHostStart(workspace);
    const auto* reserved = std::get_if<ScreenStartReservation>(&reservation);
    EXPECT_NE(reserved, nullptr);
    ScreenOfferFrame offer(*workspace.lease(), std::move(operationID), "stream-1",
                                     ScreenMode::mirror, std::nullopt, 60, std::nullopt,
                                     "198.18.0.1", 40'001);
    if (reserved) {
        EXPECT_TRUE(screen.completeHostStart(reserved->id, offer).applied());
    }
    if (active) {
        EXPECT_TRUE(
            screen.confirmFirstRenderedFrame(ScreenStateFrame(offer, "active", "ok")).applied());
    }
    return offer;
}

// A memory pasteboard that runs `onWrite` (once) before it takes a write.
class HookedPasteboard final : public platform::Pasteboard {
public:
    std::int64_t changeCount() const override { return board_.changeCount(); }
    std::vector<std::string> types() const override { return board_.types(); }
    std::optional<Bytes> readData(std::string_view type) const override { return board_.readData(type); }
    bool write(Items items) override {
        if (auto hook = std::exchange(onWrite, {})) {
            hook();
        }
        return board_.write(std::move(items));
    }
    void clear() override { board_.clear(); }
    void setRefusesWrites(bool refuses) { board_.setRefusesWrites(refuses); }

    std::function<void()> onWrite;

private:
    platform::MemoryPasteboard board_;
};

inline Bytes smallPng() {
    platform::RgbaImage image;
    image.width = 4;
    image.height = 3;
    image.rgba.assign(4 * 3 * 4, 0x80);
    return platform::encodePng(image);
}

// The model's service, asked for a workspace by a client service over 127.0.0.1.
class AppModelWithClient : public AppModelWithClientService {
protected:
    bool modelReaches(DesktopWorkspaceStatus status) {
        return eventually(
            [&] {
                executor->runUntilIdle();
                return on([&] {
                    const auto& snapshot = model->workspaceSnapshot();
                    return snapshot && snapshot->status == status;
                });
            },
            std::chrono::seconds(10));
    }

    // A new model, a client without `withoutCapabilities`, and an active workspace
    // between them with this computer as host, reached at `address`.
    void activate(std::vector<std::string_view> withoutCapabilities = {},
                  const std::string& address = "127.0.0.1") {
        makeModel();
        if (!useSystemPasteboard) {
            service()->setGeneralPasteboard(pasteboard);
        }
        const auto host = service();
        ASSERT_TRUE(eventually([&] { return host->listenerPort().has_value(); }));
        const auto port = *host->listenerPort();
        // The host's channel offers no binary file chunks, so the client asks for none.
        makeClient(clientCapabilitiesWithoutBinaryChunks(withoutCapabilities));
        client->setGeneralPasteboard(clientPasteboard);
        auto desktop = nearbyHost(*host, address, port);
        desktop.capabilities = host->hostCapabilities(); // what the host advertises
        ASSERT_TRUE(client->connect(desktop).applied());
        ASSERT_TRUE(modelReaches(DesktopWorkspaceStatus::incoming));
        ASSERT_TRUE(host->allowIncomingRequest().applied());
        ASSERT_TRUE(eventually([&] {
            return clientCoordinator->current().status ==
                   DesktopWorkspaceStatus::awaitingClientConfirmation;
        }));
        ASSERT_TRUE(client->confirmPairingAsClient().applied());
        ASSERT_TRUE(modelReaches(DesktopWorkspaceStatus::active));
        ASSERT_TRUE(eventually(
            [&] { return clientCoordinator->current().status == DesktopWorkspaceStatus::active; }));
        ASSERT_TRUE(eventually(
            [&] {
                executor->runUntilIdle();
                return clientCoordinator->current().status == DesktopWorkspaceStatus::active &&
                       on([&] { return model->featureSnapshot().capabilities.canSendClipboard; }) &&
                       client->featureCoordinator().snapshot().capabilities.canSendClipboard;
            },
            std::chrono::seconds(20)))
            << "client " << toString(clientCoordinator->current().status) << " model clipboard "
            << on([&] { return model->featureSnapshot().capabilities.canSendClipboard; })
            << " service clipboard " << host->featureCoordinator().snapshot().capabilities.canSendClipboard
            << " client clipboard " << client->featureCoordinator().snapshot().capabilities.canSendClipboard;
    }

    // Waits (running the model's jobs) until the client's clipboard satisfies `test`.
    bool clientClipboard(const std::function<bool(const ClipboardSnapshot&)>& test) {
        return eventually([&] {
            executor->runUntilIdle();
            return test(client->featureCoordinator().snapshot().clipboard);
        });
    }
    bool modelClipboard(const std::function<bool(const ClipboardSnapshot&)>& test) {
        return eventually([&] {
            executor->runUntilIdle();
            return on([&] { return test(model->featureSnapshot().clipboard); });
        });
    }

    // The host's pasteboard: this one, or the system's (the X11 clipboard) when set.
    bool useSystemPasteboard = false;
    std::shared_ptr<HookedPasteboard> pasteboard = std::make_shared<HookedPasteboard>();
    std::shared_ptr<platform::MemoryPasteboard> clientPasteboard =
        std::make_shared<platform::MemoryPasteboard>();
};

} // namespace quandrel::testing
