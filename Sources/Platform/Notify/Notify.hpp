#pragma once

// Named notifications between processes of this user. Posting a name touches a
// file of that name in a private (0700) folder under $XDG_RUNTIME_DIR; every
// process that observes watches the folder with one inotify thread, so every
// observer of the name in every process (the poster's own included) is told.
// Like the system service they stand in for, posts that arrive faster than a
// watcher reads may be merged into one.

#include "Platform/Core/Error.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace quandrel::platform {

class NotifyError : public Error {
public:
    enum class Case { invalidName, unavailable };
    Case kind;
    int code = 0; // unavailable: the error number

    // A name that is empty, ".", "..", longer than 200 bytes or holds "/" or NUL.
    static NotifyError invalidName(std::string_view name);
    // The folder or the watch could not be made.
    static NotifyError unavailable(std::string operation, int code);
    bool operator==(const NotifyError& other) const { return kind == other.kind && code == other.code; }

private:
    NotifyError(Case c, int code, std::string description);
};

namespace Notify {

// The folder the notifications of this user live in: <runtime>/Quandrel/notify,
// or a private folder in the temporary directory when no runtime folder is set.
std::filesystem::path folder();

// Posts the name to every observer of every process. Throws NotifyError.
void post(std::string_view name);

// Called on the watcher thread with the observer's token for each delivery; it
// must not block.
using Delivery = std::function<void(std::uint64_t token)>;

// Starts observing before it returns. A token is the caller's number (never 0);
// adding a token twice replaces its observation. Throws NotifyError.
void addObserver(std::uint64_t token, std::string_view name, Delivery delivery);
// Stops it; an unknown token does nothing. Once it returns, no delivery for the
// token starts any more.
void removeObserver(std::uint64_t token);

} // namespace Notify

} // namespace quandrel::platform
