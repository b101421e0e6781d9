#include "Platform/Host/HostName.hpp"

#include <climits>
#include <fstream>
#include <sstream>
#include <string_view>
#include <unistd.h>

namespace quandrel::platform {

namespace {

// One value of an environment-style line: quotes removed, backslash escapes
// taken literally, an unquoted "#" starting a comment.
std::string unquoted(std::string_view value) {
    std::string out;
    char quote = 0;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (quote == 0 && (c == '"' || c == '\'')) {
            quote = c;
        } else if (quote != 0 && c == quote) {
            quote = 0;
        } else if (c == '\\' && quote != '\'' && i + 1 < value.size()) {
            out.push_back(value[++i]);
        } else if (quote == 0 && (c == '#' || c == ' ' || c == '\t')) {
            break;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

} // namespace

std::optional<std::string> environmentFileValue(std::string_view text, std::string_view name) {
    const std::string key = std::string(name) + "=";
    std::optional<std::string> found;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
            line.remove_prefix(1);
        }
        if (line.starts_with(key)) {
            found = unquoted(line.substr(key.size())); // the last assignment wins
        }
    }
    if (!found || found->empty()) {
        return std::nullopt;
    }
    return found;
}

std::optional<std::string> prettyHostNameFromMachineInfo(std::string_view text) {
    return environmentFileValue(text, "PRETTY_HOSTNAME");
}

std::optional<std::string> localizedHostName(const std::filesystem::path& machineInfo) {
    std::ifstream file(machineInfo);
    if (file) {
        std::ostringstream text;
        text << file.rdbuf();
        if (auto pretty = prettyHostNameFromMachineInfo(text.str())) {
            return pretty;
        }
    }
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof name - 1) == 0 && name[0] != '\0') {
        return std::string(name);
    }
    return std::nullopt;
}

std::optional<std::string> localizedHostName() {
    return localizedHostName("/etc/machine-info");
}

} // namespace quandrel::platform
