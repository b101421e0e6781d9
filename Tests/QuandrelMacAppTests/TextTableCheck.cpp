#include "TextTableCheck.hpp"

#include "Platform/Text/Format.hpp"
#include "QuandrelMacApp/Text/MacStringsCatalogue.hpp"

#include <fstream>
#include <nlohmann/json.hpp>

namespace quandrel::testing {
namespace {

struct Expected {
    std::string english;
    bool formatted = false;
};

std::map<std::string, Expected, std::less<>> expectedKeys() {
    std::map<std::string, Expected, std::less<>> keys;
    for (const MacTextRow& row : macStringsCatalogue()) {
        const bool formatted = row.kind == MacTextRowKind::format || row.kind == MacTextRowKind::portal;
        keys.emplace(std::string(row.key), Expected{std::string(row.english), formatted});
    }
    for (const MacSupportTextRow& row : macSupportReportingTextCatalogue()) {
        keys.emplace(std::string(row.key), Expected{std::string(row.english), false});
    }
    return keys;
}

} // namespace

std::vector<std::string> translationTableProblems(const TranslationTable& table) {
    const auto keys = expectedKeys();
    std::vector<std::string> problems;
    for (const auto& [key, expected] : keys) {
        const auto it = table.find(key);
        if (it == table.end()) {
            problems.push_back("missing " + key);
            continue;
        }
        const auto translated = platform::formatPlaceholders(it->second);
        const bool same = expected.formatted
                              ? translated && translated == platform::formatPlaceholders(expected.english)
                              : !translated || translated->empty();
        if (!same) {
            problems.push_back("placeholders " + key);
        }
    }
    for (const auto& [key, text] : table) {
        if (!keys.contains(key)) {
            problems.push_back("unknown " + key);
        }
    }
    return problems;
}

TranslationTable englishTable() {
    TranslationTable table;
    for (const auto& [key, expected] : expectedKeys()) {
        table.emplace(key, expected.english);
    }
    return table;
}

void writeRawTable(const std::filesystem::path& bundle, const std::string& language,
                   const std::string& json) {
    std::filesystem::create_directories(bundle / language);
    std::ofstream(bundle / language / "Localizable.json", std::ios::binary) << json;
}

void writeTable(const std::filesystem::path& bundle, const std::string& language,
                const TranslationTable& table) {
    nlohmann::json object = nlohmann::json::object();
    for (const auto& [key, text] : table) {
        object[key] = text;
    }
    writeRawTable(bundle, language, object.dump());
}

} // namespace quandrel::testing
