#pragma once

// This computer's stable name towards its peers: the device identifier and the binding
// key, kept in one private JSON file and made on first use.

#include "Platform/Core/Error.hpp"
#include "Platform/Crypto/Crypto.hpp"
#include "Platform/Json/JsonFwd.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace quandrel {

struct DeviceIdentity {
    using TimePoint = std::chrono::system_clock::time_point;

    std::string deviceID;   // "mac-" + a lower-case random UUID
    std::string bindingKey; // standard base64 of 32 random bytes (44 characters)
    TimePoint createdAt;    // kept to the microsecond (see Platform/Dates/ReferenceDate.hpp)

    bool operator==(const DeviceIdentity&) const = default;

    // "deviceID" begins with "mac-" and has at least five characters; "bindingKey"
    // is standard base64 of exactly 32 bytes.
    bool isValid() const;

    // "createdAt" as seconds since 2001-01-01 00:00:00 UTC.
    platform::Json toJson() const;
    static DeviceIdentity fromJson(const platform::Json& json); // throws JsonReadError
};

class DeviceIdentityStoreError : public Error {
public:
    enum class Case { randomGenerationFailed, invalidPersistedIdentity };

    Case kind;
    std::int32_t status = 0; // randomGenerationFailed: the random source's status

    static DeviceIdentityStoreError randomGenerationFailed(std::int32_t status);
    static DeviceIdentityStoreError invalidPersistedIdentity();

    bool operator==(const DeviceIdentityStoreError& other) const {
        return kind == other.kind && status == other.status;
    }
    std::int64_t diagnosticCode() const noexcept override { return status; }

private:
    DeviceIdentityStoreError(Case kind, std::int32_t status);
};

// Shared by reference; every operation runs under the store's lock and reads or
// writes the file anew (nothing is cached).
class DeviceIdentityStore {
public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    // A store over any file; touches nothing.
    explicit DeviceIdentityStore(std::filesystem::path fileURL,
                                           platform::RandomSource& random = platform::systemRandom(),
                                           Clock clock = nullptr);

    // The store over <data>/Quandrel/MacUnifiedApp/device-identity.json, creating the
    // data folder when it is missing (the inner folders are made on first write).
    // Throws FileError when no data folder can be had.
    static std::shared_ptr<DeviceIdentityStore> makeDefault();

    // The stored identity, or a new one written to the file. A file that cannot be
    // read, decoded (JsonReadError) or validated (invalidPersistedIdentity) fails the
    // load and is left untouched. Every load resets the file's mode to 0600.
    DeviceIdentity loadOrCreate();
    // Always a new identity, written over the old file, valid or not.
    DeviceIdentity regenerate();

    const std::filesystem::path& fileURL() const { return fileURL_; }
    std::filesystem::path directoryURL() const { return fileURL_.parent_path(); }

private:
    DeviceIdentity makeIdentity();
    void persist(const DeviceIdentity& identity);

    std::mutex mutex_;
    std::filesystem::path fileURL_;
    platform::RandomSource* random_;
    Clock clock_;
};

} // namespace quandrel
