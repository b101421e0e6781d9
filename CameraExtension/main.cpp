// The virtual camera process. Started detached by the application; one instance
// per user (a lock file in the camera folder). Ends on SIGTERM, SIGINT or a
// client's shutdown message.

#include "TessalyCameraProvider.hpp"
#include "TessalyCameraService.hpp"

#include "Platform/SystemLog/SystemLog.hpp"
#include "Platform/VirtualCamera/VirtualCamera.hpp"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/signalfd.h>
#include <unistd.h>

using namespace quandrel;

namespace {

[[noreturn]] void stopWith(const std::string& message) {
    platform::writeProcessLog(message);
    std::_Exit(1);
}

} // namespace

int main() {
    // The marker comes before anything that can fail, so a build that cannot start
    // still says which build it is.
    const auto info = CameraExtensionInfo::main();
    recordActiveBuild(info);

    std::signal(SIGPIPE, SIG_IGN);
    // Every thread made below inherits the block; the signals are read from a descriptor.
    sigset_t endSignals;
    sigemptyset(&endSignals);
    sigaddset(&endSignals, SIGTERM);
    sigaddset(&endSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &endSignals, nullptr);
    const int signals = ::signalfd(-1, &endSignals, SFD_CLOEXEC);
    const int shutdownRequested = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (signals < 0 || shutdownRequested < 0) {
        stopWith(std::string("Unable to create Zorvalis camera run loop: ") + std::strerror(errno));
    }

    const auto folder = platform::virtualCameraSocketFolder();
    if (!platform::prepareVirtualCameraSocketFolder(folder)) {
        stopWith("Unable to add Zorvalis camera device: " + folder.string() + " is not a private folder");
    }
    const auto lockPath = folder / std::string(platform::virtualCameraLockName);
    const int lock = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock < 0)
        stopWith(std::string("Unable to create Zorvalis camera lock: ") + std::strerror(errno));
    if (::flock(lock, LOCK_EX | LOCK_NB) != 0) {
        platform::writeProcessLog("Zorvalis Camera is already running.");
        return 0;
    }
    const std::string pid = std::to_string(::getpid());
    (void)!::ftruncate(lock, 0);
    (void)!::pwrite(lock, pid.data(), pid.size(), 0);

    std::unique_ptr<TessalyCameraProviderSource> providerSource;
    try {
        providerSource = std::make_unique<TessalyCameraProviderSource>();
    } catch (const std::exception& error) {
        stopWith(error.what());
    }

    std::shared_ptr<TessalyCameraService> service;
    try {
        TessalyCameraService::Options options;
        options.folder = folder;
        options.bundleVersion = info.bundleVersion().value_or("");
        options.onShutdown = [shutdownRequested] {
            const std::uint64_t one = 1;
            (void)!::write(shutdownRequested, &one, sizeof one);
        };
        service = TessalyCameraService::start(providerSource->deviceSource(), std::move(options));
    } catch (const std::system_error& error) {
        stopWith("Unable to add Zorvalis camera device: " + std::string(std::strerror(error.code().value())));
    }
    const platform::SystemLog log("com.vornik.tessaly.camera-extension", "lifecycle");
    log.info(service->loopbackDeviceOpen()
                 ? "Zorvalis Camera serves its sockets and the loopback device."
                 : "Zorvalis Camera serves its sockets; no loopback device is loaded.");

    pollfd waits[2] = {{signals, POLLIN, 0}, {shutdownRequested, POLLIN, 0}};
    while (::poll(waits, 2, -1) < 0 && errno == EINTR) {
    }
    service->stop();
    service.reset();
    providerSource.reset();
    ::unlink(lockPath.c_str());
    ::close(lock);
    return 0;
}
