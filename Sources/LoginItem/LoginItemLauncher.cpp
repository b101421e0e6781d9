#include "LoginItem/LoginItemLauncher.hpp"

#include "Platform/Bundle/Bundle.hpp"

namespace quandrel {

void LaunchResultBox::complete(std::optional<std::string> error) {
    {
        std::lock_guard guard(lock_);
        storedError_ = std::move(error);
        completed_ = true;
    }
    changed_.notify_all();
}

bool LaunchResultBox::completed() const {
    std::lock_guard guard(lock_);
    return completed_;
}

std::optional<std::string> LaunchResultBox::storedError() const {
    std::lock_guard guard(lock_);
    return storedError_;
}

void LaunchResultBox::waitStep(std::chrono::duration<double> step) const {
    std::unique_lock guard(lock_);
    changed_.wait_for(guard, step, [this] { return completed_; });
}

std::filesystem::path loginItemMainFolder(const std::filesystem::path& executable) {
    return executable.lexically_normal().parent_path();
}

LoginItemLauncherResult runLoginItemLauncher(const LoginItemLauncherSystem& system, LaunchResultBox& box) {
    const auto folder = loginItemMainFolder(system.executable);
    // The check is by identifier alone, exact and case-sensitive.
    const auto identifier =
        platform::BundleInfo::atPath(folder / platform::BundleInfo::fileName).text("CFBundleIdentifier");
    if (!identifier || *identifier != expectedMainBundleIdentifier) {
        return {2, std::string(loginItemInvalidMainBundleLine)};
    }

    system.open(folder / std::string(mainApplicationExecutableName), {std::string(backgroundLaunchArgument)},
                [&box](std::optional<std::string> error) { box.complete(std::move(error)); });
    const auto deadline = system.now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                             loginItemLaunchTimeLimit);

    while (!box.completed()) {
        if (system.now() >= deadline) {
            break;
        }
        system.waitStep(box, loginItemWaitStep);
    }
    // A completion between the last time check and here still counts.
    if (!box.completed()) {
        return {1, std::string(loginItemTimedOutLine)};
    }
    if (const auto error = box.storedError()) {
        return {1, std::string(loginItemLaunchFailedPrefix) + *error + "\n"};
    }
    return {0, {}};
}

} // namespace quandrel
