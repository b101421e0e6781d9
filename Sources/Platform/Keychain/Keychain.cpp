#include "Platform/Keychain/Keychain.hpp"

#include "Platform/Files/Files.hpp"
#include "Platform/Json/Json.hpp"
#include "Platform/Text/Unicode.hpp"

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace quandrel::platform {

namespace fs = std::filesystem;

namespace {

struct StatusText {
    KeychainStatus status;
    const char* text;
};

constexpr std::array<StatusText, 9> statusTexts = {{
    {KeychainStatusCode::success, "No error."},
    {KeychainStatusCode::ioError, "The keychain's item store could not be read or written."},
    {KeychainStatusCode::invalidParameter, "A keychain service or account name is not usable."},
    {KeychainStatusCode::internalComponent, "The keyring failed the operation."},
    {KeychainStatusCode::notAvailable, "No keyring is available."},
    {KeychainStatusCode::duplicateItem, "The keychain item already exists."},
    {KeychainStatusCode::itemNotFound, "The keychain item could not be found."},
    {KeychainStatusCode::interactionNotAllowed, "The keyring is locked and may not ask to be unlocked."},
    {KeychainStatusCode::decodeError, "A stored keychain item could not be decoded."},
}};

constexpr std::array<std::string_view, 1> accessibilityWords = {"afterFirstUnlockThisDeviceOnly"};
constexpr std::array<std::string_view, 2> backendWords = {"secret-service", "file"};

constexpr const char* markerName = "backend.json";

std::string describeSelection(KeychainSelectionError::Case kind, const fs::path& path,
                              const std::string& reason) {
    switch (kind) {
    case KeychainSelectionError::Case::noDataFolder:
        return "The keychain folder cannot be found: neither XDG_DATA_HOME nor HOME names a folder.";
    case KeychainSelectionError::Case::unreadableChoice:
        return "The keychain backend choice in " + path.string() + " cannot be read (" + reason +
               "); it is left in place.";
    case KeychainSelectionError::Case::unwritableChoice:
        return "The keychain backend choice cannot be written to " + path.string() + " (" + reason + ").";
    }
    return {};
}

// Whether the file backend already keeps something in `folder`: a service folder
// with at least one item file.
bool folderHoldsItems(const fs::path& folder) {
    std::error_code error;
    for (fs::directory_iterator services(folder, error), end; !error && services != end;
         services.increment(error)) {
        std::error_code inner;
        if (!services->is_directory(inner)) {
            continue;
        }
        for (fs::directory_iterator items(services->path(), inner); !inner && items != end;
             items.increment(inner)) {
            const std::string name = items->path().filename().string();
            if (!name.empty() && name[0] != '.' && items->path().extension() == ".item") {
                return true;
            }
        }
    }
    return false;
}

KeychainBackendKind readChoice(const fs::path& marker) {
    std::string reason;
    try {
        const Bytes bytes = readFile(marker);
        const Json json = parseJsonObject(stringOf(bytes));
        const std::string word = JsonObjectReader(json).requiredString("backend");
        if (auto kind = parseKeychainBackendKind(word)) {
            return *kind;
        }
        reason = "unknown backend \"" + word + "\"";
    } catch (const std::exception& error) {
        reason = error.what();
    }
    throw KeychainSelectionError::unreadableChoice(marker, reason);
}

// Writes the choice so that it appears whole or not at all, and never replaces a
// choice another process wrote meanwhile: that one wins and is returned.
KeychainBackendKind writeChoice(const fs::path& folder, KeychainBackendKind kind) {
    const fs::path marker = folder / markerName;
    try {
        createDirectories(folder, 0700);
        Json json = Json::object();
        json["backend"] = std::string(toString(kind));
        const std::string text = writeJson(json);
        const fs::path temporary =
            folder / (std::string(".") + markerName + "." + std::to_string(::getpid()));
        writeFileAtomically(temporary, bytesOf(text), 0600);
        if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, marker.c_str(), RENAME_NOREPLACE) != 0) {
            const int code = errno;
            ::unlink(temporary.c_str());
            if (code == EEXIST) {
                return readChoice(marker);
            }
            throw KeychainSelectionError::unwritableChoice(marker, std::strerror(code));
        }
    } catch (const KeychainSelectionError&) {
        throw;
    } catch (const std::exception& error) {
        throw KeychainSelectionError::unwritableChoice(marker, error.what());
    }
    return kind;
}

} // namespace

