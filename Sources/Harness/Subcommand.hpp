#pragma once

// One subcommand of quandrel-harness: its options and the run that returns its report.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quandrel::harness {

struct UsageError {
    std::string message;
};

struct Options {
    double timeout = 30;
    bool timeoutGiven = false;                 // for a subcommand whose own default differs
    std::map<std::string, std::string> values; // "--root" and the like
    std::set<std::string> flags;               // "--loopback"

    std::optional<std::filesystem::path> path(const std::string& name) const {
        const auto found = values.find(name);
        return found == values.end() ? std::nullopt : std::optional<std::filesystem::path>(found->second);
    }
    std::optional<std::string> value(const std::string& name) const {
        const auto found = values.find(name);
        return found == values.end() ? std::nullopt : std::optional<std::string>(found->second);
    }
    // A whole decimal number within [low, high]; absent when not given.
    std::optional<std::int64_t> integer(const std::string& name, std::int64_t low, std::int64_t high) const;
};

struct Subcommand {
    std::vector<std::string> options; // value options besides --timeout
    std::vector<std::string> flags;   // options without a value
    std::function<std::string(const Options&)> run;
    bool usesTimeout = true; // false: --timeout is refused, not silently ignored
};

void addDisplayChecks(std::map<std::string, Subcommand>& table);

} // namespace quandrel::harness
