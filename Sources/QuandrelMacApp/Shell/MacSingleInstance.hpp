#pragma once

// One application process per user: an exclusive lock on a file in a private
// (0700) folder of the runtime directory. A later start asks the running one to
// reopen its window through a notification and ends.

#include <filesystem>
#include <memory>
#include <string_view>

namespace quandrel {

class MacSingleInstance {
public:
    static constexpr std::string_view reopenNotification = "com.vornik.tessaly.reopen";
    static constexpr std::string_view lockFileName = "application.lock";

    enum class Outcome { acquired, heldElsewhere, unavailable };

    // <runtime>/quandrel, or a private folder in the temporary directory without one.
    static std::filesystem::path standardFolder();

    // The lock stays while the object lives. `unavailable` (the folder cannot be
    // made private, the file cannot be opened) leaves the start to go on unguarded.
    static std::unique_ptr<MacSingleInstance> acquire(const std::filesystem::path& folder, Outcome& outcome);
    ~MacSingleInstance();
    MacSingleInstance(const MacSingleInstance&) = delete;
    MacSingleInstance& operator=(const MacSingleInstance&) = delete;

private:
    explicit MacSingleInstance(int descriptor) : descriptor_(descriptor) {}
    int descriptor_;
};

} // namespace quandrel
