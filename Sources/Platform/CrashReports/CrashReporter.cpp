#include "Platform/CrashReports/CrashReporter.hpp"

#include "Platform/Clock/Clock.hpp"
#include "Platform/Files/Files.hpp"
#include "Platform/Host/SystemFacts.hpp"
#include "Platform/Json/Json.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstring>
#include <ctime>
#include <elf.h>
#include <execinfo.h>
#include <fcntl.h>
#include <fstream>
#include <link.h>
#include <map>
#include <semaphore.h>
#include <sstream>
#include <sys/stat.h>
#include <ucontext.h>
#include <unistd.h>

namespace quandrel::platform {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view reportHeader = "quandrel-crash-report 1";
constexpr int maximumFrames = 64;
constexpr std::array<int, 5> fatalSignals{SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

// ---- Writing, async-signal-safe: fixed buffers, no allocation, no locks of ours ----

struct Out {
    char* data;
    std::size_t capacity;
    std::size_t length = 0;

    void put(const char* text, std::size_t n) {
        for (std::size_t i = 0; i < n && length < capacity; ++i) {
            data[length++] = text[i];
        }
    }
    void put(std::string_view text) { put(text.data(), text.size()); }
    void putUnsigned(std::uint64_t value) {
        char digits[24];
        int n = 0;
        do {
            digits[n++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        while (n > 0) {
            put(&digits[--n], 1);
        }
    }
    void putSigned(std::int64_t value) {
        if (value < 0) {
            put("-", 1);
            putUnsigned(static_cast<std::uint64_t>(-(value + 1)) + 1);
        } else {
            putUnsigned(static_cast<std::uint64_t>(value));
        }
    }
    void putUuid(const std::uint8_t (&id)[16]) {
        static constexpr char hex[] = "0123456789abcdef";
        for (int i = 0; i < 16; ++i) {
            if (i == 4 || i == 6 || i == 8 || i == 10) {
                put("-", 1);
            }
            const char pair[2] = {hex[id[i] >> 4], hex[id[i] & 0xF]};
            put(pair, 2);
        }
    }
};

std::int64_t wallNanoseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// The executable segments of the loaded images, gathered at the moment of a report.
struct Module {
    std::uintptr_t textStart = 0;
    std::uintptr_t textEnd = 0;
    std::uint8_t id[16] = {};
};
constexpr int maximumModules = 512;

struct ModuleTable {
    Module modules[maximumModules];
    int count = 0;
};

void readBuildId(const dl_phdr_info* info, std::uint8_t (&id)[16]) {
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const auto& header = info->dlpi_phdr[i];
        if (header.p_type != PT_NOTE) {
            continue;
        }
        auto at = static_cast<std::uintptr_t>(info->dlpi_addr + header.p_vaddr);
        const std::uintptr_t end = at + header.p_memsz;
        while (at + sizeof(ElfW(Nhdr)) <= end) {
            const auto* note = reinterpret_cast<const ElfW(Nhdr)*>(at);
            const std::uintptr_t name = at + sizeof(ElfW(Nhdr));
            const std::uintptr_t desc = name + ((note->n_namesz + 3) & ~3u);
            const std::uintptr_t next = desc + ((note->n_descsz + 3) & ~3u);
            if (next > end) {
                break;
            }
            if (note->n_type == NT_GNU_BUILD_ID && note->n_namesz == 4 &&
                std::memcmp(reinterpret_cast<const char*>(name), "GNU", 4) == 0) {
                const auto* bytes = reinterpret_cast<const std::uint8_t*>(desc);
                for (std::uint32_t b = 0; b < note->n_descsz && b < 16; ++b) {
                    id[b] = bytes[b];
                }
                return;
            }
            at = next;
        }
    }
}

int collectModule(dl_phdr_info* info, std::size_t, void* context) {
    auto& table = *static_cast<ModuleTable*>(context);
    std::uint8_t id[16] = {};
    readBuildId(info, id);
    for (int i = 0; i < info->dlpi_phnum && table.count < maximumModules; ++i) {
        const auto& header = info->dlpi_phdr[i];
        if (header.p_type == PT_LOAD && (header.p_flags & PF_X) != 0) {
            auto& module = table.modules[table.count++];
            module.textStart = static_cast<std::uintptr_t>(info->dlpi_addr + header.p_vaddr);
            module.textEnd = module.textStart + header.p_memsz;
            std::memcpy(module.id, id, sizeof id);
        }
    }
    return 0;
}

// Frame lines "frame <uuid> <offset>": a return address is looked up one byte back, so a
// call that ends its segment still counts as inside it.
void putFrames(Out& out, void* const* frames, int count, ModuleTable& table) {
    table.count = 0;
    ::dl_iterate_phdr(&collectModule, &table);
    for (int f = 0; f < count; ++f) {
        const auto address = reinterpret_cast<std::uintptr_t>(frames[f]);
        const std::uintptr_t probe = f == 0 ? address : address - 1;
        for (int m = 0; m < table.count; ++m) {
            const auto& module = table.modules[m];
            if (probe >= module.textStart && probe < module.textEnd) {
                out.put("frame ");
                out.putUuid(module.id);
                out.put(" ");
                out.putUnsigned(address - module.textStart);
                out.put("\n");
                break;
            }
        }
    }
}

// The interrupted instruction first, then its callers: the frames of the handler and of
// the signal trampoline are left out.
int interruptedFrames(void* const* raw, int rawCount, void* pc, void** frames) {
    int start = -1;
    for (int i = 0; i < rawCount; ++i) {
        if (raw[i] == pc) {
            start = i;
            break;
        }
    }
    int count = 0;
    if (start < 0) {
        if (pc != nullptr) {
            frames[count++] = pc;
        }
        start = std::min(2, rawCount);
    }
    for (int i = start; i < rawCount && count < maximumFrames; ++i) {
        frames[count++] = raw[i];
    }
    return count;
}

void* contextProgramCounter(void* context) {
    if (context == nullptr) {
        return nullptr;
    }
    [[maybe_unused]] const auto* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
    return reinterpret_cast<void*>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    return reinterpret_cast<void*>(uc->uc_mcontext.pc);
#else
    return nullptr;
#endif
}

// What the crash handler needs, prepared at install so that the handler only copies.
struct CrashHandlerState {
    char folder[PATH_MAX] = {};
    std::size_t folderLength = 0;
    char facts[4096] = {};
    std::size_t factsLength = 0;
    std::int64_t startedNs = 0;
    std::atomic<pid_t> handlingThread{0};
    char report[32768] = {};
    void* raw[maximumFrames + 8] = {};
    void* frames[maximumFrames + 1] = {};
    ModuleTable modules;
};
CrashHandlerState crashState;
std::atomic<bool> crashInstalled{false};

void writeFile(const char* temporary, const char* final, const char* data, std::size_t length) {
    const int fd = ::open(temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        return;
    }
    std::size_t written = 0;
    while (written < length) {
        const ssize_t n = ::write(fd, data + written, length - written);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        written += static_cast<std::size_t>(n);
    }
    ::fsync(fd);
    ::close(fd);
    if (written == length) {
        ::rename(temporary, final);
    } else {
        ::unlink(temporary);
    }
}

void onFatalSignal(int signal, siginfo_t* info, void* context) {
    const int savedErrno = errno;
    auto& s = crashState;
    const pid_t self = ::gettid();
    pid_t none = 0;
    if (!s.handlingThread.compare_exchange_strong(none, self)) {
        if (none != self) {
            // Another thread writes the report and then ends the process.
            for (;;) {
                ::pause();
            }
        }
        // A fault inside the handler: die of it at once.
        ::signal(signal, SIG_DFL);
        ::raise(signal);
        return;
    }
    const std::int64_t now = wallNanoseconds();
    Out out{s.report, sizeof s.report};
    out.put(reportHeader);
    out.put("\nkind crash\nsignal ");
    out.putSigned(signal);
    out.put("\ncode ");
    out.putSigned(info != nullptr ? info->si_code : 0);
    out.put("\nstarted_ns ");
    out.putSigned(s.startedNs);
    out.put("\ntime_ns ");
    out.putSigned(now);
    out.put("\n");
    out.put(s.facts, s.factsLength);
    const int rawCount = ::backtrace(s.raw, maximumFrames + 8);
    const int count = interruptedFrames(s.raw, rawCount, contextProgramCounter(context), s.frames);
    putFrames(out, s.frames, count, s.modules);
    out.put("end\n");

    // <folder>/crash-<seconds>-<pid>.report, written under a temporary name first.
    char final[PATH_MAX + 64];
    Out name{final, sizeof final - 1};
    name.put(s.folder, s.folderLength);
    name.put("/crash-");
    name.putSigned(now / 1'000'000'000);
    name.put("-");
    name.putSigned(::getpid());
    name.put(".report");
    final[name.length] = '\0';
    char temporary[PATH_MAX + 80];
    Out partial{temporary, sizeof temporary - 1};
    partial.put(final, name.length);
    partial.put(".partial");
    temporary[partial.length] = '\0';
    writeFile(temporary, final, s.report, out.length);

    // The default action follows: the process still dies of its signal (a fault raised
    // again on return, a sent signal raised here).
    ::signal(signal, SIG_DFL);
    ::raise(signal);
    errno = savedErrno;
}

std::string oneLine(std::string text) {
    for (auto& c : text) {
        if (c == '\n' || c == '\r' || c == '\0') {
            c = ' ';
        }
    }
    return text.empty() ? "unknown" : text;
}

std::string factsLines(const CrashReportFacts& facts) {
    return "app_version " + oneLine(facts.applicationVersion) + "\napp_build " +
           oneLine(facts.applicationBuild) + "\nos_version " + oneLine(facts.osVersion) + "\narchitecture " +
           oneLine(facts.architecture) + "\ndevice_type " + oneLine(facts.deviceType) + "\n";
}

// ---- The hang watchdog's sample of the main thread ----

struct SampleState {
    std::atomic<bool> requested{false};
    void* raw[maximumFrames + 8] = {};
    void* frames[maximumFrames + 1] = {};
    std::atomic<int> count{0};
    sem_t done;
};
SampleState sampleState;

int sampleSignal() {
    return SIGRTMIN + 4;
}

void onSampleSignal(int, siginfo_t*, void* context) {
    const int savedErrno = errno;
    auto& s = sampleState;
    if (s.requested.exchange(false)) {
        const int rawCount = ::backtrace(s.raw, maximumFrames + 8);
        s.count = interruptedFrames(s.raw, rawCount, contextProgramCounter(context), s.frames);
        ::sem_post(&s.done);
    }
    errno = savedErrno;
}

void installSampleHandler() {
    static std::once_flag once;
    std::call_once(once, [] {
        ::sem_init(&sampleState.done, 0, 0);
        void* warm[4];
        ::backtrace(warm, 4); // loads the unwinder now, not inside a handler
        struct sigaction action {};
        action.sa_sigaction = &onSampleSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_SIGINFO | SA_RESTART;
        ::sigaction(sampleSignal(), &action, nullptr);
    });
}

std::vector<CrashReportFrame> parseFrameLines(std::string_view text) {
    std::vector<CrashReportFrame> frames;
    std::istringstream lines{std::string(text)};
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("frame ", 0) != 0) {
            continue;
        }
        const auto space = line.find(' ', 6);
        CrashReportFrame frame;
        frame.binaryUUID = line.substr(6, space - 6);
        const std::string offset = line.substr(space + 1);
        std::from_chars(offset.data(), offset.data() + offset.size(), frame.offset);
        frames.push_back(std::move(frame));
    }
    return frames;
}

// ---- Reading ----

std::chrono::system_clock::time_point fromUnixNanoseconds(std::int64_t ns) {
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::nanoseconds(ns)));
}

