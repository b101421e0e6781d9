// The keychain of a machine without a reachable keyring: one file per item, private
// to the user. The item text (accounts come from peers) never becomes a path as it
// is: both names are base64url-encoded.

#include "Platform/Crypto/Base64.hpp"
#include "Platform/Files/Files.hpp"
#include "Platform/Json/Json.hpp"
#include "Platform/Keychain/Keychain.hpp"

#include <cerrno>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace quandrel::platform {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view itemExtension = ".item";
// Leaves room in NAME_MAX (255) for the extension and for the temporary name of an
// atomic write ("." + name + ".<pid>.<n>.tmp"); 150 bytes of name encode to 200 characters.
constexpr std::size_t maximumEncodedName = 200;

std::string encodeName(std::string_view name) {
    return base64UrlEncodeUnpadded(bytesOf(name));
}

std::optional<std::string> decodeName(std::string_view encoded) {
    static constexpr std::string_view alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    if (encoded.size() % 4 == 1) {
        return std::nullopt;
    }
    std::string out;
    std::uint32_t buffer = 0;
    int bits = 0;
    for (const char c : encoded) {
        const auto index = alphabet.find(c);
        if (index == std::string_view::npos) {
            return std::nullopt;
        }
        buffer = (buffer << 6) | static_cast<std::uint32_t>(index);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((buffer >> bits) & 0xFF));
        }
    }
    return out;
}

// Creates the folder 0700, and narrows an existing one of ours that others could enter.
void ensurePrivateFolder(const fs::path& folder) {
    createDirectories(folder, 0700);
    struct stat info {};
    if (::stat(folder.c_str(), &info) == 0 && (info.st_mode & 077) != 0 && info.st_uid == ::geteuid()) {
        if (::chmod(folder.c_str(), info.st_mode & 0700) != 0) {
            throw FileError::posix("chmod", folder, errno);
        }
    }
}

struct StoredItem {
    std::string account;
    KeychainItemAttributes attributes;
    Bytes data;
};

std::string encodeItem(const KeychainQuery& query, ByteView data, const KeychainItemAttributes& attributes) {
    Json json = Json::object();
    json["service"] = query.service;
    json["account"] = query.account;
    json["accessible"] = std::string(toString(attributes.accessibility));
    if (attributes.synchronizable) {
        json["synchronizable"] = *attributes.synchronizable;
    }
    json["data"] = base64Encode(data);
    return writeJson(json);
}

std::optional<StoredItem> decodeItem(const Bytes& bytes) {
    try {
        const Json json = parseJsonObject(stringOf(bytes));
        const JsonObjectReader reader(json);
        StoredItem item;
        item.account = reader.requiredString("account");
        auto accessibility = parseKeychainAccessibility(reader.requiredString("accessible"));
        auto data = base64Decode(reader.requiredString("data"));
        if (!accessibility || !data) {
            return std::nullopt;
        }
        item.attributes.accessibility = *accessibility;
        item.attributes.synchronizable = reader.optionalBool("synchronizable");
        item.data = std::move(*data);
        return item;
    } catch (const Error&) {
        return std::nullopt;
    }
}

class FileKeychain final : public Keychain {
public:
    explicit FileKeychain(fs::path root) : root_(std::move(root)) {}

    std::string_view backendName() const override { return "file"; }

    KeychainStatus copyData(const KeychainQuery& query, Bytes& data) override {
        return guarded([&] {
            const auto path = itemPath(query);
            if (!path) {
                return KeychainStatusCode::invalidParameter;
            }
            StoredItem item;
            const KeychainStatus status = readItem(*path, query.account, item);
            if (status == KeychainStatusCode::success) {
                data = std::move(item.data);
            }
            return status;
        });
    }

