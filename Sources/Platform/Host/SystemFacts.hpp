#pragma once

// What a support report tells about this computer and this build.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace quandrel::platform {

struct SystemFacts {
    std::string osVersion;                 // "<PRETTY_NAME>; Linux <kernel release>"
    std::int64_t processorCount = 0;       // configured CPUs
    std::int64_t activeProcessorCount = 0; // CPUs in this process's affinity set
    std::uint64_t physicalMemoryBytes = 0;
    std::string machineArchitecture; // uname's machine field ("x86_64", "aarch64")
    std::string appVersion;          // the build's short version, "unknown" when it has none
    std::string appBuild;            // the build number, "unknown" when it has none
};

SystemFacts currentSystemFacts();

// The cores the calling thread may run on: its affinity set, which a container or
// taskset makes smaller than the machine (the machine's count when the set cannot be
// read). Every pool that sizes itself takes its size from this, never from
// std::thread::hardware_concurrency(), which counts the whole machine.
unsigned usableProcessorCount();

// The operating-system text from os-release content and a kernel release:
// PRETTY_NAME (else NAME, else "Linux"), then "; Linux " and the release.
std::string operatingSystemVersionText(std::string_view osRelease, std::string_view kernelRelease);

} // namespace quandrel::platform