bool isUuidText(std::string_view text) {
    if (text.size() != 36) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') {
                return false;
            }
        } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

template <class Number> std::optional<Number> number(std::string_view text) {
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
        return std::nullopt;
    }
    return value;
}

std::optional<CrashReportFile> parseReport(const fs::path& path, std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        const auto end = text.find('\n', at);
        if (end == std::string_view::npos) {
            return std::nullopt; // torn: every line ends with a line feed
        }
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    if (lines.size() < 2 || lines.front() != reportHeader || lines.back() != "end") {
        return std::nullopt;
    }
    std::map<std::string, std::string, std::less<>> fields;
    std::vector<CrashReportFrame> frames;
    for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
        const auto line = lines[i];
        const auto space = line.find(' ');
        if (space == std::string_view::npos) {
            return std::nullopt;
        }
        const auto key = line.substr(0, space);
        const auto value = line.substr(space + 1);
        if (key == "frame") {
            const auto gap = value.find(' ');
            const auto offset =
                gap == std::string_view::npos ? std::nullopt : number<std::uint64_t>(value.substr(gap + 1));
            if (!offset || !isUuidText(value.substr(0, gap))) {
                return std::nullopt;
            }
            frames.push_back({std::string(value.substr(0, gap)), *offset});
        } else if (!fields.emplace(std::string(key), std::string(value)).second) {
            return std::nullopt;
        }
    }
    const auto field = [&](std::string_view key) -> std::optional<std::string> {
        const auto it = fields.find(key);
        return it == fields.end() ? std::nullopt : std::optional(it->second);
    };
    const auto kind = field("kind");
    const auto started = field("started_ns") ? number<std::int64_t>(*field("started_ns")) : std::nullopt;
    const auto time = field("time_ns") ? number<std::int64_t>(*field("time_ns")) : std::nullopt;
    if (!kind || (*kind != "crash" && *kind != "hang") || !started || !time || *started > *time) {
        return std::nullopt;
    }
    for (auto key : {"app_version", "app_build", "os_version", "architecture", "device_type"}) {
        if (!field(key)) {
            return std::nullopt;
        }
    }
    DiagnosticMetaData meta{*field("app_build"), *field("os_version"), *field("architecture"),
                            *field("device_type")};
    CrashReportFile report;
    report.path = path;
    report.hang = *kind == "hang";
    report.payload.timeStampBegin = fromUnixNanoseconds(*started);
    report.payload.timeStampEnd = fromUnixNanoseconds(*time);
    if (report.hang) {
        report.payload.hangDiagnostics =
            std::vector<HangDiagnostic>{{*field("app_version"), std::move(meta), callStackTreeOf(frames)}};
    } else {
        const auto signal = field("signal") ? number<std::int64_t>(*field("signal")) : std::nullopt;
        const auto code = field("code") ? number<std::int64_t>(*field("code")) : std::nullopt;
        if (!signal || !code) {
            return std::nullopt;
        }
        report.payload.crashDiagnostics = std::vector<CrashDiagnostic>{
            {*field("app_version"), std::move(meta), callStackTreeOf(frames), code, signal}};
    }
    return report;
}

