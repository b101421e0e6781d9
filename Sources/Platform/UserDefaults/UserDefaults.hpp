#pragma once

// User defaults: one domain kept as one JSON object in one file. Every read goes
// to the file, so a write of another process is seen at once; every write is a
// read-modify-write under an advisory lock on a lock file beside it, replacing the
// file atomically, so processes that write different keys never drop each
// other's. Data values are stored as {"$data": "<Base64>"}.

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Files/Files.hpp"
#include "Platform/Json/JsonFwd.hpp"

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace quandrel::platform {

class UserDefaultsError : public Error {
public:
    enum class Case { unavailable, unreadable };
    Case kind;
    std::filesystem::path path;

    // No folder for the domain can be named or made.
    static UserDefaultsError unavailable(std::filesystem::path path);
    // The file holds something other than a JSON object; it is left as it is.
    static UserDefaultsError unreadable(std::filesystem::path path);
    bool operator==(const UserDefaultsError& other) const { return kind == other.kind && path == other.path; }

private:
    UserDefaultsError(Case c, std::filesystem::path path, std::string description);
};

class UserDefaults {
public:
    // The domain in `file`; its folder is created (0700) when missing.
    explicit UserDefaults(std::filesystem::path file);
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    // The application's own domain: <config>/Quandrel/defaults.json.
    static UserDefaults standard();
    static std::filesystem::path standardFile(); // throws unavailable without a config folder
    // The shared domain of an application group: <data>/Quandrel/<group>/defaults.json.
    // Throws unavailable for a name that is no plain folder name or when no data folder exists.
    static std::filesystem::path suiteFile(std::string_view suiteName);

    const std::filesystem::path& file() const { return file_; }

    // The whole domain as read now; an unreadable file reads as empty.
    Json dictionaryRepresentation() const;
    std::optional<Json> object(std::string_view key) const;
    std::optional<Bytes> data(std::string_view key) const;
    std::optional<std::string> string(std::string_view key) const;
    bool boolValue(std::string_view key) const; // false when absent or not a Boolean

    void set(std::string_view key, Json value);
    void setData(std::string_view key, ByteView bytes);
    void remove(std::string_view key);
    // Runs `change` on the current domain under the lock and writes the result when
    // it differs. Throws unreadable (writing nothing) when the file cannot be read
    // as a domain, and FileError when the write fails.
    void update(const std::function<void(Json& domain)>& change);

    static Json dataValue(ByteView bytes);
    static std::optional<Bytes> dataOf(const Json& value);

private:
    std::optional<Json> readDomain() const; // absent when unreadable

    std::filesystem::path file_;
    mutable std::mutex mutex_; // serialises this object's use of the lock file
    mutable LockFile lockFile_;
};

} // namespace quandrel::platform
