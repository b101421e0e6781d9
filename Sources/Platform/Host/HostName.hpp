#pragma once

// The name people know this computer by.

#include <filesystem>
#include <optional>
#include <string>

namespace quandrel::platform {

// The pretty host name (PRETTY_HOSTNAME in /etc/machine-info, as hostnamectl
// sets it), else the kernel's host name; none when both are empty.
std::optional<std::string> localizedHostName();

// The same, reading the machine-info file at `machineInfo` (tests).
std::optional<std::string> localizedHostName(const std::filesystem::path& machineInfo);

// The PRETTY_HOSTNAME value of machine-info text (shell-style assignment, with
// optional single or double quotes and backslash escapes); none when absent or empty.
std::optional<std::string> prettyHostNameFromMachineInfo(std::string_view text);

// The value of NAME in environment-style text (machine-info, os-release) by the
// same rules; none when absent or empty.
std::optional<std::string> environmentFileValue(std::string_view text, std::string_view name);

} // namespace quandrel::platform
