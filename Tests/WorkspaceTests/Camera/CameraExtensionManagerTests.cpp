#include "Workspace/Camera/CameraExtensionManager.hpp"

#include "Platform/Files/Files.hpp"
#include "Workspace/Discovery/Discovery.hpp"
#include "TestSupport/TestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <mutex>
#include <sys/utsname.h>

namespace quandrel {
namespace camera_extension_manager_tests {
namespace {

using Phase = CameraExtensionPhase;
using Readiness = CameraReceiverReadiness;

struct FakeSystem : CameraExtensionSystem {
    std::mutex mutex;
    std::vector<std::string> requests; // "activation" / "properties"
    void submitActivationRequest(std::string_view, std::shared_ptr<platform::DispatchQueue>,
                                 std::weak_ptr<CameraExtensionRequestDelegate>) override {
        std::lock_guard guard(mutex);
        requests.push_back("activation");
    }
    void submitPropertiesRequest(std::string_view, std::shared_ptr<platform::DispatchQueue>,
                                 std::weak_ptr<CameraExtensionRequestDelegate>) override {
        std::lock_guard guard(mutex);
        requests.push_back("properties");
    }
    std::vector<std::string> taken() {
        std::lock_guard guard(mutex);
        return std::exchange(requests, {});
    }
};

struct FakeScheduler : RepeatingScheduler {
    std::mutex mutex;
    std::vector<double> intervals;
    std::function<void()> tick;
    bool cancelled = false;
    std::function<void()> scheduleRepeating(std::shared_ptr<platform::DispatchQueue>, double interval,
                                            std::function<void()> job) override {
        std::lock_guard guard(mutex);
        intervals.push_back(interval);
        tick = std::move(job);
        cancelled = false;
        return [this] {
            std::lock_guard guard(mutex);
            cancelled = true;
        };
    }
    void fire() {
        std::function<void()> job;
        {
            std::lock_guard guard(mutex);
            if (!cancelled) job = tick;
        }
        if (job) job();
    }
};

struct Manager : ::testing::Test {
    testing::TemporaryFolder folder;
    std::filesystem::path apps = folder.path() / "apps";
    std::filesystem::path container = folder.path() / "group";
    std::shared_ptr<std::atomic<bool>> sinkFound = std::make_shared<std::atomic<bool>>(true);
    std::shared_ptr<std::atomic<bool>> hasGroup = std::make_shared<std::atomic<bool>>(true);
    std::shared_ptr<std::atomic<bool>> moduleLoaded = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> moduleAvailable = std::make_shared<std::atomic<bool>>(true);
    std::shared_ptr<FakeSystem> system = std::make_shared<FakeSystem>();
    std::shared_ptr<FakeScheduler> scheduler = std::make_shared<FakeScheduler>();
    std::mutex mutex;
    std::vector<CameraExtensionSnapshot> published;

    CameraReceiverEnvironment environment(const std::filesystem::path& location, bool embedded = true) {
        CameraReceiverEnvironment e;
        e.bundle.location = location;
        if (embedded) {
            const auto extension = location / std::string(Readiness::embeddedExtensionFolderName);
            std::filesystem::create_directories(extension);
            std::ofstream(extension / "Info.json") << R"({"CFBundleVersion": "42"})";
            const auto executable = extension / std::string(Readiness::embeddedExtensionExecutableName);
            std::ofstream(executable) << "#!/bin/sh\n";
            std::filesystem::permissions(executable, std::filesystem::perms::owner_all);
        }
        std::filesystem::create_directories(container);
        e.containerURL = [group = hasGroup, c = container](std::string_view) -> std::optional<std::filesystem::path> {
            if (!group->load()) return std::nullopt;
            return c;
        };
        e.sinkStreamAvailable = [sink = sinkFound] { return sink->load(); };
        e.applicationsRoot = apps;
        e.loopbackModuleLoaded = [loaded = moduleLoaded] { return loaded->load(); };
        e.loopbackModuleAvailable = [available = moduleAvailable] { return available->load(); };
        return e;
    }

