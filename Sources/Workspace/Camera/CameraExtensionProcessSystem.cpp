#include "Workspace/Camera/CameraExtensionProcessSystem.hpp"

#include "Platform/Dispatch/Dispatch.hpp"
#include "Platform/Files/Files.hpp"
#include "Platform/Json/Json.hpp"
#include "Platform/VirtualCamera/VirtualCamera.hpp"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace quandrel {

namespace {

using namespace std::chrono_literals;

// The process's properties, or nothing when no camera process answers.
std::optional<platform::VirtualCameraProcessProperties>
runningProperties(const std::filesystem::path& folder) {
    const auto socket = folder / std::string(platform::virtualCameraSinkSocketName);
    for (const auto& candidate : platform::virtualCameraSockets(folder)) {
        if (candidate != socket)
            continue;
        auto connection = platform::VirtualCameraConnection::connect(candidate);
        if (!connection)
            return std::nullopt;
        return connection->properties();
    }
    return std::nullopt;
}

// True once no process holds the instance lock (or there is no lock file).
bool instanceLockFree(const std::filesystem::path& folder) {
    const auto path = folder / std::string(platform::virtualCameraLockName);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return errno == ENOENT;
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
}

template <class Condition> bool waitFor(Condition condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// Asks the camera process serving `folder` to end (never killed by name: the process
// we find is the one we ask) and waits for its instance lock to be free.
bool askToEnd(const std::filesystem::path& folder, std::chrono::milliseconds timeout) {
    if (auto connection =
            platform::VirtualCameraConnection::connect(folder / std::string(platform::virtualCameraSinkSocketName))) {
        connection->shutdown();
    }
    return waitFor([&] { return instanceLockFree(folder); }, timeout);
}

std::optional<std::string> embeddedVersion(const std::filesystem::path& extension) {
    try {
        const Bytes bytes = platform::readFile(extension / "Info.json");
        const auto info = platform::parseJsonObject(
            std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        const auto it = info.find("CFBundleVersion");
        if (it != info.end() && it->is_string())
            return it->get<std::string>();
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

void post(const std::shared_ptr<platform::DispatchQueue>& queue,
          const std::weak_ptr<CameraExtensionRequestDelegate>& delegate,
          std::function<void(CameraExtensionRequestDelegate&)> call) {
    queue->async([delegate, call = std::move(call)] {
        if (auto d = delegate.lock())
            call(*d);
    });
}

} // namespace

CameraExtensionProcessSystem::Lifeline::Lifeline() {
    int ends[2];
    // Without a pipe the camera still starts; it then outlives a crash as before.
    if (::pipe2(ends, O_CLOEXEC) == 0) {
        readEnd = ends[0];
        writeEnd = ends[1];
    }
}

CameraExtensionProcessSystem::Lifeline::~Lifeline() {
    if (writeEnd >= 0)
        ::close(writeEnd);
    if (readEnd >= 0)
        ::close(readEnd);
}

CameraExtensionProcessSystem::CameraExtensionProcessSystem(
    std::filesystem::path embeddedExtension, std::filesystem::path socketFolder,
    std::optional<std::filesystem::path> enabledMarker)
    : embeddedExtension_(std::move(embeddedExtension)), socketFolder_(std::move(socketFolder)),
      enabledMarker_(std::move(enabledMarker)) {}

void CameraExtensionProcessSystem::submitPropertiesRequest(
    std::string_view identifier, std::shared_ptr<platform::DispatchQueue> queue,
    std::weak_ptr<CameraExtensionRequestDelegate> delegate) {
    platform::dispatchGlobal(
        platform::QualityOfService::userInitiated,
        [folder = socketFolder_, extension = embeddedExtension_, marker = enabledMarker_, tried = revivalTried_,
         started = started_, lifeline = lifeline_, id = std::string(identifier), queue, delegate] {
            std::error_code error;
            if (marker && std::filesystem::exists(*marker, error) && !tried->load()) {
                // None running, or one that nothing ends (an older build's, or one left
                // behind): this run starts its own, once.
                const auto stale = runningProperties(folder);
                if ((!stale || !stale->supervised) && !tried->exchange(true) &&
                    (!stale || askToEnd(folder, 5000ms)) &&
                    spawnDetached(extension / std::string(executableName), lifeline->readEnd) == 0) {
                    started->store(true);
                    waitFor([&] { return runningProperties(folder).has_value(); }, 10000ms);
                }
            }
            std::vector<CameraExtensionProperties> found;
            if (auto running = runningProperties(folder); running && running->identifier == id) {
                found.push_back({running->identifier, running->bundleVersion, running->enabled, false,
                                 running->outputDevice});
            }
            post(queue, delegate, [found](auto& d) { d.foundProperties(found); });
        });
}

void CameraExtensionProcessSystem::submitActivationRequest(
    std::string_view identifier, std::shared_ptr<platform::DispatchQueue> queue,
    std::weak_ptr<CameraExtensionRequestDelegate> delegate) {
    platform::dispatchGlobal(
        platform::QualityOfService::userInitiated, [folder = socketFolder_, extension = embeddedExtension_,
                                                    started = started_, lifeline = lifeline_,
                                                    id = std::string(identifier), queue, delegate] {
            const auto fail = [&](std::string text) {
                post(queue, delegate, [text = std::move(text)](auto& d) { d.requestFailed(text); });
            };
            const auto wanted = embeddedVersion(extension);
            if (auto running = runningProperties(folder)) {
                if (running->identifier == id && wanted && running->bundleVersion == *wanted) {
                    post(queue, delegate, [](auto& d) { d.requestFinished(0); });
                    return;
                }
                bool replace = false;
                queue->sync([&] {
                    if (auto d = delegate.lock())
                        replace = d->shouldReplaceExtension();
                });
                if (!replace) {
                    fail("The running Zorvalis Camera was not replaced.");
                    return;
                }
                if (!askToEnd(folder, 5000ms)) {
                    fail("The running Zorvalis Camera did not end.");
                    return;
                }
            }
            if (const int error = spawnDetached(extension / std::string(executableName), lifeline->readEnd);
                error != 0) {
                fail(std::strerror(error));
                return;
            }
            started->store(true);
            if (!waitFor([&] { return runningProperties(folder).has_value(); }, 10000ms)) {
                fail("Zorvalis Camera did not start.");
                return;
            }
            post(queue, delegate, [](auto& d) { d.requestFinished(0); });
        });
}

bool CameraExtensionProcessSystem::endStartedProcess(std::chrono::milliseconds timeout) const {
    if (!started_->load() || !runningProperties(socketFolder_)) {
        return true;
    }
    return askToEnd(socketFolder_, timeout);
}

int CameraExtensionProcessSystem::spawnDetached(const std::filesystem::path& executable,
                                                          int lifeline) {
    const std::string path = executable.string();
    if (::access(path.c_str(), X_OK) != 0)
        return errno;
    // Descriptor 3 in the process, whatever number it has here.
    const std::string lifelineArgument = std::string(platform::virtualCameraLifelineArgument) + "3";
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        return errno;
    const pid_t middle = ::fork();
    if (middle < 0) {
        const int error = errno;
        ::close(report[0]);
        ::close(report[1]);
        return error;
    }
    if (middle == 0) {
        // Only async-signal-safe calls from here on.
        ::setsid();
        const pid_t child = ::fork();
        if (child != 0)
            ::_exit(child < 0 ? 1 : 0);
        // The report pipe and the lifeline go above 3 first, out of the way of what
        // follows; the lifeline then comes to 3 (dup2 clears its close-on-exec), and
        // the exec closes the report pipe.
        const int keep = ::fcntl(report[1], F_DUPFD_CLOEXEC, 4);
        if (keep < 0)
            ::_exit(127);
        const int moved = lifeline >= 0 ? ::fcntl(lifeline, F_DUPFD_CLOEXEC, 4) : -1;
        const int null = ::open("/dev/null", O_RDWR);
        if (null >= 0) {
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(null, 2);
        }
        if (lifeline >= 0 && (moved < 0 || ::dup2(moved, 3) != 3)) {
            const int error = errno;
            (void)!::write(keep, &error, sizeof error);
            ::_exit(127);
        }
        if (lifeline < 0)
            ::close(3);
        // No descriptor of ours goes along but these.
        if (keep > 4)
            ::syscall(SYS_close_range, 4u, unsigned(keep - 1), 0u);
        ::syscall(SYS_close_range, unsigned(keep + 1), ~0u, 0u);
        char* const supervisedArgv[] = {const_cast<char*>(path.c_str()),
                                        const_cast<char*>(lifelineArgument.c_str()), nullptr};
        char* const argv[] = {const_cast<char*>(path.c_str()), nullptr};
        ::execve(path.c_str(), lifeline >= 0 ? supervisedArgv : argv, environ);
        const int error = errno;
        (void)!::write(keep, &error, sizeof error);
        ::_exit(127);
    }
    ::close(report[1]);
    int status = 0;
    while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    int error = 0;
    ssize_t n = 0;
    while ((n = ::read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
    }
    ::close(report[0]);
    if (n == sizeof error)
        return error;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return ECHILD;
    return 0;
}

} // namespace quandrel
