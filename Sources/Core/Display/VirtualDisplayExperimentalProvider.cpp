#include "Core/Display/VirtualDisplayExperimentalProvider.hpp"

#include "Platform/Capture/Capture.hpp"
#include "Platform/Capture/MutterVirtualMonitor.hpp"
#include "Platform/Crypto/Crypto.hpp"
#include "Platform/Dispatch/Dispatch.hpp"
#include "Platform/SystemLog/SystemLog.hpp"
#include "Platform/Text/Text.hpp"
#include "VirtualDisplay/QuandrelVirtualDisplay.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <optional>
#include <thread>
#include <variant>

namespace quandrel {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto pollPeriod = std::chrono::milliseconds(50);

std::string joined(const std::vector<std::string>& parts) {
    std::string text;
    for (const auto& part : parts) {
        text += (text.empty() ? "" : ", ") + part;
    }
    return text;
}

std::string joined(const std::vector<std::uint32_t>& ids) {
    std::vector<std::string> parts;
    for (auto id : ids) {
        parts.push_back(std::to_string(id));
    }
    return joined(parts);
}

Clock::time_point deadlineAfter(double seconds) {
    return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

bool isPositive(double value) {
    return value > 0;
} // NaN is not

const platform::SystemLog& providerLog() {
    static const platform::SystemLog log("com.vornik.quandrel.apple", "virtual-display");
    return log;
}

std::mutex& creationLock() {
    static std::mutex lock;
    return lock;
}

std::uint32_t randomSerialNumber() {
    for (;;) {
        Bytes bytes = platform::randomBytes(4);
        std::uint32_t value = (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
                              (std::uint32_t{bytes[2]} << 8) | bytes[3];
        if (value != 0) {
            return value;
        }
    }
}

void validate(const VirtualDisplayConfiguration& configuration) {
    using E = VirtualDisplayExperimentalError;
    if (platform::trimWhitespaceAndNewlines(configuration.name).empty()) {
        throw E::invalidConfiguration("name must not be empty");
    }
    if (configuration.width == 0 || configuration.height == 0) {
        throw E::invalidConfiguration("width and height must be positive");
    }
    if (!(std::isfinite(configuration.refreshRate) && configuration.refreshRate > 0)) {
        throw E::invalidConfiguration("refresh rate must be positive and finite");
    }
    if (!(std::isfinite(configuration.physicalWidthMillimeters) &&
          configuration.physicalWidthMillimeters > 0 &&
          std::isfinite(configuration.physicalHeightMillimeters) &&
          configuration.physicalHeightMillimeters > 0)) {
        throw E::invalidConfiguration("physical dimensions must be positive and finite");
    }
}

// Holds the display the layer made and gives it up exactly once.
struct RuntimeDisplayOwner {
    void* runtimeHandle = nullptr;

    explicit RuntimeDisplayOwner(void* handle) : runtimeHandle(handle) {}
    ~RuntimeDisplayOwner() { releaseHandle(); }
    RuntimeDisplayOwner(const RuntimeDisplayOwner&) = delete;
    RuntimeDisplayOwner& operator=(const RuntimeDisplayOwner&) = delete;

    void releaseHandle() {
        if (void* handle = std::exchange(runtimeHandle, nullptr)) {
            QVMacVirtualDisplayDestroy(handle);
        }
    }
};

} // namespace

// ---- Errors ----

VirtualDisplayExperimentalError::VirtualDisplayExperimentalError(Case kind, std::string description)
    : Error(std::move(description)), kind(kind) {}

VirtualDisplayExperimentalError
VirtualDisplayExperimentalError::invalidConfiguration(std::string message) {
    VirtualDisplayExperimentalError error(Case::invalidConfiguration,
                                             "Invalid virtual display configuration: " + message);
    error.message = std::move(message);
    return error;
}

VirtualDisplayExperimentalError
VirtualDisplayExperimentalError::runtimeUnavailable(std::vector<std::string> members) {
    VirtualDisplayExperimentalError error(
        Case::runtimeUnavailable,
        "This desktop lacks what virtual displays need: " + joined(members) + ".");
    error.members = std::move(members);
    return error;
}

VirtualDisplayExperimentalError VirtualDisplayExperimentalError::creationFailed(std::string message) {
    VirtualDisplayExperimentalError error(Case::creationFailed,
                                             "Virtual display creation failed: " + message);
    error.message = std::move(message);
    return error;
}

VirtualDisplayExperimentalError
VirtualDisplayExperimentalError::displayDidNotAppear(std::uint32_t displayID) {
    VirtualDisplayExperimentalError error(
        Case::displayDidNotAppear, "Virtual display " + std::to_string(displayID) +
                                       " did not appear among the desktop's monitors before the deadline.");
    error.displayID = displayID;
    return error;
}

VirtualDisplayExperimentalError
VirtualDisplayExperimentalError::displayDidNotDisappear(std::uint32_t displayID) {
    VirtualDisplayExperimentalError error(Case::displayDidNotDisappear,
                                             "Virtual display " + std::to_string(displayID) +
                                                 " remained online after its owner was released.");
    error.displayID = displayID;
    return error;
}

VirtualDisplayExperimentalError
VirtualDisplayExperimentalError::existingQuandrelDisplays(std::vector<std::uint32_t> displayIDs) {
    VirtualDisplayExperimentalError error(
        Case::existingQuandrelDisplays,
        "Zorvalis virtual display(s) " + joined(displayIDs) +
            " are already online. Stop the owning Screen operation before starting another Extend session; "
            "if "
            "the owner no longer exists, log out or restart the X server to remove them.");
    error.displayIDs = std::move(displayIDs);
    return error;
}

VirtualDisplayExperimentalError
VirtualDisplayExperimentalError::unknownDisplay(const platform::Uuid& id) {
    VirtualDisplayExperimentalError error(Case::unknownDisplay, "No owned virtual display exists for " +
                                                                       id.uppercaseString() + ".");
    error.id = id;
    return error;
}

VirtualDisplayExperimentalError
VirtualDisplayExperimentalError::screenCaptureDiscoveryFailed(std::string message) {
    VirtualDisplayExperimentalError error(Case::screenCaptureDiscoveryFailed,
                                             "Listing the X server's displays failed: " + message);
    error.message = std::move(message);
    return error;
}

VirtualDisplayExperimentalError VirtualDisplayExperimentalError::unsupportedPlatform() {
    return {Case::unsupportedPlatform,
            "The experimental virtual display provider is not available on this system."};
}

VirtualDisplayExperimentalError VirtualDisplayExperimentalError::featureDisabled() {
    return {Case::featureDisabled,
            "Set QUANDREL_MAC_VIRTUAL_DISPLAY_EXPERIMENTAL=1 to enable live virtual display creation."};
}

VirtualDisplayExperimentalError
VirtualDisplayExperimentalError::screenCaptureDiscoveryPermissionDenied() {
    return {Case::screenCaptureDiscoveryPermissionDenied,
            "The X server refused this program the list of its displays."};
}

VirtualDisplayExperimentalError VirtualDisplayExperimentalError::screenCaptureDiscoveryTimedOut() {
    return {Case::screenCaptureDiscoveryTimedOut,
            "Listing the X server's displays did not finish before the deadline."};
}

// ---- Feature gate and probe ----

VirtualDisplayRuntimeProbe
VirtualDisplayExperimentalProvider::probe(const std::map<std::string, std::string>& environment) {
    VirtualDisplayRuntimeProbe result;
    result.featureEnabled = VirtualDisplayExperimentalFeature::isEnabled(environment);
    std::string_view missing;
    const auto value = [&](const char* key) {
        const auto found = environment.find(key);
        return found == environment.end() ? std::string() : found->second;
    };
    if (value("XDG_SESSION_TYPE") == "wayland" || !value("WAYLAND_DISPLAY").empty()) {
        // XWayland's RandR monitors are not the desktop's: one added there is shown
        // nowhere. Only a desktop that adds a monitor itself can extend.
        if (!platform::desktopCanAddMonitor()) {
            result.missingRuntimeMembers.emplace_back("a display added by the Wayland desktop");
        }
        return result;
    }
    try {
        platform::RandrVersion version = virtualdisplay::openBackend()->version();
        if (version == platform::RandrVersion{}) {
            missing = "RANDR";
        } else if (!version.atLeast(1, 5)) {
            missing = "RANDR.SetMonitor";
        }
    } catch (const std::exception&) {
        missing = "X11";
    }
    if (!missing.empty()) {
        result.missingRuntimeMembers.emplace_back(missing);
    }
    std::sort(result.missingRuntimeMembers.begin(), result.missingRuntimeMembers.end());
    return result;
}

// ---- Provider ----

struct VirtualDisplayExperimentalProvider::OwnedDisplay {
    VirtualDisplayHandle handle;
    RuntimeDisplayOwner runtimeOwner;
    bool ownerReleased = false;

    OwnedDisplay(VirtualDisplayHandle handle, void* runtimeHandle)
        : handle(std::move(handle)), runtimeOwner(runtimeHandle) {}
};

VirtualDisplayExperimentalProvider::VirtualDisplayExperimentalProvider(
    std::map<std::string, std::string> environment)
    : environment_(std::move(environment)) {}

VirtualDisplayExperimentalProvider::~VirtualDisplayExperimentalProvider() {
    try {
        destroyAll(5);
    } catch (...) {
        // What stays is dropped with the provider; its owners hold no handle any more.
    }
}

std::vector<std::uint32_t> VirtualDisplayExperimentalProvider::onlineDisplayIDs() {
    if (virtualdisplay::desktopAddsDisplays()) {
        std::vector<std::uint32_t> ids;
        try {
            for (const auto& display : platform::listCaptureDisplays()) {
                ids.push_back(display.displayID);
            }
        } catch (const std::exception& error) {
            throw VirtualDisplayExperimentalError::creationFailed(error.what());
        }
        return ids;
    }
    try {
        std::vector<std::uint32_t> ids;
        for (const auto& monitor : virtualdisplay::openBackend()->monitors()) {
            ids.push_back(monitor.nameAtom);
        }
        return ids;
    } catch (const std::exception& error) {
        throw VirtualDisplayExperimentalError::creationFailed(error.what());
    }
}

std::vector<std::uint32_t> VirtualDisplayExperimentalProvider::onlineQuandrelDisplayIDs() {
    if (virtualdisplay::desktopAddsDisplays()) {
        std::vector<std::uint32_t> ids;
        for (const auto& display : platform::desktopVirtualMonitorDisplays()) {
            ids.push_back(display.displayID);
        }
        std::sort(ids.begin(), ids.end());
        return ids;
    }
    try {
        std::vector<std::uint32_t> ids;
        for (const auto& monitor : virtualdisplay::openBackend()->monitors()) {
            if (virtualdisplay::parseMark(monitor.name)) {
                ids.push_back(monitor.nameAtom);
            }
        }
        std::sort(ids.begin(), ids.end());
        return ids;
    } catch (const std::exception& error) {
        throw VirtualDisplayExperimentalError::creationFailed(error.what());
    }
}

std::vector<std::uint32_t> VirtualDisplayExperimentalProvider::removeStaleQuandrelDisplays(
    const std::function<void(const platform::RandrMonitor&)>& beforeRemoving) {
    std::lock_guard creation(creationLock());
    return removeStaleQuandrelDisplaysLocked(beforeRemoving);
}

// Marked monitors outlive a crashed owner on X11; without this sweep they would
// block Extend until the X server restarts. A monitor whose owner still runs (this
// or another instance) is never touched.
std::vector<std::uint32_t> VirtualDisplayExperimentalProvider::removeStaleQuandrelDisplaysLocked(
    const std::function<void(const platform::RandrMonitor&)>& beforeRemoving) {
    std::vector<std::uint32_t> removed;
    if (virtualdisplay::desktopAddsDisplays()) {
        return removed; // the desktop removes a monitor once its owner's bus connection goes
    }
    try {
        auto backend = virtualdisplay::openBackend();
        for (const auto& monitor : backend->monitors()) {
            auto mark = virtualdisplay::parseMark(monitor.name);
            if (!mark || virtualdisplay::isOwnerAlive(*mark)) {
                continue;
            }
            if (beforeRemoving) {
                try {
                    beforeRemoving(monitor);
                } catch (const std::exception& error) {
                    // The monitor goes all the same: left, it would block every Extend.
                    providerLog().error(std::string("VIRTUAL_DISPLAY_STALE_WINDOWS_FAILED error=") +
                                        error.what());
                }
            }
            std::optional<platform::RandrScreenSize> sizeBefore;
            if (mark->framebufferWidthBefore && mark->framebufferHeightBefore) {
                sizeBefore = platform::RandrScreenSize{*mark->framebufferWidthBefore,
                                                       *mark->framebufferHeightBefore, 0, 0};
            }
            virtualdisplay::removeMonitor(*backend, monitor.nameAtom, sizeBefore);
            removed.push_back(monitor.nameAtom);
            providerLog().notice("VIRTUAL_DISPLAY_STALE_REMOVED display=" + std::to_string(monitor.nameAtom) +
                                 " owner_pid=" + std::to_string(mark->processID));
        }
    } catch (const std::exception& error) {
        // The own-display check of a create reports an unreachable server.
        providerLog().error(std::string("VIRTUAL_DISPLAY_STALE_SWEEP_FAILED error=") + error.what());
    }
    return removed;
}

bool VirtualDisplayExperimentalProvider::isVisible(std::uint32_t displayID) {
    if (virtualdisplay::desktopAddsDisplays()) {
        try {
            return platform::findDesktopVirtualMonitor(displayID) != nullptr &&
                   platform::desktopListsVirtualMonitor(displayID);
        } catch (const std::exception&) {
            return false;
        }
    }
    try {
        auto backend = virtualdisplay::openBackend();
        platform::RandrScreenSize screen = backend->screenSize();
        for (const auto& monitor : backend->monitors()) {
            if (monitor.nameAtom == displayID) {
                return platform::isInsideFramebuffer(monitor, screen);
            }
        }
    } catch (const std::exception&) {
        // Not yet visible.
    }
    return false;
}

VirtualDisplayHandle
VirtualDisplayExperimentalProvider::create(const VirtualDisplayConfiguration& configuration,
                                              double appearanceTimeout) {
    using E = VirtualDisplayExperimentalError;
    validate(configuration);
    if (!isPositive(appearanceTimeout)) {
        throw E::invalidConfiguration("appearance timeout must be positive");
    }
    VirtualDisplayRuntimeProbe runtime = probe(environment_);
    if (!runtime.featureEnabled) {
        throw E::featureDisabled();
    }
    if (!runtime.runtimeSupported()) {
        throw E::runtimeUnavailable(runtime.missingRuntimeMembers);
    }

    std::lock_guard creation(creationLock());
    removeStaleQuandrelDisplaysLocked({});
    if (auto existing = onlineQuandrelDisplayIDs(); !existing.empty()) {
        throw E::existingQuandrelDisplays(std::move(existing));
    }
    std::lock_guard lifecycle(lifecycleLock_);
    platform::Uuid id = platform::Uuid::random();
    std::uint32_t displayID = 0;
    char errorBuffer[512] = {};
    void* runtimeHandle = QVMacVirtualDisplayCreate(
        configuration.name.c_str(), configuration.width, configuration.height, configuration.hiDPI,
        randomSerialNumber(), &displayID, configuration.refreshRate, configuration.physicalWidthMillimeters,
        configuration.physicalHeightMillimeters, errorBuffer, sizeof errorBuffer);
    if (runtimeHandle == nullptr) {
        std::string message(errorBuffer, strnlen(errorBuffer, sizeof errorBuffer));
        throw E::creationFailed(message.empty() ? "runtime bridge returned no display handle" : message);
    }
    auto entry = std::make_unique<OwnedDisplay>(
        VirtualDisplayHandle{id, displayID, configuration.name, configuration.width, configuration.height,
                                configuration.refreshRate},
        runtimeHandle);

    auto deadline = deadlineAfter(appearanceTimeout);
    bool visible = isVisible(displayID);
    while (!visible) {
        std::this_thread::sleep_for(pollPeriod);
        visible = isVisible(displayID);
        if (!visible && Clock::now() >= deadline) {
            break;
        }
    }
    if (!visible) {
        entry->runtimeOwner.releaseHandle();
        throw E::displayDidNotAppear(displayID);
    }
    VirtualDisplayHandle handle = entry->handle;
    ownedDisplays_.emplace(id.uppercaseString(), std::move(entry));
    return handle;
}

std::vector<VirtualDisplayHandle> VirtualDisplayExperimentalProvider::list() const {
    std::lock_guard lifecycle(lifecycleLock_);
    std::vector<VirtualDisplayHandle> handles;
    for (const auto& [key, entry] : ownedDisplays_) { // keys are the ids' upper-case text: sorted
        handles.push_back(entry->handle);
    }
    return handles;
}

void VirtualDisplayExperimentalProvider::release(OwnedDisplay& entry) {
    if (!entry.ownerReleased) {
        entry.ownerReleased = true;
        entry.runtimeOwner.releaseHandle();
    }
}

bool VirtualDisplayExperimentalProvider::waitUntilGone(std::uint32_t displayID, double timeout) {
    auto gone = [displayID] {
        if (virtualdisplay::desktopAddsDisplays()) {
            try {
                return !platform::desktopListsVirtualMonitor(displayID);
            } catch (const std::exception&) {
                return true; // a desktop that cannot be asked shows no display
            }
        }
        try {
            auto ids = onlineDisplayIDs();
            return std::find(ids.begin(), ids.end(), displayID) == ids.end();
        } catch (const VirtualDisplayExperimentalError&) {
            return true; // a list that cannot be read shows no display
        }
    };
    auto deadline = deadlineAfter(timeout);
    for (;;) {
        if (gone()) {
            return true;
        }
        std::this_thread::sleep_for(pollPeriod);
        if (Clock::now() >= deadline) {
            return gone();
        }
    }
}

void VirtualDisplayExperimentalProvider::destroy(const platform::Uuid& id, double disappearanceTimeout) {
    using E = VirtualDisplayExperimentalError;
    if (!isPositive(disappearanceTimeout)) {
        throw E::invalidConfiguration("disappearance timeout must be positive");
    }
    std::lock_guard lifecycle(lifecycleLock_);
    auto it = ownedDisplays_.find(id.uppercaseString());
    if (it == ownedDisplays_.end()) {
        throw E::unknownDisplay(id);
    }
    release(*it->second);
    std::uint32_t displayID = it->second->handle.displayID;
    if (!waitUntilGone(displayID, disappearanceTimeout)) {
        throw E::displayDidNotDisappear(displayID);
    }
    ownedDisplays_.erase(it);
}

void VirtualDisplayExperimentalProvider::destroyAll(double disappearanceTimeout) {
    using E = VirtualDisplayExperimentalError;
    if (!isPositive(disappearanceTimeout)) {
        throw E::invalidConfiguration("disappearance timeout must be positive");
    }
    std::lock_guard lifecycle(lifecycleLock_);
    std::vector<std::string> keys;
    for (auto& [key, entry] : ownedDisplays_) {
        keys.push_back(key);
        release(*entry); // every display is given up before any wait starts
    }
    std::optional<std::uint32_t> firstStaying;
    for (const auto& key : keys) {
        std::uint32_t displayID = ownedDisplays_.at(key)->handle.displayID;
        if (waitUntilGone(displayID, disappearanceTimeout)) {
            ownedDisplays_.erase(key);
        } else if (!firstStaying) {
            firstStaying = displayID;
        }
    }
    if (firstStaying) {
        throw E::displayDidNotDisappear(*firstStaying);
    }
}

bool VirtualDisplayExperimentalProvider::captureDisplaysContain(std::uint32_t displayID, double timeout) {
    using E = VirtualDisplayExperimentalError;
    // The lookup runs elsewhere so a stuck server cannot hold the caller past its timeout.
    struct ResultBox {
        std::mutex lock;
        std::optional<std::variant<bool, E>> result;
        platform::DispatchSemaphore done;
    };
    auto box = std::make_shared<ResultBox>();
    platform::dispatchGlobal(platform::QualityOfService::userInitiated, [box, displayID] {
        std::variant<bool, E> result = false;
        try {
            auto displays = platform::listCaptureDisplays();
            result = std::any_of(displays.begin(), displays.end(),
                                 [displayID](const auto& display) { return display.displayID == displayID; });
        } catch (const platform::CaptureError& error) {
            result = error.kind == platform::CaptureError::Case::permissionDenied
                         ? E::screenCaptureDiscoveryPermissionDenied()
                         : E::screenCaptureDiscoveryFailed(error.what());
        } catch (const std::exception& error) {
            result = E::screenCaptureDiscoveryFailed(error.what());
        }
        {
            std::lock_guard lock(box->lock);
            box->result = std::move(result);
        }
        box->done.signal();
    });
    if (!box->done.waitUntil(deadlineAfter(std::max(timeout, 0.0)))) {
        throw E::screenCaptureDiscoveryTimedOut();
    }
    std::lock_guard lock(box->lock);
    if (!box->result) {
        throw E::screenCaptureDiscoveryFailed("callback returned no result");
    }
    if (auto* error = std::get_if<E>(&*box->result)) {
        throw *error;
    }
    return std::get<bool>(*box->result);
}

} // namespace quandrel
