#include "Platform/SystemLog/SystemLog.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <errno.h>
#include <mutex>
#include <syslog.h>
#include <unistd.h>

namespace quandrel::platform {

namespace {

std::mutex& sinkMutex() {
    static std::mutex mutex;
    return mutex;
}

SystemLogSink& installedSink() {
    static SystemLogSink sink;
    return sink;
}

SystemLogSink currentSink() {
    std::lock_guard lock(sinkMutex());
    return installedSink();
}

int priorityOf(SystemLogLevel level) {
    switch (level) {
    case SystemLogLevel::debug:
        return LOG_DEBUG;
    case SystemLogLevel::info:
        return LOG_INFO;
    case SystemLogLevel::notice:
        return LOG_NOTICE;
    case SystemLogLevel::error:
        return LOG_ERR;
    case SystemLogLevel::fault:
        return LOG_CRIT;
    }
    return LOG_NOTICE;
}

// The name the process goes by: its own comm (the main thread's, not the calling
// thread's), which the program sets as people type it, so a start through another path
// or a link says the same. Where the comm is the file name cut to 15 characters, the
// whole file name.
const std::string& processName() {
    static const std::string name = [] {
        std::string comm;
        if (std::FILE* file = std::fopen("/proc/self/comm", "re")) {
            char buffer[32] = {};
            if (std::fgets(buffer, sizeof buffer, file) != nullptr) {
                comm = buffer;
            }
            std::fclose(file);
        }
        while (!comm.empty() && comm.back() == '\n') {
            comm.pop_back();
        }
        const std::string invoked = program_invocation_short_name;
        if (comm.empty() || (comm.size() == 15 && invoked.starts_with(comm))) {
            return invoked;
        }
        return comm;
    }();
    return name;
}

// Lines on standard error are for a developer who asks for them.
bool processLogOnStandardError() {
    const char* value = std::getenv("QUANDREL_DEBUG");
    return value != nullptr && value[0] != '\0' && std::string_view(value) != "0";
}

// Every process of the program logs under one ident, so `journalctl -t quandrel` shows
// them all; a process other than the application names itself in the line.
void writeSyslog(SystemLogLevel level, const std::string& line) {
    static std::once_flag opened;
    std::call_once(opened, [] { openlog(systemLogIdent, LOG_PID, LOG_USER); });
    const bool application = processName() == systemLogIdent;
    const std::string said = application ? line : processName() + ": " + line;
    // The line is data, never a format.
    syslog(priorityOf(level), "%s", said.c_str());
}

} // namespace

std::string_view toString(SystemLogLevel level) {
    switch (level) {
    case SystemLogLevel::debug:
        return "debug";
    case SystemLogLevel::info:
        return "info";
    case SystemLogLevel::notice:
        return "default";
    case SystemLogLevel::error:
        return "error";
    case SystemLogLevel::fault:
        return "fault";
    }
    return "default";
}

SystemLog::SystemLog(std::string subsystem, std::string category)
    : subsystem_(std::move(subsystem)), category_(std::move(category)) {}

void SystemLog::write(SystemLogLevel level, std::string_view message) const {
    if (const auto sink = currentSink()) {
        sink(SystemLogEntry{subsystem_, category_, level, std::string(message)});
        return;
    }
    writeSyslog(level, "[" + subsystem_ + ":" + category_ + "] " + std::string(message));
}

void writeProcessLog(std::string_view message) {
    if (const auto sink = currentSink()) {
        sink(SystemLogEntry{"", "", SystemLogLevel::notice, std::string(message)});
        return;
    }
    const std::string line(message);
    writeSyslog(SystemLogLevel::notice, line);
    if (processLogOnStandardError()) {
        std::fprintf(stderr, "%s[%ld] %s\n", processName().c_str(), static_cast<long>(getpid()), line.c_str());
    }
}

void writeProcessFailure(std::string_view message) {
    if (const auto sink = currentSink()) {
        sink(SystemLogEntry{"", "", SystemLogLevel::error, std::string(message)});
        return;
    }
    const std::string line(message);
    writeSyslog(SystemLogLevel::error, line);
    std::fprintf(stderr, "%s[%ld] %s\n", processName().c_str(), static_cast<long>(getpid()), line.c_str());
}

SystemLogSink replaceSystemLogSink(SystemLogSink sink) {
    std::lock_guard lock(sinkMutex());
    auto previous = std::move(installedSink());
    installedSink() = std::move(sink);
    return previous;
}

struct SystemLogCapture::Storage {
    mutable std::mutex mutex;
    std::vector<SystemLogEntry> entries;
};

SystemLogCapture::SystemLogCapture() : storage_(std::make_shared<Storage>()) {
    previous_ = replaceSystemLogSink([storage = storage_](const SystemLogEntry& entry) {
        std::lock_guard lock(storage->mutex);
        storage->entries.push_back(entry);
    });
}

SystemLogCapture::~SystemLogCapture() {
    replaceSystemLogSink(std::move(previous_));
}

std::vector<SystemLogEntry> SystemLogCapture::entries() const {
    std::lock_guard lock(storage_->mutex);
    return storage_->entries;
}

std::vector<std::string> SystemLogCapture::messages() const {
    std::vector<std::string> result;
    for (auto& entry : entries()) {
        result.push_back(std::move(entry.message));
    }
    return result;
}

std::vector<std::string> SystemLogCapture::messages(std::string_view category) const {
    std::vector<std::string> result;
    for (auto& entry : entries()) {
        if (entry.category == category) {
            result.push_back(std::move(entry.message));
        }
    }
    return result;
}

void SystemLogCapture::clear() {
    std::lock_guard lock(storage_->mutex);
    storage_->entries.clear();
}

} // namespace quandrel::platform
