#include "TextTableCheck.hpp"

#include "Platform/Text/Format.hpp"
#include "App/Text/StringsCatalogue.hpp"

#include <fstream>
#include <nlohmann/json.hpp>

namespace quandrel::testing {
namespace {

enum class Form { fixed, formatted, replaced };

struct Expected {
    std::string english;
    Form form = Form::fixed;
};

Form formOf(TextRowKind kind) {
    switch (kind) {
    case TextRowKind::format:
    case TextRowKind::portal:
        return Form::formatted;
    case TextRowKind::replaced:
        return Form::replaced;
    default:
        return Form::fixed;
    }
}

// A text whose "%@" is replaced as plain text must keep that exact form: any
// other placeholder would be shown unreplaced. A '%' before a space or at the
// end ("100 %") is ordinary text.
bool keepsPlainMarker(std::string_view text) {
    bool marker = false;
    for (std::size_t at = text.find('%'); at != std::string_view::npos; at = text.find('%', at + 1)) {
        if (at + 1 == text.size() || text[at + 1] == ' ') {
            continue;
        }
        if (text[at + 1] != '@') {
            return false;
        }
        marker = true;
        ++at;
    }
    return marker;
}

std::map<std::string, Expected, std::less<>> expectedKeys() {
    std::map<std::string, Expected, std::less<>> keys;
    for (const TextRow& row : stringsCatalogue()) {
        keys.emplace(std::string(row.key), Expected{std::string(row.english), formOf(row.kind)});
    }
    for (const SupportTextRow& row : supportReportingTextCatalogue()) {
        keys.emplace(std::string(row.key), Expected{std::string(row.english), Form::fixed});
    }
    for (const SupportTextRow& row : homePlaceOfUseTextCatalogue()) {
        const auto places = platform::formatPlaceholders(row.english);
        keys.emplace(std::string(row.key),
                     Expected{std::string(row.english), places && !places->empty() ? Form::formatted : Form::fixed});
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
        bool same = false;
        switch (expected.form) {
        case Form::formatted:
            same = translated && translated == platform::formatPlaceholders(expected.english);
            break;
        case Form::replaced:
            same = keepsPlainMarker(it->second);
            break;
        case Form::fixed:
            same = !translated || translated->empty();
            break;
        }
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
