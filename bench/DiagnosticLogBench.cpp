// Recording one row through the workspace diagnostic log (normalizing, redaction,
// the process and cross-process locks, the rotation check, encoding, the append)
// beside a plain write(2) of the same bytes to a descriptor held open. The
// log should stay within 2x of the plain append at the median. Run with
// --benchmark_enable_random_interleaving=true on a busy machine, on two cores or
// more: a dropped archive is closed off the writing thread.
#include "Workspace/Diagnostics/DiagnosticLog.hpp"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

struct Folder {
    fs::path path;
    Folder() {
        std::string pattern = (fs::temp_directory_path() / "quandrel-bench-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~Folder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

const quandrel::DiagnosticDetails kDetails{{"diagnostic_run_id", "run-bfa307e707c0fff5882361fee945f0eb"},
                                           {"peer_platform", "ipados"},
                                           {"reason_code", "screen_first_render_timeout"},
                                           {"elapsed_ms", "15000"}};

void BM_PlainAppendWrite(benchmark::State& state) {
    Folder folder;
    // The bytes of a real row, so both sides write the same amount.
    quandrel::DiagnosticLog log(folder.path / "sample.jsonl");
    log.record("screen", "first_render_wait", "waiting", "INFO", "session-1", "corr-1", kDetails);
    const std::string line = log.events().back().encodedLine() + "\n";
    const int fd =
        ::open((folder.path / "plain.jsonl").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    for (auto _ : state) {
        if (::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
            state.SkipWithError("write failed");
            break;
        }
    }
    ::close(fd);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * line.size()));
}
BENCHMARK(BM_PlainAppendWrite)->Repetitions(9)->ReportAggregatesOnly(true);

// For context: the same bytes appended the way a self-contained append does it.
void BM_PlainAppendOpenWriteClose(benchmark::State& state) {
    Folder folder;
    const std::string line(420, 'x');
    const fs::path path = folder.path / "plain.jsonl";
    for (auto _ : state) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd < 0 || ::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
            state.SkipWithError("append failed");
            break;
        }
        ::close(fd);
    }
}
BENCHMARK(BM_PlainAppendOpenWriteClose)->Repetitions(9)->ReportAggregatesOnly(true);

void BM_WorkspaceLogRecord(benchmark::State& state) {
    Folder folder;
    quandrel::DiagnosticLog log(folder.path / "quandrel-apple.jsonl");
    for (auto _ : state) {
        log.record("screen", "first_render_wait", "waiting", "INFO", "session-1", "corr-1", kDetails);
    }
}
BENCHMARK(BM_WorkspaceLogRecord)->Repetitions(9)->ReportAggregatesOnly(true);

} // namespace