std::optional<std::string> keychainStatusMessage(KeychainStatus status) {
    for (const auto& entry : statusTexts) {
        if (entry.status == status) {
            return std::string(entry.text);
        }
    }
    return std::nullopt;
}

std::string_view toString(KeychainAccessibility accessibility) {
    return accessibilityWords[static_cast<std::size_t>(accessibility)];
}

std::optional<KeychainAccessibility> parseKeychainAccessibility(std::string_view rawValue) {
    for (std::size_t i = 0; i < accessibilityWords.size(); ++i) {
        if (accessibilityWords[i] == rawValue) {
            return static_cast<KeychainAccessibility>(i);
        }
    }
    return std::nullopt;
}

std::string_view toString(KeychainBackendKind kind) {
    return backendWords[static_cast<std::size_t>(kind)];
}

std::optional<KeychainBackendKind> parseKeychainBackendKind(std::string_view rawValue) {
    for (std::size_t i = 0; i < backendWords.size(); ++i) {
        if (backendWords[i] == rawValue) {
            return static_cast<KeychainBackendKind>(i);
        }
    }
    return std::nullopt;
}

bool isUsableKeychainName(std::string_view name) noexcept {
    if (name.empty() || !isValidUtf8(name)) {
        return false;
    }
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto byte = static_cast<unsigned char>(name[i]);
        if (byte < 0x20 || byte == 0x7F) {
            return false;
        }
        // U+0080 to U+009F, the C1 controls, are 0xC2 0x80..0x9F in UTF-8.
        if (byte == 0xC2 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) <= 0x9F) {
            return false;
        }
    }
    return true;
}

KeychainSelectionError::KeychainSelectionError(Case k, fs::path p, std::string r)
    : Error(describeSelection(k, p, r)), kind(k), path(std::move(p)), reason(std::move(r)) {}

KeychainSelectionError KeychainSelectionError::noDataFolder() {
    return KeychainSelectionError(Case::noDataFolder, {}, {});
}
KeychainSelectionError KeychainSelectionError::unreadableChoice(fs::path path, std::string reason) {
    return KeychainSelectionError(Case::unreadableChoice, std::move(path), std::move(reason));
}
KeychainSelectionError KeychainSelectionError::unwritableChoice(fs::path path, std::string reason) {
    return KeychainSelectionError(Case::unwritableChoice, std::move(path), std::move(reason));
}

KeychainBackendKind selectKeychainBackend(const fs::path& folder, bool (*secretServiceReachable)()) {
    const fs::path marker = folder / markerName;
    if (fileExists(marker)) {
        return readChoice(marker);
    }
    KeychainBackendKind kind = KeychainBackendKind::file;
    if (!folderHoldsItems(folder) && secretServiceReachable != nullptr && secretServiceReachable()) {
        kind = KeychainBackendKind::secretService;
    }
    return writeChoice(folder, kind);
}

fs::path userKeychainFolder() {
    const auto data = userDataDirectory();
    if (!data) {
        throw KeychainSelectionError::noDataFolder();
    }
    return *data / "Quandrel" / "Keychain";
}

std::shared_ptr<Keychain> openUserKeychain() {
    const fs::path folder = userKeychainFolder();
    switch (selectKeychainBackend(folder)) {
    case KeychainBackendKind::secretService:
        return makeSecretServiceKeychain();
    case KeychainBackendKind::file:
        return makeFileKeychain(folder);
    }
    return makeFileKeychain(folder);
}

} // namespace quandrel::platform