std::string trimmedFileText(const fs::path& path) {
    std::ifstream in(path);
    std::string text;
    std::getline(in, text);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\n')) {
        text.pop_back();
    }
    return text;
}

} // namespace

CrashReportFacts CrashReportFacts::current() {
    const auto system = currentSystemFacts();
    CrashReportFacts facts;
    facts.applicationVersion = system.appVersion;
    facts.applicationBuild = system.appBuild;
    facts.osVersion = system.osVersion;
    facts.architecture = system.machineArchitecture;
    facts.deviceType = trimmedFileText("/sys/class/dmi/id/product_name");
    if (facts.deviceType.empty()) {
        facts.deviceType = "unknown";
    }
    return facts;
}

fs::path defaultCrashReportsFolder() {
    return applicationLogsDirectory().parent_path() / "CrashReports";
}

bool installCrashReporter(const fs::path& folder, const CrashReportFacts& facts) {
    if (crashInstalled.exchange(true)) {
        return true;
    }
    try {
        createDirectories(folder, 0700);
    } catch (const std::exception&) {
        crashInstalled = false;
        return false;
    }
    const std::string path = folder.string();
    const std::string lines = factsLines(facts);
    if (path.size() >= sizeof crashState.folder || lines.size() >= sizeof crashState.facts) {
        crashInstalled = false;
        return false;
    }
    std::memcpy(crashState.folder, path.data(), path.size());
    crashState.folderLength = path.size();
    std::memcpy(crashState.facts, lines.data(), lines.size());
    crashState.factsLength = lines.size();
    crashState.startedNs = wallNanoseconds();

    void* warm[4];
    ::backtrace(warm, 4); // loads the unwinder now, not inside the handler

    // The handler must run where a stack overflow left no stack; one the thread already
    // has (a sanitizer's) is kept.
    stack_t current{};
    if (::sigaltstack(nullptr, &current) != 0 || (current.ss_flags & SS_DISABLE) != 0 ||
        current.ss_size < 65536) {
        static std::vector<char> alternate(std::max<std::size_t>(262144, SIGSTKSZ));
        stack_t stack{};
        stack.ss_sp = alternate.data();
        stack.ss_size = alternate.size();
        ::sigaltstack(&stack, nullptr);
    }
    struct sigaction action {};
    action.sa_sigaction = &onFatalSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    bool all = true;
    for (const int signal : fatalSignals) {
        all = ::sigaction(signal, &action, nullptr) == 0 && all;
    }
    return all;
}

