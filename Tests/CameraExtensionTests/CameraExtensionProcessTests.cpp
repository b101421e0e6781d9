// The real camera process, started and replaced the way the application does it.

#include "CameraExtensionTestSupport.hpp"

#include "Platform/Dispatch/Dispatch.hpp"
#include "Platform/Files/Files.hpp"
#include "Platform/Video/PixelBuffer.hpp"
#include "Workspace/Camera/CameraExtensionManager.hpp"
#include "Workspace/Camera/CameraExtensionProcessSystem.hpp"
#include "Workspace/Camera/CameraSinkPublisher.hpp"
#include "Workspace/Camera/CameraVideoDecoder.hpp"
#include "TestSupport/TestSupport.hpp"

#include <csignal>
#include <fstream>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>

namespace quandrel {
namespace camera_extension_process_tests {
namespace {

using namespace std::chrono_literals;
using testing::OutputReader;
using testing::waitUntil;

// Gone, or ended and waiting for a parent that does not reap (pid 1 in some containers).
bool processEnded(pid_t pid) {
    if (::kill(pid, 0) != 0)
        return true;
    std::string stat;
    try {
        const auto bytes = platform::readFile("/proc/" + std::to_string(pid) + "/stat");
        stat.assign(bytes.begin(), bytes.end());
    } catch (const std::exception&) {
        return true;
    }
    const auto close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

std::string readText(const std::filesystem::path& path) {
    const auto bytes = platform::readFile(path);
    return std::string(bytes.begin(), bytes.end());
}

class CameraExtensionProcess : public ::testing::Test {
protected:
    quandrel::testing::TemporaryFolder temporary;
    quandrel::testing::ScopedEnvironment environment;
    std::filesystem::path runtime = temporary.path() / "runtime";
    std::filesystem::path folder;
    std::filesystem::path applications = temporary.path() / "Applications";

    void SetUp() override {
        temporary.pointUserFoldersHere();
        std::filesystem::create_directories(runtime);
        std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
        environment.set("XDG_RUNTIME_DIR", runtime.c_str());
        folder = platform::virtualCameraSocketFolder();
    }

    void TearDown() override {
        // Every process a test started ends here, by its id.
        EXPECT_TRUE(testing::endCameraExtension(folder));
    }

    // An application bundle with the extension of this build embedded.
    std::filesystem::path bundle(const std::string& build) {
        const auto location = applications / ("Quandrel-" + build);
        const auto extension = location / std::string(CameraReceiverReadiness::embeddedExtensionFolderName);
        std::filesystem::create_directories(extension);
        std::filesystem::copy_file(QUANDREL_CAMERA_EXTENSION_EXECUTABLE,
                                   extension / std::string(CameraReceiverReadiness::embeddedExtensionExecutableName));
        const std::string info = R"({"CFBundleVersion":")" + build +
                                 R"(","application-groups":["AB12CD34EF.group.com.vornik.quandrel"]})";
        platform::writeFileAtomically(extension / "Info.json", Bytes(info.begin(), info.end()));
        return location;
    }

    static std::filesystem::path executableIn(const std::filesystem::path& location) {
        ApplicationBundle bundle;
        bundle.location = location;
        return CameraReceiverReadiness::embeddedExtensionExecutableURL(bundle);
    }

    CameraReceiverEnvironment environmentFor(const std::filesystem::path& location) {
        CameraReceiverEnvironment e;
        e.bundle.location = location;
        e.bundle.applicationGroups = std::vector<std::string>{"AB12CD34EF.group.com.vornik.quandrel"};
        e.containerURL = [](std::string_view group) -> std::optional<std::filesystem::path> {
            return *platform::userDataDirectory() / "Quandrel" / std::string(group);
        };
        e.sinkStreamAvailable = [f = folder] { return CameraSinkPublisher::isAvailable(f); };
        e.applicationsRoot = applications;
        return e;
    }

    std::optional<platform::VirtualCameraProcessProperties> running() const {
        auto connection = platform::VirtualCameraConnection::connect(folder / "sink.sock");
        if (!connection)
            return std::nullopt;
        return connection->properties();
    }