    std::shared_ptr<CameraExtensionManager> make(CameraReceiverEnvironment e) {
        auto manager = CameraExtensionManager::make(std::move(e), system, scheduler);
        manager->setSnapshotHandler([this](const CameraExtensionSnapshot& s) {
            std::lock_guard guard(mutex);
            published.push_back(s);
        });
        return manager;
    }
    CameraExtensionSnapshot last() {
        std::lock_guard guard(mutex);
        return published.back();
    }
    std::vector<Phase> phases() {
        std::lock_guard guard(mutex);
        std::vector<Phase> out;
        for (const auto& s : published) out.push_back(s.phase);
        return out;
    }
};

CameraExtensionProperties installed(std::string build, bool enabled, bool awaiting = false,
                                              std::string device = {}) {
    return {std::string(Readiness::extensionBundleIdentifier), std::move(build), enabled, awaiting,
            std::move(device)};
}

TEST_F(Manager, AnExtensionFolderWithoutItsExecutableIsNotEmbedded) {
    const auto location = apps / "Quandrel";
    auto e = environment(location);
    std::filesystem::remove(location / std::string(Readiness::embeddedExtensionFolderName) /
                            std::string(Readiness::embeddedExtensionExecutableName));
    auto manager = make(e);
    manager->refresh();
    EXPECT_EQ(last().phase, Phase::notEmbedded);
    EXPECT_FALSE(last().readiness.extensionEmbedded);
    // A folder where the executable should be is no executable either.
    std::filesystem::create_directories(location / std::string(Readiness::embeddedExtensionFolderName) /
                                        std::string(Readiness::embeddedExtensionExecutableName));
    manager->refresh();
    EXPECT_EQ(last().phase, Phase::notEmbedded);
    EXPECT_TRUE(system->taken().empty());
}

TEST_F(Manager, TheLoopbackDeviceIsToldApartFromReadiness) {
    using Device = CameraOutputDevice;
    auto manager = make(environment(apps / "Quandrel"));
    struct Case {
        CameraExtensionProperties properties;
        bool loaded;
        Device device;
        std::string path;
        bool available = true;
    };
    const std::vector<Case> cases = {
        {installed("42", true, false, "/dev/video7"), false, Device::open, "/dev/video7"},
        {installed("42", true), false, Device::moduleMissing, ""},
        {installed("42", true), true, Device::notFound, ""},
        // Not loaded, and the running kernel has none to load.
        {installed("42", true), false, Device::moduleUnavailable, "", false},
        {installed("42", true), true, Device::notFound, "", false},
        // Not approved (another build, not enabled): nothing is said of the device.
        {installed("41", true, false, "/dev/video7"), true, Device::unknown, ""},
        {installed("42", false), true, Device::unknown, ""},
    };
    for (const auto& c : cases) {
        moduleLoaded->store(c.loaded);
        moduleAvailable->store(c.available);
        manager->foundProperties({c.properties});
        EXPECT_EQ(last().outputDevice, c.device) << c.properties.outputDevice << " loaded " << c.loaded;
        EXPECT_EQ(last().outputDevicePath, c.path);
        if (c.device != Device::unknown) {
            EXPECT_TRUE(last().readiness.isReady()) << "the receiver needs no loopback device";
        }
    }
}

// The running kernel's module folder under an injected root: modules.dep names the
// module (any compression), else a module file below the folder, else there is none.
TEST(CameraLoopbackModule, IsAvailableOnlyWhereTheRunningKernelHasOneToLoad) {
    testing::TemporaryFolder temporary;
    const auto root = temporary.path() / "modules";
    const auto write = [](const std::filesystem::path& path, const std::string& text) {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path) << text;
    };
    const std::string videodev = "kernel/drivers/media/v4l2-core/videodev.ko.xz:\n";
    write(root / "6.1.0-listed/modules.dep", videodev + "updates/dkms/v4l2loopback.ko.xz: " + videodev);
    write(root / "6.1.0-plain/modules.dep", "extra/v4l2loopback.ko:\n");
    write(root / "6.1.0-other/modules.dep", videodev + "kernel/misc/not-v4l2loopback.ko:\nkernel/v4l2loopback.kox:\n");
    write(root / "6.1.0-nodep/updates/dkms/v4l2loopback.ko.zst", "");
    write(root / "6.1.0-nodep-none/kernel/videodev.ko", "");
    // The module file alone does not count where modules.dep leaves it out: modprobe would not find it.
    write(root / "6.1.0-unlisted/modules.dep", videodev);
    write(root / "6.1.0-unlisted/extra/v4l2loopback.ko", "");
    const struct {
        std::string release;
        bool available;
    } cases[] = {
        {"6.1.0-listed", true},     {"6.1.0-plain", true},  {"6.1.0-other", false},
        {"6.1.0-nodep", true},      {"6.1.0-nodep-none", false}, {"6.1.0-unlisted", false},
        {"6.1.0-missing", false},   {"", false},            {"..", false},
        {"6.1.0-listed/../6.1.0-plain", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CameraReceiverEnvironment::loopbackModuleAvailableFor(root, c.release), c.available)
            << c.release;
    }
    EXPECT_FALSE(CameraReceiverEnvironment::loopbackModuleAvailableFor(temporary.path() / "none",
                                                                                 "6.1.0-listed"));
    // The standard environment asks the running kernel's folder under the root it is given.
    utsname kernel{};
    ASSERT_EQ(::uname(&kernel), 0);
    write(root / kernel.release / "modules.dep", "extra/v4l2loopback.ko:\n");
    EXPECT_TRUE(CameraReceiverEnvironment::standard(root).loopbackModuleAvailable());
    EXPECT_FALSE(CameraReceiverEnvironment::standard(temporary.path() / "none").loopbackModuleAvailable());
}

TEST_F(Manager, NotEmbeddedOrOutsideTheApplicationsRootSubmitsNothing) {
    auto bare = make(environment(apps / "Bare", false));
    EXPECT_EQ(last().phase, Phase::checking) << "the handler is called at once";
    EXPECT_EQ(last().message, "Checking the Zorvalis Camera system extension.");
    bare->refresh();
    bare->activate();
    EXPECT_EQ(last().phase, Phase::notEmbedded);
    EXPECT_EQ(last().message, "This build does not contain the Zorvalis Camera system extension.");
    EXPECT_TRUE(system->taken().empty());

    auto elsewhere = make(environment(folder.path() / "home" / "apps" / "Quandrel"));
    elsewhere->activate();
    EXPECT_EQ(last().phase, Phase::mustMoveToApplications);
    EXPECT_EQ(last().message, "Install Zorvalis (cmake --install) before enabling Zorvalis Camera.");
    EXPECT_TRUE(system->taken().empty());

    // "<root>/../elsewhere" is outside once standardised.
    auto sneaky = make(environment(apps / ".." / "elsewhere"));
    sneaky->activate();
    EXPECT_EQ(last().phase, Phase::mustMoveToApplications);

    auto inside = make(environment(apps / "Quandrel"));
    inside->activate();
    EXPECT_EQ(last().message, "Requesting Zorvalis Camera activation.");
    EXPECT_EQ(system->taken(), std::vector<std::string>{"activation"});
}

// An installed copy is recognised by its own layout wherever it was installed; a
// build tree, or a folder shaped like one without the desktop entry, is not.
TEST_F(Manager, AnInstalledCopyEnablesFromAnyPrefixAndTheBuildTreeIsRefused) {
    const auto install = [&](const std::filesystem::path& prefix) {
        std::filesystem::create_directories(prefix / "share" / "applications");
        std::ofstream(prefix / "share" / "applications" / std::string(Readiness::installedDesktopEntryName))
            << "[Desktop Entry]\n";
        return prefix / "lib" / "quandrel";
    };
    for (const auto& prefix : {folder.path() / "home" / ".local", folder.path() / "staging root" / "usr"}) {
        SCOPED_TRACE(prefix.string());
        const auto location = install(prefix);
        ASSERT_EQ(Readiness::installedPrefix(location), prefix);
        ASSERT_EQ(Readiness::installedPrefix(location / ""), prefix);
        auto e = environment(location);
        e.applicationsRoot = *Readiness::installedPrefix(location);
        auto manager = make(std::move(e));
        const auto before = system->taken().size();
        manager->activate();
        EXPECT_EQ(last().message, "Requesting Zorvalis Camera activation.");
        EXPECT_EQ(system->taken().size(), before + 1);
    }
    // The build tree's application folder, and lib/quandrel with no desktop entry beside it.
    EXPECT_EQ(Readiness::installedPrefix(folder.path() / "build" / "ci" / "Sources" / "QuandrelMacApp"),
              std::nullopt);
    std::filesystem::create_directories(folder.path() / "bare" / "lib" / "quandrel");
    EXPECT_EQ(Readiness::installedPrefix(folder.path() / "bare" / "lib" / "quandrel"), std::nullopt);
}

TEST_F(Manager, ABuildMismatchAsksForOneReplacementAcrossEvaluations) {
    auto manager = make(environment(apps / "Quandrel"));
    manager->foundProperties({installed("41", true)});
    EXPECT_EQ(last().phase, Phase::needsActivation);
    EXPECT_EQ(last().message, "Update Zorvalis Camera from build 41 to 42 before receiving a mobile camera stream.");
    EXPECT_FALSE(last().readiness.isReady());
    manager->foundProperties({installed("41", true)});
    manager->requestFinished(0);
    manager->foundProperties({installed("41", true)});
    auto requests = system->taken();
    EXPECT_EQ(std::count(requests.begin(), requests.end(), "activation"), 1);
    EXPECT_TRUE(manager->shouldReplaceExtension());
}

TEST_F(Manager, EvaluatesTheEnabledEntryTheMarkerAndTheGroup) {
    auto manager = make(environment(apps / "Quandrel"));
    manager->foundProperties({installed("42", false, true), installed("42", true)});
    EXPECT_EQ(last().phase, Phase::enabled);
    EXPECT_EQ(last().message, "Zorvalis Camera is enabled and ready to receive an allowed mobile camera stream.");
    EXPECT_TRUE(last().readiness.isReady());

    // No entry: the sink and the marker the extension wrote speak for it.
    std::ofstream(container / "camera-extension-active-build.txt") << "42\n";
    manager->foundProperties({{"other.extension", "1", true, false}});
    EXPECT_EQ(last().phase, Phase::enabled);
    EXPECT_TRUE(last().readiness.isReady());
    sinkFound->store(false);
    manager->foundProperties({});
    EXPECT_EQ(last().phase, Phase::needsActivation);
    EXPECT_EQ(last().message, "Enable Zorvalis Camera before this computer advertises virtual-camera receive support.");

    sinkFound->store(true);
    hasGroup->store(false);
    manager->foundProperties({installed("42", true)});
    EXPECT_EQ(last().phase, Phase::enabled);
    EXPECT_EQ(last().message, "Zorvalis Camera is enabled, but this App build does not have the required signed App "
                              "Group entitlement.");
    EXPECT_FALSE(last().readiness.isReady());
    EXPECT_TRUE(system->taken().empty());
}

TEST_F(Manager, PollsEveryThreeSecondsWhileApprovalIsPending) {
    auto manager = make(environment(apps / "Quandrel"));
    manager->activate();
    manager->requestNeedsUserApproval();
    EXPECT_EQ(last().phase, Phase::awaitingApproval);
    for (int i = 0; i < 3; ++i) {
        scheduler->fire();
        EXPECT_EQ(last().phase, Phase::checking);
        manager->foundProperties({installed("42", false, true)});
        EXPECT_EQ(last().phase, Phase::awaitingApproval);
    }
    EXPECT_EQ(scheduler->intervals, std::vector<double>{3.0}) << "one timer, never a second";
    manager->requestFailed("refused");
    EXPECT_EQ(last().message, "Zorvalis Camera could not be enabled: refused");
    manager->foundProperties({installed("42", true)});
    EXPECT_TRUE(scheduler->cancelled);
}

TEST(CameraReceiverReadiness, ResolvesTheApplicationGroup) {
    ApplicationBundle bundle;
    bundle.info = platform::Json{{"QVAppGroupIdentifier", ""}};
    EXPECT_EQ(Readiness::resolvedAppGroupIdentifier(bundle), "group.com.vornik.quandrel");
    bundle.applicationGroups = std::vector<std::string>{"AB12CD34EF.group.com.vornik.quandrel"};
    EXPECT_EQ(Readiness::resolvedAppGroupIdentifier(bundle), "AB12CD34EF.group.com.vornik.quandrel");
    bundle.applicationGroups = std::vector<std::string>{"ABgroup.com.vornik.quandrel"};
    EXPECT_EQ(Readiness::resolvedAppGroupIdentifier(bundle), "group.com.vornik.quandrel");
    bundle.info = platform::Json{{"QVAppGroupIdentifier", "group.other"}};
    EXPECT_EQ(Readiness::resolvedAppGroupIdentifier(bundle), "group.other");
}

TEST(CameraReceiverReadiness, OnlyAllFiveFlagsAdvertiseTheVirtualCamera) {
    for (int mask = 0; mask < 32; ++mask) {
        const Readiness r{(mask & 1) != 0, (mask & 2) != 0, (mask & 4) != 0, (mask & 8) != 0, (mask & 16) != 0};
        EXPECT_EQ(r.isReady(), mask == 31);
        const auto words = DiscoveryContract::hostCapabilities(r, false);
        EXPECT_EQ(std::count(words.begin(), words.end(), "camera.virtual.receive"), mask == 31 ? 1 : 0) << mask;
    }
}

} // namespace
} // namespace camera_extension_manager_tests
} // namespace quandrel
