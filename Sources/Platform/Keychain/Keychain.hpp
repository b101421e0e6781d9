#pragma once

// Generic-password items of this device: one item per (service, account), its value
// the item's bytes. Every operation answers a numeric status, as the platform's
// keychain calls do, so callers can tell "not found" from a real failure.

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Error.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quandrel::platform {

using KeychainStatus = std::int32_t;

// The statuses the keychain answers; the numbers are the platform's own, so logs and
// errors read the same on every host.
namespace KeychainStatusCode {
inline constexpr KeychainStatus success = 0;
inline constexpr KeychainStatus ioError = -36;             // the item store could not be read or written
inline constexpr KeychainStatus invalidParameter = -50;    // a service or account that cannot be used
inline constexpr KeychainStatus internalComponent = -2070; // the keyring answered with an unexpected failure
inline constexpr KeychainStatus notAvailable = -25291;     // no keyring can be reached
inline constexpr KeychainStatus duplicateItem = -25299;    // add: the item already exists
inline constexpr KeychainStatus itemNotFound = -25300;     // no item matches
inline constexpr KeychainStatus interactionNotAllowed = -25308; // the keyring is locked and may not ask
inline constexpr KeychainStatus decodeError = -26275;           // a stored item cannot be decoded
} // namespace KeychainStatusCode

// Our own English text for a status; nothing for a status we do not know.
std::optional<std::string> keychainStatusMessage(KeychainStatus status);

enum class KeychainAccessibility { afterFirstUnlockThisDeviceOnly };

// "afterFirstUnlockThisDeviceOnly".
std::string_view toString(KeychainAccessibility accessibility);
std::optional<KeychainAccessibility> parseKeychainAccessibility(std::string_view rawValue);

// Attributes written with an item's data.
struct KeychainItemAttributes {
    KeychainAccessibility accessibility = KeychainAccessibility::afterFirstUnlockThisDeviceOnly;
    std::optional<bool> synchronizable; // absent: not written

    bool operator==(const KeychainItemAttributes&) const = default;
};

// What one listed item shows without its data.
struct KeychainItemSummary {
    std::string account;
    KeychainItemAttributes attributes;

    bool operator==(const KeychainItemSummary&) const = default;
};

// Addresses the items of one service, or one item of it.
struct KeychainQuery {
    std::string service;
    std::string account; // ignored by listings
    // False: a call that would have to ask the user (unlock a keyring) fails with
    // interactionNotAllowed at once instead.
    bool interactionAllowed = true;

    bool operator==(const KeychainQuery&) const = default;
};

// True when the text may name a service or an account: valid UTF-8, not empty, no
// control characters (a NUL would cut the name short in C interfaces and let two
// names collide).
bool isUsableKeychainName(std::string_view name) noexcept;

// One store of generic-password items. Implementations are safe to call from any
// thread; none throws: every failure is a status.
class Keychain {
public:
    virtual ~Keychain() = default;

    // "secret-service", "file" or "memory".
    virtual std::string_view backendName() const = 0;

    // The data of the item: success, itemNotFound or a failure.
    virtual KeychainStatus copyData(const KeychainQuery& query, Bytes& data) = 0;
    // Every item of the service, in no particular order; itemNotFound when it has none.
    virtual KeychainStatus copyItems(const KeychainQuery& query, std::vector<KeychainItemSummary>& items) = 0;
    // Replaces the data and attributes of an existing item; itemNotFound when absent.
    virtual KeychainStatus update(const KeychainQuery& query, ByteView data,
                                  const KeychainItemAttributes& attributes) = 0;
    // Creates the item; duplicateItem when it exists.
    virtual KeychainStatus add(const KeychainQuery& query, ByteView data,
                               const KeychainItemAttributes& attributes) = 0;
    // Deletes the item; itemNotFound when absent.
    virtual KeychainStatus remove(const KeychainQuery& query) = 0;
};

// ---- Backends ----

// The Secret Service of the session (libsecret). Never prompts unless the query
// allows interaction; a locked keyring answers interactionNotAllowed, an
// unreachable one notAvailable.
std::shared_ptr<Keychain> makeSecretServiceKeychain();
// Whether a Secret Service answers on the session bus and has a default collection
// to keep items in. May start the service through D-Bus activation.
bool isSecretServiceReachable();

// Items as files below `root`: one folder per service, one file per account, both
// names encoded (base64url), so no account text ever reaches the file system as a
// path; a service or account may have at most 150 bytes here. Folders are 0700 and
// files 0600 from their creation.
std::shared_ptr<Keychain> makeFileKeychain(std::filesystem::path root);

// ---- The user's keychain ----

enum class KeychainBackendKind { secretService, file };

// "secret-service", "file".
std::string_view toString(KeychainBackendKind kind);
std::optional<KeychainBackendKind> parseKeychainBackendKind(std::string_view rawValue);

// The choice of backend cannot be made or read back.
class KeychainSelectionError : public Error {
public:
    enum class Case { noDataFolder, unreadableChoice, unwritableChoice };

    Case kind;
    std::filesystem::path path;
    std::string reason; // what went wrong underneath, for the description

    static KeychainSelectionError noDataFolder();
    static KeychainSelectionError unreadableChoice(std::filesystem::path path, std::string reason);
    static KeychainSelectionError unwritableChoice(std::filesystem::path path, std::string reason);

    bool operator==(const KeychainSelectionError& other) const {
        return kind == other.kind && path == other.path;
    }

private:
    KeychainSelectionError(Case kind, std::filesystem::path path, std::string reason);
};

// Chooses the backend once and keeps the choice: a keyring that is briefly away must
// never send the items to another backend, where they would look lost (and a lost
// identity key would be made anew, breaking every peer's pin).
//
// The choice lives in `folder`/"backend.json" (0600, folder 0700). Without it: the
// file backend when `folder` already holds items, else the Secret Service when
// `secretServiceReachable` says so, else the file backend; the choice is then
// written. A marker that cannot be read or names an unknown backend is an error, and
// is never overwritten.
KeychainBackendKind selectKeychainBackend(const std::filesystem::path& folder,
                                          bool (*secretServiceReachable)() = isSecretServiceReachable);

// The folder of the user's keychain files and choice: <data>/Quandrel/Keychain.
std::filesystem::path userKeychainFolder();

// The user's keychain: the backend selectKeychainBackend chooses for userKeychainFolder().
std::shared_ptr<Keychain> openUserKeychain();

} // namespace quandrel::platform