    struct SnapshotLog {
        std::mutex mutex;
        std::vector<CameraExtensionSnapshot> snapshots;
        std::optional<CameraExtensionSnapshot> last() {
            std::lock_guard guard(mutex);
            if (snapshots.empty())
                return std::nullopt;
            return snapshots.back();
        }
        bool saw(CameraExtensionPhase phase) {
            std::lock_guard guard(mutex);
            for (const auto& s : snapshots) {
                if (s.phase == phase)
                    return true;
            }
            return false;
        }
    };

    // `remembersEnabling`: given the marker the application passes, as main() does.
    std::shared_ptr<CameraExtensionManager> manager(const std::filesystem::path& location,
                                                              SnapshotLog& log, bool remembersEnabling = false) {
        auto system = std::make_shared<CameraExtensionProcessSystem>(
            CameraReceiverReadiness::embeddedExtensionURL(environmentFor(location).bundle), folder,
            remembersEnabling
                ? CameraReceiverReadiness::activeExtensionBuildMarkerURL(environmentFor(location))
                : std::nullopt);
        auto m = CameraExtensionManager::make(environmentFor(location), system);
        m->setSnapshotHandler([&log](const CameraExtensionSnapshot& s) {
            std::lock_guard guard(log.mutex);
            log.snapshots.push_back(s);
        });
        return m;
    }
};

CameraDecodedFrame uniformFrame(std::uint8_t luma, std::uint64_t sequence) {
    CameraDecodedFrame frame;
    frame.pixelBuffer =
        platform::PixelBuffer::make(platform::PixelFormat::nv12, 1280, 720, platform::PixelStorage::memfd);
    for (int row = 0; row < 720; ++row) {
        std::memset(frame.pixelBuffer.plane(0) + std::size_t(row) * std::size_t(frame.pixelBuffer.stride(0)),
                    luma, 1280);
    }
    for (int row = 0; row < 360; ++row) {
        std::memset(frame.pixelBuffer.plane(1) + std::size_t(row) * std::size_t(frame.pixelBuffer.stride(1)),
                    0x80, 1280);
    }
    frame.sequence = sequence;
    frame.width = 1280;
    frame.height = 720;
    return frame;
}

TEST_F(CameraExtensionProcess, TheManagerStartsItAndPublishedFramesReachAnOutputReader) {
    const auto app = bundle("42");
    SnapshotLog log;
    auto camera = manager(app, log);
    camera->activate();
    ASSERT_TRUE(waitUntil(
        [&] { return log.last() && log.last()->phase == CameraExtensionPhase::enabled; }, 20s))
        << (log.last() ? log.last()->message : "no snapshot");
    EXPECT_TRUE(log.last()->readiness.isReady()) << log.last()->message;
    const auto properties = running();
    ASSERT_TRUE(properties);
    EXPECT_EQ(properties->bundleVersion, "42");
    EXPECT_NE(properties->processID, ::getpid());
    const auto data = *platform::userDataDirectory() / "Quandrel";
    EXPECT_EQ(readText(data / "group.com.vornik.quandrel" / "camera-extension-active-build.txt"), "42");
    EXPECT_EQ(readText(data / "AB12CD34EF.group.com.vornik.quandrel" / "camera-extension-active-build.txt"),
              "42");

    OutputReader reader(folder / "video.sock");
    ASSERT_TRUE(reader.connected());
    ASSERT_TRUE(waitUntil([&] { return reader.last().has_value(); }));
    EXPECT_EQ(reader.last()->luma, 0x20);

    CameraSinkPublisher publisher(folder);
    publisher.begin("operation", "stream");
    std::uint64_t sequence = 0;
    // Pictures go out until the reader sees them; the queue is 3 deep, so some are dropped.
    ASSERT_TRUE(waitUntil([&] {
        publisher.publish(uniformFrame(0xB4, ++sequence), "operation", "stream");
        std::this_thread::sleep_for(10ms);
        return reader.last() && reader.last()->luma == 0xB4;
    }));
    publisher.end(std::nullopt, std::nullopt);
    EXPECT_TRUE(waitUntil([&] { return reader.last() && reader.last()->luma == 0x20; }))
        << "the publisher's stop empties the sink";
}

TEST_F(CameraExtensionProcess, ARunningOlderBuildIsAskedToEndAndTheEmbeddedOneStarted) {
    const auto old = bundle("41");
    ASSERT_EQ(
        CameraExtensionProcessSystem::spawnDetached(
            executableIn(old)),
        0);
    ASSERT_TRUE(waitUntil([&] { return running().has_value(); }));
    const auto before = *running();
    EXPECT_EQ(before.bundleVersion, "41");

    SnapshotLog log;
    auto camera = manager(bundle("42"), log);
    camera->refresh();
    ASSERT_TRUE(waitUntil(
        [&] { return log.last() && log.last()->phase == CameraExtensionPhase::enabled; }, 20s))
        << (log.last() ? log.last()->message : "no snapshot");
    EXPECT_TRUE(log.saw(CameraExtensionPhase::needsActivation));
    const auto after = running();
    ASSERT_TRUE(after);
    EXPECT_EQ(after->bundleVersion, "42");
    EXPECT_NE(after->processID, before.processID);
    EXPECT_TRUE(processEnded(before.processID)) << "the old build has ended";
    EXPECT_EQ(readText(*platform::userDataDirectory() / "Quandrel" / "group.com.vornik.quandrel" /
                       "camera-extension-active-build.txt"),
              "42");
}

TEST_F(CameraExtensionProcess, ASpawnThatFailsReportsTheRequestFailedWithTheErrorText) {
    const auto app = bundle("42");
    // Present and executable, but no program the system can run.
    std::filesystem::remove(executableIn(app));
    std::ofstream(executableIn(app)) << "";
    std::filesystem::permissions(executableIn(app), std::filesystem::perms::owner_all);
    SnapshotLog log;
    auto camera = manager(app, log);
    camera->activate();
    ASSERT_TRUE(waitUntil([&] { return log.saw(CameraExtensionPhase::failed); }, 10s));
    EXPECT_EQ(log.last()->message,
              std::string("Zorvalis Camera could not be enabled: ") + std::strerror(ENOEXEC));
}

// The end of a run ends its process; the next run's first check starts it again, once.
TEST_F(CameraExtensionProcess, ACameraEnabledBeforeIsStartedAgainByTheNextRunsFirstCheck) {
    const auto app = bundle("42");
    std::optional<platform::VirtualCameraProcessProperties> first;
    {
        SnapshotLog log;
        auto camera = manager(app, log, true);
        camera->refresh();
        ASSERT_TRUE(waitUntil([&] {
            return log.last() && log.last()->phase == CameraExtensionPhase::needsActivation;
        }, 20s)) << "never enabled: nothing is started";
        EXPECT_FALSE(running());
        camera->activate();
        ASSERT_TRUE(waitUntil(
            [&] { return log.last() && log.last()->phase == CameraExtensionPhase::enabled; }, 20s));
        first = running();
        ASSERT_TRUE(first);
        EXPECT_TRUE(first->supervised);
    }
    ASSERT_TRUE(waitUntil([&] { return processEnded(first->processID); }, 30s))
        << "the process outlived the run that started it";
    EXPECT_TRUE(waitUntil([&] { return testing::cameraExtensionLockFree(folder); }, 30s));

    SnapshotLog log;
    auto camera = manager(app, log, true);
    camera->refresh();
    ASSERT_TRUE(waitUntil(
        [&] { return log.last() && log.last()->phase == CameraExtensionPhase::enabled; }, 30s))
        << (log.last() ? log.last()->message : "no snapshot");
    const auto again = running();
    ASSERT_TRUE(again);
    EXPECT_NE(again->processID, first->processID);

    // Ended once more in the same run, it stays ended: the user enables it again.
    ASSERT_TRUE(testing::endCameraExtension(folder));
    camera->refresh();
    ASSERT_TRUE(waitUntil([&] {
        return log.last() && log.last()->phase == CameraExtensionPhase::needsActivation;
    }, 20s));
    EXPECT_FALSE(running());
}

// Whatever ends the application (a crash, SIGKILL) closes the lifeline's write end:
// the process sees its end, says it is unsupervised no more, and frees its lock.
TEST_F(CameraExtensionProcess, AProcessGivenALifelineEndsWhenItsWriteEndCloses) {
    const auto app = bundle("42");
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    ASSERT_EQ(CameraExtensionProcessSystem::spawnDetached(executableIn(app), ends[0]), 0);
    ::close(ends[0]);
    ASSERT_TRUE(waitUntil([&] { return running().has_value(); }, 30s));
    const auto properties = *running();
    EXPECT_TRUE(properties.supervised);
    const auto cmdline = readText("/proc/" + std::to_string(properties.processID) + "/cmdline");
    EXPECT_NE(cmdline.find("--lifeline-descriptor=3"), std::string::npos) << cmdline;
    // Its descriptor 3 is the pipe we hold; it holds no other descriptor of ours.
    std::error_code error;
    const auto fd3 =
        std::filesystem::read_symlink("/proc/" + std::to_string(properties.processID) + "/fd/3", error);
    EXPECT_EQ(fd3.string().rfind("pipe:", 0), 0u) << fd3;
    ::close(ends[1]);
    EXPECT_TRUE(waitUntil([&] { return processEnded(properties.processID); }, 30s));
    EXPECT_TRUE(waitUntil([&] { return testing::cameraExtensionLockFree(folder); }, 30s));

    const auto bad = quandrel::testing::runCommand("'" + executableIn(app).string() +
                                                   "' --lifeline-descriptor=7 7</dev/null 2>&1; echo \"exit=$?\"");
    EXPECT_NE(bad.find("names no open pipe"), std::string::npos) << bad;
    EXPECT_EQ(bad.find("exit=0"), std::string::npos) << bad;
}

// One that nothing ends (an older build's, started without a lifeline) is replaced by
// the first check of a run that enabled the camera before; the run's own one ends with it.
TEST_F(CameraExtensionProcess, AStaleProcessIsReplacedByTheNextRunsFirstCheck) {
    const auto app = bundle("42");
    ASSERT_EQ(CameraExtensionProcessSystem::spawnDetached(executableIn(app)), 0);
    ASSERT_TRUE(waitUntil([&] { return running().has_value(); }, 30s));
    const auto stale = *running();
    EXPECT_FALSE(stale.supervised);
    std::optional<platform::VirtualCameraProcessProperties> own;
    {
        SnapshotLog log;
        auto camera = manager(app, log, true);
        camera->refresh();
        ASSERT_TRUE(waitUntil(
            [&] { return log.last() && log.last()->phase == CameraExtensionPhase::enabled; }, 30s))
            << (log.last() ? log.last()->message : "no snapshot");
        EXPECT_TRUE(processEnded(stale.processID)) << "the stale process was asked to end";
        own = running();
        ASSERT_TRUE(own);
        EXPECT_NE(own->processID, stale.processID);
        EXPECT_TRUE(own->supervised);
    }
    EXPECT_TRUE(waitUntil([&] { return processEnded(own->processID); }, 30s));
}

TEST_F(CameraExtensionProcess, ADeviceThatCannotBeAddedStopsWithItsErrorAfterTheMarkerIsWritten) {
    const auto app = bundle("43");
    std::filesystem::create_directories(folder / "sink.sock" / "in-the-way");
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
    const auto output = quandrel::testing::runCommand(
        "'" + executableIn(app).string() + "' 2>&1; echo \"exit=$?\"");
    EXPECT_NE(output.find("Unable to add Zorvalis camera device: "), std::string::npos) << output;
    EXPECT_EQ(output.find("exit=0"), std::string::npos) << output;
    EXPECT_EQ(readText(*platform::userDataDirectory() / "Quandrel" / "group.com.vornik.quandrel" /
                       "camera-extension-active-build.txt"),
              "43");
}

TEST_F(CameraExtensionProcess, AnUnusableSocketFolderStopsTheStartAfterTheMarkerIsWritten) {
    const auto app = bundle("44");
    std::filesystem::create_directories(folder.parent_path());
    platform::writeFileAtomically(folder, Bytes{'x'}); // a file where the private folder belongs
    const auto output =
        quandrel::testing::runCommand("'" + executableIn(app).string() + "' 2>&1; echo \"exit=$?\"");
    EXPECT_NE(output.find("is not a private folder"), std::string::npos) << output;
    EXPECT_EQ(output.find("exit=0"), std::string::npos) << output;
    EXPECT_EQ(readText(*platform::userDataDirectory() / "Quandrel" / "group.com.vornik.quandrel" /
                       "camera-extension-active-build.txt"),
              "44");
    std::filesystem::remove(folder); // the fixture's teardown looks into the folder
}

} // namespace
} // namespace camera_extension_process_tests
} // namespace quandrel
