#include "Platform/UserDefaults/UserDefaults.hpp"

#include "Platform/Files/Files.hpp"

#include <cstdio>
#include <utility>

namespace quandrel::platform {

UserDefaults::UserDefaults(std::filesystem::path path) : path_(std::move(path)) {
    try {
        const Bytes bytes = readFile(path_);
        values_ = parseJsonObject(textViewOf(bytes));
    } catch (const std::exception&) {
        values_ = Json::object();
    }
}

std::filesystem::path UserDefaults::standardPath() {
    const auto config = userConfigDirectory();
    const std::filesystem::path root = config ? *config : std::filesystem::temp_directory_path();
    return root / "Quandrel" / "defaults.json";
}

std::shared_ptr<UserDefaults> UserDefaults::standard() {
    static const std::shared_ptr<UserDefaults> shared = std::make_shared<UserDefaults>(standardPath());
    return shared;
}

std::optional<Json> UserDefaults::value(std::string_view key) const {
    std::lock_guard lock(mutex_);
    const auto found = values_.find(std::string(key));
    if (found == values_.end()) {
        return std::nullopt;
    }
    return *found;
}

std::optional<bool> UserDefaults::boolValue(std::string_view key) const {
    const auto found = value(key);
    if (!found || !found->is_boolean()) {
        return std::nullopt;
    }
    return found->get<bool>();
}

std::optional<std::string> UserDefaults::stringValue(std::string_view key) const {
    const auto found = value(key);
    if (!found || !found->is_string()) {
        return std::nullopt;
    }
    return found->get<std::string>();
}

void UserDefaults::setBool(std::string_view key, bool value) {
    setValue(key, Json(value));
}

void UserDefaults::setString(std::string_view key, std::string_view value) {
    setValue(key, Json(std::string(value)));
}

void UserDefaults::setValue(std::string_view key, Json value) {
    std::lock_guard lock(mutex_);
    values_[std::string(key)] = std::move(value);
    persistLocked();
}

void UserDefaults::remove(std::string_view key) {
    std::lock_guard lock(mutex_);
    if (values_.erase(std::string(key)) > 0) {
        persistLocked();
    }
}

void UserDefaults::persistLocked() const {
    try {
        createDirectories(path_.parent_path(), 0700);
        const std::string text = writeJson(values_, JsonWriteOptions::manifest());
        writeFileAtomically(path_, ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
                            0600);
    } catch (const std::exception&) {
        // Preferences are best kept: the process goes on with the value in memory.
    }
}

} // namespace quandrel::platform