std::vector<CrashReportFrame> currentThreadFrames() {
    void* raw[maximumFrames + 1];
    const int count = ::backtrace(raw, maximumFrames + 1);
    static ModuleTable table; // large; this runs on one thread at a time (tests, the watchdog)
    static std::mutex tableMutex;
    std::lock_guard guard(tableMutex);
    char text[8192];
    Out out{text, sizeof text};
    putFrames(out, raw + 1, count - 1, table);
    return parseFrameLines(std::string_view(text, out.length));
}

// ---- Hang watchdog ----

struct HangWatchdog::Shared {
    std::atomic<std::int64_t> lastTickMonotonicNs{0};
    std::atomic<std::int64_t> lastTickWallNs{0};
    std::atomic<std::uint64_t> ticks{0};
    std::atomic<bool> tickPending{false};
    std::atomic<pid_t> loopThread{0};
    std::atomic<bool> stopped{false};
};

HangWatchdog::HangWatchdog(std::shared_ptr<SerialExecutor> mainLoop, fs::path folder, CrashReportFacts facts,
                           double thresholdSeconds)
    : mainLoop_(std::move(mainLoop)), folder_(std::move(folder)), facts_(std::move(facts)),
      threshold_(thresholdSeconds), shared_(std::make_shared<Shared>()) {}

