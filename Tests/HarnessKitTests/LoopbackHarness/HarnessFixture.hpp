#pragma once

// A harness's fixture report with its run's port (and root) filled in.

#include <fstream>
#include <sstream>
#include <string>

namespace quandrel::testing {

inline std::string harnessFixture(const std::string& name, const std::string& port,
                                  const std::string& root = "") {
    std::ifstream file(std::string(QUANDREL_HARNESS_FIXTURES) + "/" + name);
    std::stringstream buffer;
    buffer << file.rdbuf();
    std::string text = buffer.str();
    while (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    for (const auto& [mark, value] :
         {std::pair<std::string, std::string>{"@PORT@", port}, {"@ROOT@", root}}) {
        for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark, at + value.size())) {
            text.replace(at, mark.size(), value);
        }
    }
    return text;
}

// The port of "127.0.0.1:<port>".
inline std::string portOf(const std::string& target) {
    return target.substr(target.rfind(':') + 1);
}

} // namespace quandrel::testing
