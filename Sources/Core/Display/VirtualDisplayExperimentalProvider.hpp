#pragma once

// Virtual displays for the Extend mode: made through the virtual-display layer
// (QuandrelVirtualDisplay), proven visible, kept in a registry of the
// displays this provider owns, and removed again with a wait until they are gone.
// On X11 a display is a RandR monitor; its id is the monitor's name atom.

#include "Platform/Capture/RandrMonitors.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Uuid/Uuid.hpp"
#include "Core/Display/VirtualDisplayExperimentalFeature.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace quandrel {

// What the caller asks for.
struct VirtualDisplayConfiguration {
    std::string name;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    double refreshRate = 0;
    double physicalWidthMillimeters = 0;
    double physicalHeightMillimeters = 0;
    bool hiDPI = false; // no effect on X11

    bool operator==(const VirtualDisplayConfiguration&) const = default;
};

// One created display.
struct VirtualDisplayHandle {
    platform::Uuid id{platform::Uuid::Bytes{}}; // the registry key, random per creation
    std::uint32_t displayID = 0;
    std::string name; // the configuration's name, untrimmed
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    double refreshRate = 0;

    bool operator==(const VirtualDisplayHandle&) const = default;
};

struct VirtualDisplayRuntimeProbe {
    bool platformSupported = true;
    bool featureEnabled = false;
    // What the display server lacks, sorted: "X11" (no server), "RANDR" (no
    // extension), "RANDR.SetMonitor" (RandR below 1.5).
    std::vector<std::string> missingRuntimeMembers;

    bool runtimeSupported() const { return platformSupported && missingRuntimeMembers.empty(); }
    bool readyForLiveCreation() const { return runtimeSupported() && featureEnabled; }
    bool operator==(const VirtualDisplayRuntimeProbe&) const = default;
};

class VirtualDisplayExperimentalError : public Error {
public:
    enum class Case {
        invalidConfiguration,
        runtimeUnavailable,
        creationFailed,
        displayDidNotAppear,
        displayDidNotDisappear,
        existingQuandrelDisplays,
        unknownDisplay,
        screenCaptureDiscoveryFailed,
        unsupportedPlatform,
        featureDisabled,
        screenCaptureDiscoveryPermissionDenied,
        screenCaptureDiscoveryTimedOut,
    };

    Case kind = Case::invalidConfiguration;
    std::string message;
    std::vector<std::string> members;
    std::uint32_t displayID = 0;
    std::vector<std::uint32_t> displayIDs;
    platform::Uuid id{platform::Uuid::Bytes{}};

    static VirtualDisplayExperimentalError invalidConfiguration(std::string message);
    static VirtualDisplayExperimentalError runtimeUnavailable(std::vector<std::string> members);
    static VirtualDisplayExperimentalError creationFailed(std::string message);
    static VirtualDisplayExperimentalError displayDidNotAppear(std::uint32_t displayID);
    static VirtualDisplayExperimentalError displayDidNotDisappear(std::uint32_t displayID);
    static VirtualDisplayExperimentalError existingQuandrelDisplays(std::vector<std::uint32_t> displayIDs);
    static VirtualDisplayExperimentalError unknownDisplay(const platform::Uuid& id);
    static VirtualDisplayExperimentalError screenCaptureDiscoveryFailed(std::string message);
    static VirtualDisplayExperimentalError unsupportedPlatform();
    static VirtualDisplayExperimentalError featureDisabled();
    static VirtualDisplayExperimentalError screenCaptureDiscoveryPermissionDenied();
    static VirtualDisplayExperimentalError screenCaptureDiscoveryTimedOut();

    bool operator==(const VirtualDisplayExperimentalError& other) const {
        return kind == other.kind && message == other.message && members == other.members &&
               displayID == other.displayID && displayIDs == other.displayIDs && id == other.id;
    }

private:
    VirtualDisplayExperimentalError(Case kind, std::string description);
};

class VirtualDisplayExperimentalProvider {
public:
    // The marks of this system's displays (kept in the monitor's name on X11).
    static constexpr std::uint32_t quandrelVendorID = 0x4B51;
    static constexpr std::uint32_t quandrelProductID = 1;

    explicit VirtualDisplayExperimentalProvider(std::map<std::string, std::string> environment);
    ~VirtualDisplayExperimentalProvider(); // destroyAll(5), errors ignored
    VirtualDisplayExperimentalProvider(const VirtualDisplayExperimentalProvider&) = delete;
    VirtualDisplayExperimentalProvider& operator=(const VirtualDisplayExperimentalProvider&) = delete;

    static VirtualDisplayRuntimeProbe probe(const std::map<std::string, std::string>& environment);

    // Throws VirtualDisplayExperimentalError. Timeouts in seconds.
    VirtualDisplayHandle create(const VirtualDisplayConfiguration& configuration,
                                   double appearanceTimeout);
    std::vector<VirtualDisplayHandle> list() const; // sorted by the id's upper-case text
    void destroy(const platform::Uuid& id, double disappearanceTimeout);
    void destroyAll(double disappearanceTimeout);

    // Every listed monitor's id in the server's order; throws creationFailed.
    static std::vector<std::uint32_t> onlineDisplayIDs();
    // The ids of monitors marked as this system's, ascending; throws creationFailed.
    static std::vector<std::uint32_t> onlineQuandrelDisplayIDs();
    // Whether capture lists the display; throws the three screenCaptureDiscovery cases.
    static bool captureDisplaysContain(std::uint32_t displayID, double timeout);
    // Removes the own monitors whose owner process no longer runs (what a crashed run
    // left) and gives back the framebuffer their creation grew. `beforeRemoving` sees
    // each one while it still stands, so its windows can be moved off first. Returns
    // the removed ids; nothing is removed when the server cannot be reached.
    static std::vector<std::uint32_t> removeStaleQuandrelDisplays(
        const std::function<void(const platform::RandrMonitor&)>& beforeRemoving = {});

    const std::map<std::string, std::string>& environment() const { return environment_; }

private:
    struct OwnedDisplay;

    void release(OwnedDisplay& entry);
    // Waits until the display left the monitor list; false when it stayed past the timeout.
    static bool waitUntilGone(std::uint32_t displayID, double timeout);
    static bool isVisible(std::uint32_t displayID);
    static std::vector<std::uint32_t> removeStaleQuandrelDisplaysLocked(
        const std::function<void(const platform::RandrMonitor&)>& beforeRemoving);

    std::map<std::string, std::string> environment_;
    mutable std::mutex lifecycleLock_;
    std::map<std::string, std::unique_ptr<OwnedDisplay>> ownedDisplays_; // by the id's upper-case text
};

} // namespace quandrel
