#pragma once

// Whether this machine can receive a peer's camera into the virtual camera, and
// where the pieces it depends on are found.

#include "BuildFacts.hpp"
#include "Platform/Json/Json.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quandrel {

// The running application as the camera extension checks see it: its folder (the
// extension folder sits beside the executable), its Info values and the
// application groups it was built for.
struct ApplicationBundle {
    std::filesystem::path location;
    platform::Json info = platform::Json::object();          // "QVAppGroupIdentifier", ...
    std::optional<std::vector<std::string>> applicationGroups; // absent: no entitlement

    // The folder of this executable, with "Info.json" beside it when present.
    static ApplicationBundle main();
};

// What the readiness checks ask of the system; each part replaceable in tests.
struct CameraReceiverEnvironment {
    ApplicationBundle bundle;
    // The container of an application group; nothing when there is none.
    std::function<std::optional<std::filesystem::path>(std::string_view groupIdentifier)> containerURL;
    // Whether the virtual camera's sink stream can be found.
    std::function<bool()> sinkStreamAvailable;
    // Activation is offered only to an application installed below this folder.
    std::filesystem::path applicationsRoot;
    // Whether the kernel's video loopback module (v4l2loopback) is loaded; absent: never.
    std::function<bool()> loopbackModuleLoaded;
    // Whether the running kernel has that module to load; absent: assumed it has.
    std::function<bool()> loopbackModuleAvailable;

    // The main bundle, $XDG_DATA_HOME/Quandrel/<group> containers, the real sink
    // lookup, $QUANDREL_APPLICATIONS_ROOT, else the installed copy's own prefix, else
    // the configured install prefix, /sys/module/v4l2loopback, and the running
    // kernel's module folder under `kernelModulesRoot`.
    static CameraReceiverEnvironment standard(const std::filesystem::path& kernelModulesRoot = "/lib/modules");
    // Whether <modulesRoot>/<kernelRelease> has a v4l2loopback module modprobe can load:
    // named in its modules.dep, or, where depmod has not written one, a module file
    // anywhere below it. False without that folder.
    static bool loopbackModuleAvailableFor(const std::filesystem::path& modulesRoot, std::string_view kernelRelease);
};

// The receiver counts as ready only when all five hold.
struct CameraReceiverReadiness {
    static constexpr std::string_view extensionBundleIdentifier = "com.vornik.quandrel.mac.camera-extension";
    static constexpr std::string_view installedDesktopEntryName = "com.vornik.quandrel.desktop";
    // The prefix of an installed copy, wherever it was installed (a --prefix, DESTDIR,
    // a moved tree): the application folder is <prefix>/lib/quandrel and the desktop
    // entry sits in <prefix>/share/applications. None for any other place (the build tree).
    static std::optional<std::filesystem::path> installedPrefix(const std::filesystem::path& location);
    static constexpr std::string_view extensionBundleName = "com.vornik.quandrel.mac.camera-extension.systemextension";
    static constexpr std::string_view appGroupIdentifier = "group.com.vornik.quandrel";
    static constexpr std::string_view activeExtensionBuildMarkerName = "camera-extension-active-build.txt";
    // The extension's folder beside the application's executable, and its
    // executable inside it: the names the build and the install lay out.
    static constexpr std::string_view embeddedExtensionFolderName = buildfacts::cameraExtensionFolder;
    static constexpr std::string_view embeddedExtensionExecutableName = buildfacts::cameraExtensionExecutable;

    bool extensionEmbedded = false; // the extension's executable is in the application folder
    bool systemExtensionApproved = false;
    bool appGroupAvailable = false;
    bool networkReceiverReady = false;
    bool sinkStreamReady = false;

    bool isReady() const {
        return extensionEmbedded && systemExtensionApproved && appGroupAvailable && networkReceiverReady &&
               sinkStreamReady;
    }

    bool operator==(const CameraReceiverReadiness&) const = default;

    // The extension folder of the application folder.
    static std::filesystem::path embeddedExtensionURL(const ApplicationBundle& bundle);
    static std::filesystem::path embeddedExtensionExecutableURL(const ApplicationBundle& bundle);
    static bool isEmbedded(const ApplicationBundle& bundle);
    static std::string resolvedAppGroupIdentifier(const ApplicationBundle& bundle);
    static std::optional<std::filesystem::path> activeExtensionBuildMarkerURL(
        const CameraReceiverEnvironment& environment);
    // The sink is looked up only when approved.
    static CameraReceiverReadiness current(const CameraReceiverEnvironment& environment,
                                                     bool systemExtensionApproved);
};

} // namespace quandrel
