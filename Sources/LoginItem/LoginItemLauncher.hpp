#pragma once

// The program the login session starts: it starts the application beside it in the
// background and ends with a status that says how the start went. The steps run
// over an injected system so that tests control the start and the clock.

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quandrel {

inline constexpr std::string_view expectedMainBundleIdentifier = "com.vornik.quandrel.mac";
inline constexpr std::string_view backgroundLaunchArgument = "--tessaly-background-launch";
inline constexpr std::string_view mainApplicationExecutableName = "quandrel";

inline constexpr std::string_view loginItemInvalidMainBundleLine = "TESSALY_LOGIN_ITEM_INVALID_MAIN_BUNDLE\n";
inline constexpr std::string_view loginItemLaunchFailedPrefix = "TESSALY_LOGIN_ITEM_LAUNCH_FAILED ";
inline constexpr std::string_view loginItemTimedOutLine = "TESSALY_LOGIN_ITEM_LAUNCH_TIMED_OUT\n";

inline constexpr std::chrono::duration<double> loginItemLaunchTimeLimit{10.0};
inline constexpr std::chrono::duration<double> loginItemWaitStep{0.05};

// Carries the start's outcome from the thread that started the application to the
// waiting main thread. Written once, both fields in one hold of the lock.
class LaunchResultBox {
public:
    // `error` is the failure's description; none when the application started.
    void complete(std::optional<std::string> error);
    bool completed() const;
    std::optional<std::string> storedError() const;
    // Returns when completed or after `step`, whichever comes first.
    void waitStep(std::chrono::duration<double> step) const;

private:
    mutable std::mutex lock_;
    mutable std::condition_variable changed_;
    std::optional<std::string> storedError_;
    bool completed_ = false;
};

struct LoginItemLauncherSystem {
    using Completion = std::function<void(std::optional<std::string> error)>;

    // The launcher's own executable.
    std::filesystem::path executable;
    // Starts `application` with `arguments`, returning at once; `completion` is
    // called exactly once, on any thread.
    std::function<void(const std::filesystem::path& application, const std::vector<std::string>& arguments,
                       Completion completion)>
        open;
    std::function<std::chrono::steady_clock::time_point()> now = [] {
        return std::chrono::steady_clock::now();
    };
    // One pass of the wait: returns by `step` at the latest.
    std::function<void(const LaunchResultBox&, std::chrono::duration<double> step)> waitStep =
        [](const LaunchResultBox& box, std::chrono::duration<double> step) { box.waitStep(step); };
};

struct LoginItemLauncherResult {
    int status = 0;
    // The bytes for standard error, written at once; empty for none.
    std::string standardError;

    bool operator==(const LoginItemLauncherResult&) const = default;
};

// The folder that holds both the launcher and the application: the executable's
// folder with "." and ".." resolved.
std::filesystem::path loginItemMainFolder(const std::filesystem::path& executable);

LoginItemLauncherResult runLoginItemLauncher(const LoginItemLauncherSystem& system, LaunchResultBox& box);

} // namespace quandrel