std::shared_ptr<HangWatchdog> HangWatchdog::start(std::shared_ptr<SerialExecutor> mainLoop, fs::path folder,
                                                  CrashReportFacts facts, double thresholdSeconds) {
    installSampleHandler();
    std::shared_ptr<HangWatchdog> watchdog(
        new HangWatchdog(std::move(mainLoop), std::move(folder), std::move(facts), thresholdSeconds));
    watchdog->thread_ = std::thread([raw = watchdog.get()] { raw->run(); });
    return watchdog;
}

HangWatchdog::~HangWatchdog() {
    stop();
}

void HangWatchdog::stop() {
    {
        std::lock_guard guard(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    shared_->stopped = true;
    if (thread_.joinable()) {
        thread_.join();
    }
}

void HangWatchdog::run() {
    const auto interval = std::chrono::duration<double>(threshold_ / 4);
    const auto thresholdNs = static_cast<std::int64_t>(threshold_ * 1e9);
    std::uint64_t ticksAtLastHang = 0;
    bool inHang = false;
    std::unique_lock lock(mutex_);
    while (!wake_.wait_for(lock, interval, [this] { return stopping_; })) {
        auto shared = shared_;
        if (!shared->tickPending.exchange(true)) {
            mainLoop_->async([shared] {
                if (shared->stopped) {
                    return;
                }
                shared->lastTickMonotonicNs = static_cast<std::int64_t>(monotonicNanoseconds());
                shared->lastTickWallNs = wallNanoseconds();
                shared->loopThread = ::gettid();
                shared->ticks.fetch_add(1);
                shared->tickPending = false;
            });
        }
        const std::uint64_t ticks = shared->ticks.load();
        if (ticks != 0) { // before the loop's first turn, a slow start is no hang
            if (inHang && ticks != ticksAtLastHang) {
                inHang = false;
            }
            const auto since =
                static_cast<std::int64_t>(monotonicNanoseconds()) - shared->lastTickMonotonicNs;
            if (!inHang && since >= thresholdNs) {
                inHang = true;
                ticksAtLastHang = ticks;
                lock.unlock();
                recordHang(shared->lastTickWallNs);
                lock.lock();
            }
        }
        checks_.fetch_add(1);
    }
}

void HangWatchdog::recordHang(std::int64_t hangStartNs) {
    const pid_t thread = shared_->loopThread;
    std::vector<CrashReportFrame> frames;
    static std::mutex sampleMutex; // one sample at a time in the process
    {
        std::lock_guard guard(sampleMutex);
        while (::sem_trywait(&sampleState.done) == 0) {
        }
        sampleState.requested = true;
        if (::tgkill(::getpid(), thread, sampleSignal()) == 0) {
            timespec deadline{};
            ::clock_gettime(CLOCK_REALTIME, &deadline);
            deadline.tv_sec += 2;
            int waited = 0;
            while ((waited = ::sem_timedwait(&sampleState.done, &deadline)) != 0 && errno == EINTR) {
            }
            if (waited == 0) {
                static ModuleTable table;
                char text[8192];
                Out out{text, sizeof text};
                putFrames(out, sampleState.frames, sampleState.count, table);
                frames = parseFrameLines(std::string_view(text, out.length));
            }
        }
        sampleState.requested = false;
    }
    const std::int64_t now = wallNanoseconds();
    std::string report(reportHeader);
    report +=
        "\nkind hang\nstarted_ns " + std::to_string(hangStartNs) + "\ntime_ns " + std::to_string(now) + "\n";
    report += factsLines(facts_);
    for (const auto& frame : frames) {
        report += "frame " + frame.binaryUUID + " " + std::to_string(frame.offset) + "\n";
    }
    report += "end\n";
    try {
        createDirectories(folder_, 0700);
        const auto name = "hang-" + std::to_string(now / 1'000'000'000) + "-" + std::to_string(::getpid()) +
                          "-" + std::to_string(recorded_.load()) + ".report";
        writeFileAtomically(folder_ / name, Bytes(report.begin(), report.end()), 0600);
        recorded_.fetch_add(1);
    } catch (const std::exception&) {
        // No hang report this time; the application goes on.
    }
}

std::shared_ptr<HangWatchdog> startCrashAndHangReports(const std::shared_ptr<SerialExecutor>& mainLoop) {
    static std::atomic<bool> started{false};
    if (started.exchange(true)) {
        return nullptr;
    }
    const auto facts = CrashReportFacts::current();
    const auto folder = defaultCrashReportsFolder();
    installCrashReporter(folder, facts);
    return HangWatchdog::start(mainLoop, folder, facts);
}

// ---- Reading back and delivering ----

CallStackTree callStackTreeOf(const std::vector<CrashReportFrame>& frames) {
    // Each caller is its callee's only sub-frame, as the collectors walk them.
    Json chain = Json::array();
    for (auto it = frames.rbegin(); it != frames.rend(); ++it) {
        Json frame = Json::object();
        frame["binaryUUID"] = it->binaryUUID;
        frame["offsetIntoBinaryTextSegment"] = it->offset;
        frame["subFrames"] = std::move(chain);
        chain = Json::array({std::move(frame)});
    }
    Json stack = Json::object();
    stack["threadAttributed"] = true;
    stack["callStackRootFrames"] = std::move(chain);
    Json root = Json::object();
    root["callStacks"] = Json::array({std::move(stack)});
    return {writeJson(root, JsonWriteOptions::log())};
}

PendingCrashReports readPendingCrashReports(const fs::path& folder) {
    PendingCrashReports pending;
    std::error_code error;
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        const auto name = entry.path().filename().string();
        if ((name.rfind("crash-", 0) == 0 || name.rfind("hang-", 0) == 0) && entry.is_regular_file(error)) {
            files.push_back(entry.path());
        }
    }
    for (const auto& path : files) {
        const auto name = path.filename().string();
        const bool finished = name.size() > 7 && name.ends_with(".report");
        std::optional<CrashReportFile> report;
        try {
            if (finished && fileSize(path) <= 1'048'576) {
                const auto bytes = readFile(path);
                report = parseReport(
                    path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
            }
        } catch (const std::exception&) {
            // Unreadable: listed as damaged below.
        }
        if (report) {
            pending.reports.push_back(std::move(*report));
        } else {
            pending.damaged.push_back(path);
        }
    }
    std::stable_sort(pending.reports.begin(), pending.reports.end(), [](const auto& a, const auto& b) {
        return a.payload.timeStampEnd < b.payload.timeStampEnd;
    });
    std::sort(pending.damaged.begin(), pending.damaged.end());
    return pending;
}

std::vector<std::string> deliverPendingCrashReports(const fs::path& folder, DiagnosticManager& manager) {
    auto pending = readPendingCrashReports(folder);
    // A delivery's newest payloads are taken first and at most 8 of them: groups of 8,
    // oldest group first, leave none unread.
    constexpr std::size_t perDelivery = 8;
    for (std::size_t at = 0; at < pending.reports.size(); at += perDelivery) {
        std::vector<DiagnosticPayload> payloads;
        const std::size_t end = std::min(pending.reports.size(), at + perDelivery);
        for (std::size_t i = at; i < end; ++i) {
            payloads.push_back(pending.reports[i].payload);
        }
        manager.deliver(payloads);
        for (std::size_t i = at; i < end; ++i) {
            std::error_code ignored;
            fs::remove(pending.reports[i].path, ignored);
        }
    }
    std::vector<std::string> damaged;
    for (const auto& path : pending.damaged) {
        damaged.push_back(path.filename().string());
        std::error_code ignored;
        fs::remove(path, ignored);
    }
    return damaged;
}

} // namespace quandrel::platform
