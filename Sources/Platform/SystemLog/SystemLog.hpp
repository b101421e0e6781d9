#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quandrel::platform {

// The ident every process of the program logs under (the application's own name).
inline constexpr const char* systemLogIdent = "quandrel";

// Severity of a system-log line. `notice` is the platform's default level.
enum class SystemLogLevel { debug, info, notice, error, fault };

// "debug", "info", "default", "error", "fault".
std::string_view toString(SystemLogLevel level);

struct SystemLogEntry {
    std::string subsystem; // empty for process-log lines
    std::string category;  // empty for process-log lines
    SystemLogLevel level = SystemLogLevel::notice;
    std::string message;

    bool operator==(const SystemLogEntry&) const = default;
};

// Receives every line in place of the system log while it is installed.
using SystemLogSink = std::function<void(const SystemLogEntry&)>;

// Lines to the system log (syslog, kept by journald), tagged with a subsystem
// and a category. Cheap to copy; safe to use from any thread.
class SystemLog {
public:
    SystemLog(std::string subsystem, std::string category);

    void debug(std::string_view message) const { write(SystemLogLevel::debug, message); }
    void info(std::string_view message) const { write(SystemLogLevel::info, message); }
    void notice(std::string_view message) const { write(SystemLogLevel::notice, message); }
    void error(std::string_view message) const { write(SystemLogLevel::error, message); }
    void fault(std::string_view message) const { write(SystemLogLevel::fault, message); }
    void write(SystemLogLevel level, std::string_view message) const;

    const std::string& subsystem() const { return subsystem_; }
    const std::string& category() const { return category_; }

private:
    std::string subsystem_;
    std::string category_;
};

// One line to the system log (the journal, under systemLogIdent), untagged: the
// platform's process-wide log call. Standard error gets it too when QUANDREL_DEBUG is
// set (and not "0").
void writeProcessLog(std::string_view message);
// The same for the reason a process ends: standard error always gets it, since
// whoever started the process reads it there.
void writeProcessFailure(std::string_view message);

// Installs a process-wide sink that takes every line in place of syslog and
// standard error; an empty sink restores them. Returns the sink it replaced.
SystemLogSink replaceSystemLogSink(SystemLogSink sink);

// Captures every line written while it lives (tests read the lines back).
// Captures nest: the previous sink returns when this one goes.
class SystemLogCapture {
public:
    SystemLogCapture();
    ~SystemLogCapture();
    SystemLogCapture(const SystemLogCapture&) = delete;
    SystemLogCapture& operator=(const SystemLogCapture&) = delete;

    std::vector<SystemLogEntry> entries() const;
    // Messages in order; with a category, only that category's.
    std::vector<std::string> messages() const;
    std::vector<std::string> messages(std::string_view category) const;
    void clear();

private:
    struct Storage;
    std::shared_ptr<Storage> storage_;
    SystemLogSink previous_;
};

} // namespace quandrel::platform
