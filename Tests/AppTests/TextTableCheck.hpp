#pragma once

// Checks a translation table against the interface text catalogue and the texts
// resolved through SupportReportingText.

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace quandrel::testing {

using TranslationTable = std::map<std::string, std::string, std::less<>>;

// One line per problem: "missing <key>", "unknown <key>", "placeholders <key>".
std::vector<std::string> translationTableProblems(const TranslationTable& table);

// Every key with its English text: the table that translates nothing.
TranslationTable englishTable();

// Writes `table` as "<bundle>/<language>/Localizable.json".
void writeTable(const std::filesystem::path& bundle, const std::string& language,
                const TranslationTable& table);
void writeRawTable(const std::filesystem::path& bundle, const std::string& language, const std::string& json);

} // namespace quandrel::testing
