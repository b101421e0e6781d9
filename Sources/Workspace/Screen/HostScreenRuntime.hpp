#pragma once

// The screen stream this machine hosts, through its own display host.

#include "Platform/DesktopWindows/DesktopWindows.hpp"
#include "Core/Display/VirtualDisplayStreamHost.hpp"
#include "Workspace/Screen/Screen.hpp"
#include "Workspace/Screen/ScreenWire.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quandrel {

class HostScreenRuntime {
public:
    explicit HostScreenRuntime(const std::map<std::string, std::string>& environment);
    virtual ~HostScreenRuntime() = default;
    HostScreenRuntime(const HostScreenRuntime&) = delete;
    HostScreenRuntime& operator=(const HostScreenRuntime&) = delete;

    static constexpr std::string_view virtualDisplayName = "Zorvalis Workspace";
    static constexpr std::string_view missingSessionText = "Screen requires an active session.";

    // Starts the reserved operation's media on `advertisedHost` (an IPv4 address) and
    // returns its offer. Only a receiver connecting from `peerAddress` (the workspace
    // peer's IPv4 address) is served. Throws WorkspaceWireError::malformed
    // without a session, before the host is touched; host failures pass unchanged.
    ScreenOfferFrame start(const ScreenStartReservation& reservation,
                                     const std::string& advertisedHost, const std::string& peerAddress,
                                     bool supportsRemoteCursorOverlay,
                                     const std::optional<std::string>& screenOperationIDOverride);
    // Stops and forgets the hosted operation (an Extend share's windows are first
    // moved back onto the main display); throws when the host cannot release it,
    // and then keeps it so that a later stop can try again. With nothing running it
    // still shuts the host down ("user_stop"). Virtual so that tests can make the
    // release fail.
    virtual void stop(std::string_view reason);
    // Hears when the viewer of a running share connects to its stream or loses it;
    // the share keeps listening for that viewer meanwhile.
    void setViewerObserver(VirtualDisplayStreamHost::ReceiverObserver observer);
    // The display the host creates (Extend) or sizes the mirrored stream from (Mirror).
    static VirtualDisplayConfiguration
    virtualDisplayConfiguration(const ScreenPreferences& preferences);
    // Virtual so that tests can script the counters.
    virtual std::optional<VirtualDisplayStreamHostTelemetry> telemetry() const;
    // The running start, read under the runtime's lock; none while no share runs.
    std::optional<VirtualDisplayStreamHostStartResult> current() const;
    // The shared display of the running start; none while no share runs.
    std::optional<std::uint32_t> currentDisplayID() const;
    // Its size: the virtual display's for Extend, the mirrored stream's for Mirror.
    std::optional<std::pair<std::int64_t, std::int64_t>> currentSourceDimensions() const;
    // What a run that ended without its stop (a crash, a kill) left: its virtual
    // displays are removed, their windows first moved onto the main display. Made
    // at start, before a window shows; quick when nothing is left. Returns the
    // removed displays' ids.
    static std::vector<std::uint32_t> sweepStaleVirtualDisplays(platform::WindowSystem& windows);

private:
    friend struct FeatureDispatchTestAccess; // tests stand in for a started share
    friend struct HostScreenRuntimeTestAccess;

    void returnWindowsFromDisplay(std::uint32_t displayID);
    static void returnWindowsFromDisplay(platform::WindowSystem& windows, std::uint32_t displayID);

    std::unique_ptr<VirtualDisplayStreamHost> host_;
    std::shared_ptr<platform::WindowSystem> windows_;
    mutable std::mutex lock_;
    std::optional<VirtualDisplayStreamHostStartResult> current_;
};

} // namespace quandrel
