#include "App/Text/LocalizationBundle.hpp"

#include "Platform/Files/Files.hpp"
#include "Platform/Json/Json.hpp"
#include "Platform/SystemLog/SystemLog.hpp"
#include "Platform/Text/Locale.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>

namespace quandrel {
namespace {

namespace fs = std::filesystem;

const platform::SystemLog& log() {
    static const platform::SystemLog instance("com.vornik.quandrel.apple", "localization");
    return instance;
}

bool isDirectory(const fs::path& path) {
    std::error_code error;
    return fs::is_directory(path, error);
}

fs::path executableFolder() {
    std::error_code error;
    const fs::path exe = fs::read_symlink("/proc/self/exe", error);
    if (error) {
        return fs::current_path(error);
    }
    return exe.parent_path();
}

struct SharedState {
    std::mutex lock;
    bool chosen = false;
    std::optional<fs::path> folder;
};

SharedState& sharedState() {
    static SharedState state;
    return state;
}

std::atomic<std::size_t> openings{0};

} // namespace

const std::string* LocalizationTable::find(std::string_view key) const {
    const auto it = entries.find(key);
    return it == entries.end() ? nullptr : &it->second;
}

fs::path LocalizationBundle::locate(const fs::path& executableFolder) {
    const fs::path resources = (executableFolder / ".." / "share" / "quandrel").lexically_normal();
    const bool hasResources = isDirectory(resources);
    std::vector<fs::path> candidates;
    if (hasResources) {
        candidates.push_back(resources / bundleName);
    }
    candidates.push_back(executableFolder / bundleName);
    for (const fs::path& candidate : candidates) {
        if (isDirectory(candidate)) {
            return candidate;
        }
    }
    return hasResources ? resources : executableFolder;
}

std::vector<std::string> LocalizationBundle::languages(const fs::path& bundle) {
    std::vector<std::string> tags;
    std::error_code error;
    for (fs::directory_iterator it(bundle, error), end; !error && it != end; it.increment(error)) {
        std::error_code fileError;
        if (it->is_directory(fileError) && fs::is_regular_file(it->path() / tableFileName, fileError)) {
            tags.push_back(it->path().filename().string());
        }
    }
    std::sort(tags.begin(), tags.end());
    return tags;
}

std::optional<std::map<std::string, std::string, std::less<>>>
LocalizationBundle::readTable(const fs::path& file) {
    try {
        const Bytes bytes = platform::readFile(file);
        const platform::Json json = platform::parseJsonObject(
            std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        std::map<std::string, std::string, std::less<>> entries;
        for (const auto& [key, value] : json.items()) {
            if (!value.is_string()) {
                log().error("Ignored the translation table " + file.string() + ": the value of \"" + key +
                            "\" is not a text.");
                return std::nullopt;
            }
            entries.emplace(key, value.get<std::string>());
        }
        return entries;
    } catch (const std::exception& error) {
        log().error("Ignored the translation table " + file.string() + ": " + error.what());
        return std::nullopt;
    }
}

LocalizationTable LocalizationBundle::open(const fs::path& bundle) {
    LocalizationTable table;
    table.bundle = bundle;
    const std::vector<std::string> tags = languages(bundle);
    const std::optional<std::string> language = platform::bestAvailableLanguage(tags);
    if (!language) {
        return table;
    }
    if (auto entries = readTable(bundle / *language / tableFileName)) {
        table.language = language;
        table.entries = std::move(*entries);
    }
    return table;
}

const LocalizationTable& LocalizationBundle::shared() {
    static const LocalizationTable table = [] {
        SharedState& state = sharedState();
        fs::path folder;
        {
            std::lock_guard guard(state.lock);
            state.chosen = true;
            folder = state.folder ? *state.folder : executableFolder();
        }
        openings.fetch_add(1);
        return open(locate(folder));
    }();
    return table;
}

bool LocalizationBundle::useExecutableFolderBeforeFirstUse(const fs::path& folder) {
    SharedState& state = sharedState();
    std::lock_guard guard(state.lock);
    if (state.chosen) {
        return false;
    }
    state.folder = folder;
    return true;
}

std::size_t LocalizationBundle::sharedOpenings() {
    return openings.load();
}

} // namespace quandrel
