#pragma once

// The application's preferences: one JSON object in a file, read when the store is
// made and written atomically after every change, so a crash leaves the old file or
// the new one. Safe to share between threads.

#include "Platform/Json/Json.hpp"

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace quandrel::platform {

class UserDefaults {
public:
    // A store backed by the file at `path`. A missing, unreadable or malformed file
    // starts the store empty; it is replaced at the first change.
    explicit UserDefaults(std::filesystem::path path);
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    // The application's own store: <config>/Quandrel/defaults.json, or the same name
    // below the temporary folder when there is no config folder. One per process.
    static std::shared_ptr<UserDefaults> standard();
    static std::filesystem::path standardPath();

    // A value of another type than asked reads as absent.
    std::optional<bool> boolValue(std::string_view key) const;
    std::optional<std::string> stringValue(std::string_view key) const;
    std::optional<Json> value(std::string_view key) const;

    // Two names, not overloads: a string literal would pick a bool overload.
    void setBool(std::string_view key, bool value);
    void setString(std::string_view key, std::string_view value);
    void setValue(std::string_view key, Json value);
    void remove(std::string_view key);

    const std::filesystem::path& path() const { return path_; }

private:
    // Writes the whole object; a failed write keeps the change in memory only.
    void persistLocked() const;

    std::filesystem::path path_;
    mutable std::mutex mutex_;
    Json values_ = Json::object();
};

} // namespace quandrel::platform