    KeychainStatus copyItems(const KeychainQuery& query, std::vector<KeychainItemSummary>& items) override {
        return guarded([&] {
            if (!isUsableKeychainName(query.service)) {
                return KeychainStatusCode::invalidParameter;
            }
            const fs::path folder = root_ / encodeName(query.service);
            std::vector<KeychainItemSummary> found;
            std::error_code error;
            fs::directory_iterator entries(folder, error);
            if (error) {
                return error == std::errc::no_such_file_or_directory ? KeychainStatusCode::itemNotFound
                                                                     : KeychainStatusCode::ioError;
            }
            for (fs::directory_iterator end; entries != end; entries.increment(error)) {
                if (error) {
                    return KeychainStatusCode::ioError;
                }
                const std::string name = entries->path().filename().string();
                if (name.size() <= itemExtension.size() || name[0] == '.' || !name.ends_with(itemExtension)) {
                    continue; // temporary files of a write under way, strangers
                }
                auto account =
                    decodeName(std::string_view(name).substr(0, name.size() - itemExtension.size()));
                if (!account || !isUsableKeychainName(*account)) {
                    continue;
                }
                KeychainItemSummary summary{*account, {}};
                StoredItem item;
                // An item that cannot be read is still listed: reading its data then
                // reports the failure for that item alone.
                if (readItem(entries->path(), *account, item) == KeychainStatusCode::success) {
                    summary.attributes = item.attributes;
                }
                found.push_back(std::move(summary));
            }
            if (found.empty()) {
                return KeychainStatusCode::itemNotFound;
            }
            items = std::move(found);
            return KeychainStatusCode::success;
        });
    }

    KeychainStatus update(const KeychainQuery& query, ByteView data,
                          const KeychainItemAttributes& attributes) override {
        return guarded([&] {
            const auto path = itemPath(query);
            if (!path) {
                return KeychainStatusCode::invalidParameter;
            }
            if (!fileExists(*path)) {
                return KeychainStatusCode::itemNotFound;
            }
            write(query, *path, data, attributes);
            return KeychainStatusCode::success;
        });
    }

    KeychainStatus add(const KeychainQuery& query, ByteView data,
                       const KeychainItemAttributes& attributes) override {
        return guarded([&] {
            const auto path = itemPath(query);
            if (!path) {
                return KeychainStatusCode::invalidParameter;
            }
            if (fileExists(*path)) {
                return KeychainStatusCode::duplicateItem;
            }
            write(query, *path, data, attributes);
            return KeychainStatusCode::success;
        });
    }

    KeychainStatus remove(const KeychainQuery& query) override {
        return guarded([&] {
            const auto path = itemPath(query);
            if (!path) {
                return KeychainStatusCode::invalidParameter;
            }
            if (::unlink(path->c_str()) != 0) {
                return errno == ENOENT ? KeychainStatusCode::itemNotFound : KeychainStatusCode::ioError;
            }
            return KeychainStatusCode::success;
        });
    }

private:
    template <class Body> KeychainStatus guarded(Body body) {
        std::lock_guard lock(mutex_);
        try {
            return body();
        } catch (const std::exception&) {
            return KeychainStatusCode::ioError;
        }
    }

    std::optional<fs::path> itemPath(const KeychainQuery& query) const {
        if (!isUsableKeychainName(query.service) || !isUsableKeychainName(query.account)) {
            return std::nullopt;
        }
        const std::string service = encodeName(query.service);
        const std::string account = encodeName(query.account);
        if (service.size() > maximumEncodedName || account.size() > maximumEncodedName) {
            return std::nullopt;
        }
        return root_ / service / (account + std::string(itemExtension));
    }

    static KeychainStatus readItem(const fs::path& path, const std::string& account, StoredItem& item) {
        Bytes bytes;
        try {
            bytes = readFile(path);
        } catch (const FileError& error) {
            return error.code == ENOENT ? KeychainStatusCode::itemNotFound : KeychainStatusCode::ioError;
        }
        auto decoded = decodeItem(bytes);
        // The name is the address; an item whose content names another account was not written here.
        if (!decoded || decoded->account != account) {
            return KeychainStatusCode::decodeError;
        }
        item = std::move(*decoded);
        return KeychainStatusCode::success;
    }

    void write(const KeychainQuery& query, const fs::path& path, ByteView data,
               const KeychainItemAttributes& attributes) {
        ensurePrivateFolder(root_);
        ensurePrivateFolder(path.parent_path());
        // 0600 from the first byte: the file is created with that mode, never widened.
        writeFileAtomically(path, bytesOf(encodeItem(query, data, attributes)), 0600);
    }

    fs::path root_;
    std::mutex mutex_;
};

} // namespace

std::shared_ptr<Keychain> makeFileKeychain(fs::path root) {
    return std::make_shared<FileKeychain>(std::move(root));
}

} // namespace quandrel::platform
