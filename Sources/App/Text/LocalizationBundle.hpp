#pragma once

// Where the interface translations live and which one this process shows.
//
// The bundle is a folder "QuandrelApple_QuandrelMacApp.bundle" with one subfolder
// per BCP 47 language tag, each holding "Localizable.json" (an object of key to
// text). The program looks for it in its resource directory ("../share/quandrel"
// from the executable's folder) first, then beside the executable.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quandrel {

struct LocalizationTable {
    std::filesystem::path bundle;
    std::optional<std::string> language; // the chosen tag; absent means the English defaults
    std::map<std::string, std::string, std::less<>> entries;

    const std::string* find(std::string_view key) const;
};

class LocalizationBundle {
public:
    static constexpr std::string_view bundleName = "QuandrelApple_QuandrelMacApp.bundle";
    static constexpr std::string_view tableFileName = "Localizable.json";

    LocalizationBundle() = delete;

    // The bundle folder for a program in `executableFolder`: the resource
    // directory's bundle, else the executable folder's; with neither, the resource
    // directory itself (or, without one, the executable's folder).
    static std::filesystem::path locate(const std::filesystem::path& executableFolder);

    // The language tags of the bundle: subfolders holding a table, sorted.
    static std::vector<std::string> languages(const std::filesystem::path& bundle);

    // One table; absent (with a system-log line) when it cannot be read, is not a
    // JSON object of strings, or names a key twice.
    static std::optional<std::map<std::string, std::string, std::less<>>>
    readTable(const std::filesystem::path& file);

    // Matches ICU's default locale against the bundle's languages and reads the
    // chosen table; no match or an unusable table gives the English defaults.
    static LocalizationTable open(const std::filesystem::path& bundle);

    // The process's table, chosen on first use and kept for the process's life.
    static const LocalizationTable& shared();

    // Makes `shared()` look beside this folder in place of the executable's.
    // Only before first use; false once the table was chosen.
    static bool useExecutableFolderBeforeFirstUse(const std::filesystem::path& folder);

    // How often `open` ran for `shared()` (at most once).
    static std::size_t sharedOpenings();
};

} // namespace quandrel
