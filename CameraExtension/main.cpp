// The virtual camera process. Started detached by the application; one instance
// per user (a lock file in the camera folder). Ends on SIGTERM, SIGINT, a client's
// shutdown message, or, given a lifeline descriptor, when the application that
// started it ends (a crash or SIGKILL included).

#include "TessalyCameraProvider.hpp"
#include "TessalyCameraService.hpp"

#include "Platform/SystemLog/SystemLog.hpp"
#include "Platform/VirtualCamera/VirtualCamera.hpp"

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace quandrel;

namespace {

[[noreturn]] void stopWith(const std::string& message) {
    platform::writeProcessFailure(message);
    std::_Exit(1);
}

// The lifeline descriptor the arguments name; -1 when none is named.
int lifelineDescriptor(int argc, char** argv) {
    const auto prefix = platform::virtualCameraLifelineArgument;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (!argument.starts_with(prefix))
            continue;
        const std::string_view number = argument.substr(prefix.size());
        int fd = -1;
        const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), fd);
        struct stat status {};
        if (error != std::errc() || end != number.data() + number.size() || fd < 0 || ::fstat(fd, &status) != 0 ||
            !(S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode)) || ::fcntl(fd, F_SETFD, FD_CLOEXEC) != 0) {
            stopWith("Unable to watch the application that started Zorvalis Camera: " + std::string(argument) +
                     " names no open pipe");
        }
        return fd;
    }
    return -1;
}

} // namespace

int main(int argc, char** argv) {
    // The marker comes before anything that can fail, so a build that cannot start
    // still says which build it is.
    const auto info = CameraExtensionInfo::main();
    recordActiveBuild(info);
    const int lifeline = lifelineDescriptor(argc, argv);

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
        options.supervised = lifeline >= 0;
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

    // The lifeline's write end closing shows as POLLHUP (a negative descriptor is not watched).
    pollfd waits[3] = {{signals, POLLIN, 0}, {shutdownRequested, POLLIN, 0}, {lifeline, POLLIN, 0}};
    while (::poll(waits, 3, -1) < 0 && errno == EINTR) {
    }
    if (waits[2].revents != 0)
        log.info("The application that started Zorvalis Camera ended; so does the camera.");
    service->stop();
    service.reset();
    providerSource.reset();
    ::unlink(lockPath.c_str());
    ::close(lock);
    return 0;
}
