// A program that dies on purpose of the fatal signal named by its argument, with the
// crash reporter installed: `quandrel-crash-report-child <folder> segv|bus|ill|fpe|abort`.

#include "Platform/CrashReports/CrashReporter.hpp"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// The faults are real ones; the sanitizers must not report them first.
__attribute__((noinline, no_sanitize("address", "undefined"))) void crashWithSegmentationFault() {
    volatile int* volatile nowhere = nullptr;
    *nowhere = 1;
}

__attribute__((noinline, no_sanitize("address", "undefined"))) void
crashWithBusError(const std::string& folder) {
    // Reading a shared mapping past the end of its (empty) file.
    const std::string path = folder + "/empty-mapping";
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    void* mapping = ::mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0);
    ::unlink(path.c_str());
    if (mapping == MAP_FAILED) {
        std::_Exit(3);
    }
    volatile char value = *static_cast<volatile char*>(mapping);
    (void)value;
}

__attribute__((noinline, no_sanitize("address", "undefined"))) void crashWithIllegalInstruction() {
#if defined(__x86_64__)
    __builtin_trap(); // ud2
#else
    std::raise(SIGILL);
#endif
}

__attribute__((noinline, no_sanitize("address", "undefined"))) void crashWithDivisionByZero() {
    // Both operands read at run time: 1 / x alone is compiled to a comparison, no division.
    volatile int dividend = 7;
    volatile int zero = 0;
    volatile int quotient = dividend / zero;
    (void)quotient;
#if !defined(__x86_64__)
    std::raise(SIGFPE); // integer division does not trap everywhere
#endif
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <folder> segv|bus|ill|fpe|abort\n", argv[0]);
        return 2;
    }
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    quandrel::platform::CrashReportFacts facts{"9.8.7", "4321", "Test OS 1 (x); Linux 6.1", "x86_64",
                                               "Test Machine"};
    if (!quandrel::platform::installCrashReporter(argv[1], facts)) {
        return 3;
    }
    const std::string what = argv[2];
    if (what == "segv") {
        crashWithSegmentationFault();
    } else if (what == "bus") {
        crashWithBusError(argv[1]);
    } else if (what == "ill") {
        crashWithIllegalInstruction();
    } else if (what == "fpe") {
        crashWithDivisionByZero();
    } else if (what == "abort") {
        std::abort();
    }
    return 4;
}
