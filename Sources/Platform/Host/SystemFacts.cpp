#include "Platform/Host/SystemFacts.hpp"

#include "BuildFacts.hpp"
#include "Platform/Host/HostName.hpp"

#include <fstream>
#include <sched.h>
#include <sstream>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace quandrel::platform {

namespace {

std::string readText(const char* path) {
    std::ifstream file(path);
    std::ostringstream text;
    if (file) {
        text << file.rdbuf();
    }
    return text.str();
}

std::string orUnknown(const char* value) {
    return value != nullptr && value[0] != '\0' ? std::string(value) : std::string("unknown");
}

} // namespace

std::string operatingSystemVersionText(std::string_view osRelease, std::string_view kernelRelease) {
    auto name = environmentFileValue(osRelease, "PRETTY_NAME");
    if (!name) {
        name = environmentFileValue(osRelease, "NAME");
    }
    std::string text = name ? *name : std::string("Linux");
    if (!kernelRelease.empty()) {
        text += "; Linux ";
        text += kernelRelease;
    }
    return text;
}

unsigned usableProcessorCount() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) {
        return static_cast<unsigned>(CPU_COUNT(&set));
    }
    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<unsigned>(online) : 1;
}

SystemFacts currentSystemFacts() {
    SystemFacts facts;
    struct utsname names {};
    std::string release;
    if (::uname(&names) == 0) {
        release = names.release;
        facts.machineArchitecture = names.machine;
    } else {
        facts.machineArchitecture = "unknown";
    }
    std::string osRelease = readText("/etc/os-release");
    if (osRelease.empty()) {
        osRelease = readText("/usr/lib/os-release");
    }
    facts.osVersion = operatingSystemVersionText(osRelease, release);

    const long configured = ::sysconf(_SC_NPROCESSORS_CONF);
    facts.processorCount = configured > 0 ? configured : 1;
    facts.activeProcessorCount = usableProcessorCount();
    struct sysinfo info {};
    if (::sysinfo(&info) == 0) {
        facts.physicalMemoryBytes =
            static_cast<std::uint64_t>(info.totalram) * static_cast<std::uint64_t>(info.mem_unit);
    }
    facts.appVersion = orUnknown(buildfacts::marketingVersion);
    facts.appBuild = orUnknown(buildfacts::bundleVersion);
    return facts;
}

} // namespace quandrel::platform
