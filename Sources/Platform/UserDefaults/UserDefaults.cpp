#include "Platform/UserDefaults/UserDefaults.hpp"

#include "Platform/Crypto/Base64.hpp"
#include "Platform/Json/Json.hpp"

#include <cerrno>

namespace quandrel::platform {

namespace {

constexpr std::string_view dataKey = "$data";

bool isPlainName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos && name.size() <= 200;
}

} // namespace

UserDefaultsError::UserDefaultsError(Case c, std::filesystem::path p, std::string description)
    : Error(std::move(description)), kind(c), path(std::move(p)) {}

UserDefaultsError UserDefaultsError::unavailable(std::filesystem::path path) {
    std::string text = "The defaults domain is unavailable: " + path.string();
    return {Case::unavailable, std::move(path), std::move(text)};
}

UserDefaultsError UserDefaultsError::unreadable(std::filesystem::path path) {
    std::string text = "The defaults file is not a JSON object: " + path.string();
    return {Case::unreadable, std::move(path), std::move(text)};
}

UserDefaults::UserDefaults(std::filesystem::path file)
    : file_(std::move(file)), lockFile_(std::filesystem::path(file_).concat(".lock")) {
    try {
        createDirectories(file_.parent_path(), 0700);
    } catch (const FileError&) {
        throw UserDefaultsError::unavailable(file_);
    }
}

std::filesystem::path UserDefaults::standardFile() {
    const auto config = userConfigDirectory();
    if (!config) {
        throw UserDefaultsError::unavailable("defaults.json");
    }
    return *config / "Quandrel" / "defaults.json";
}

UserDefaults UserDefaults::standard() {
    return UserDefaults(standardFile());
}

std::filesystem::path UserDefaults::suiteFile(std::string_view suiteName) {
    const auto data = userDataDirectory();
    if (!data || !isPlainName(suiteName)) {
        throw UserDefaultsError::unavailable(std::string(suiteName));
    }
    return *data / "Quandrel" / std::string(suiteName) / "defaults.json";
}

std::optional<Json> UserDefaults::readDomain() const {
    Bytes bytes;
    try {
        bytes = readFile(file_);
    } catch (const FileError& error) {
        if (error.code == ENOENT) {
            return Json::object();
        }
        return std::nullopt;
    }
    if (bytes.empty()) {
        return Json::object();
    }
    try {
        return parseJsonObject(textViewOf(bytes));
    } catch (const JsonReadError&) {
        return std::nullopt;
    }
}

Json UserDefaults::dictionaryRepresentation() const {
    return readDomain().value_or(Json::object());
}

std::optional<Json> UserDefaults::object(std::string_view key) const {
    const Json domain = dictionaryRepresentation();
    const auto it = domain.find(std::string(key));
    if (it == domain.end()) {
        return std::nullopt;
    }
    return *it;
}

std::optional<Bytes> UserDefaults::data(std::string_view key) const {
    const auto value = object(key);
    return value ? dataOf(*value) : std::nullopt;
}

std::optional<std::string> UserDefaults::string(std::string_view key) const {
    const auto value = object(key);
    if (!value || !value->is_string()) {
        return std::nullopt;
    }
    return value->get<std::string>();
}

bool UserDefaults::boolValue(std::string_view key) const {
    const auto value = object(key);
    return value && value->is_boolean() && value->get<bool>();
}

void UserDefaults::set(std::string_view key, Json value) {
    update([&](Json& domain) { domain[std::string(key)] = std::move(value); });
}

void UserDefaults::setData(std::string_view key, ByteView bytes) {
    set(key, dataValue(bytes));
}

void UserDefaults::remove(std::string_view key) {
    update([&](Json& domain) { domain.erase(std::string(key)); });
}

void UserDefaults::update(const std::function<void(Json& domain)>& change) {
    std::lock_guard guard(mutex_);
    LockFile::Guard locked(lockFile_);
    const std::optional<Json> current = readDomain();
    if (!current) {
        throw UserDefaultsError::unreadable(file_);
    }
    Json domain = *current;
    change(domain);
    if (domain != *current) {
        writeFileAtomically(file_, bytesOf(writeJson(domain, JsonWriteOptions::manifest())), 0600);
    }
}

Json UserDefaults::dataValue(ByteView bytes) {
    return Json{{std::string(dataKey), base64Encode(bytes)}};
}

std::optional<Bytes> UserDefaults::dataOf(const Json& value) {
    if (!value.is_object() || value.size() != 1) {
        return std::nullopt;
    }
    const auto it = value.find(std::string(dataKey));
    if (it == value.end() || !it->is_string()) {
        return std::nullopt;
    }
    return base64Decode(it->get_ref<const std::string&>());
}

} // namespace quandrel::platform
