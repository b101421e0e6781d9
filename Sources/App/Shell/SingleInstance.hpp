#pragma once

// One application process per user: an exclusive lock on a file in a private
// (0700) folder of the runtime directory. The process that holds the lock listens
// on a socket beside it from the moment the lock is taken, so a later start can
// always ask it to show its window and hear that it was asked.

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace quandrel {

class SingleInstance {
public:
    static constexpr std::string_view lockFileName = "application.lock";
    static constexpr std::string_view reopenSocketName = "reopen.socket";

    enum class Outcome { acquired, heldElsewhere, unavailable };

    // <runtime>/Quandrel/instance, or a private folder in the temporary directory without one.
    static std::filesystem::path standardFolder();

    // The lock stays while the object lives. `unavailable` (the folder cannot be
    // made private, the file cannot be opened) leaves the start to go on unguarded.
    // Once acquired, reopen requests are taken at once: those that come before a
    // handler is set are kept for it.
    static std::unique_ptr<SingleInstance> acquire(const std::filesystem::path& folder, Outcome& outcome);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Called on the listening thread for each request; it must not block. The
    // requester hears the acknowledgement when `acknowledge` runs (on any thread),
    // so a handler that posts to the main thread proves that thread is alive.
    // Requests kept from before are handed over (and acknowledged) at once.
    using ReopenHandler = std::function<void(std::function<void()> acknowledge)>;
    void setReopenHandler(ReopenHandler handler);
    // The process is quitting: later requesters hear so and may take the lock once it is free.
    void stopTakingReopenRequests();

    // What a later start hears from the lock's holder.
    enum class Answer {
        acknowledged, // it shows its window
        quitting,     // it is going away: the lock is free soon
        noAnswer,     // nothing within the time (it hangs, or listens nowhere)
    };
    static Answer requestReopen(const std::filesystem::path& folder, std::chrono::milliseconds timeout,
                                std::string& detail);

private:
    SingleInstance(int lockDescriptor, int listenDescriptor, int wakeDescriptor, std::filesystem::path socket);
    void listen();
    void answer(int connection);

    int lockDescriptor_;
    int listenDescriptor_;
    int wakeDescriptor_; // an eventfd that ends the listening thread
    std::filesystem::path socket_;
    std::mutex mutex_;
    ReopenHandler handler_;
    int keptRequests_ = 0;
    bool quitting_ = false;
    std::thread thread_;
};

} // namespace quandrel
