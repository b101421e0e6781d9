#include "Platform/Process/Process.hpp"

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <memory>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace quandrel::platform {

namespace {

std::atomic<std::uint64_t> generation{1};
std::atomic<std::int32_t> cachedProcessID{0};
std::atomic<std::uint64_t> cachedProcessGeneration{0};

void afterForkInChild() noexcept {
    generation.fetch_add(1, std::memory_order_relaxed);
}

struct ForkWatch {
    ForkWatch() { ::pthread_atfork(nullptr, nullptr, &afterForkInChild); }
};

} // namespace

std::uint64_t forkGeneration() noexcept {
    static const ForkWatch watch; // registered before any value can be cached
    return generation.load(std::memory_order_relaxed);
}

std::int32_t currentProcessID() noexcept {
    const std::uint64_t now = forkGeneration();
    if (cachedProcessGeneration.load(std::memory_order_acquire) != now) {
        cachedProcessID.store(static_cast<std::int32_t>(::getpid()), std::memory_order_relaxed);
        cachedProcessGeneration.store(now, std::memory_order_release);
    }
    return cachedProcessID.load(std::memory_order_relaxed);
}

std::uint64_t currentThreadID() noexcept {
    thread_local std::uint64_t cachedGeneration = 0;
    thread_local std::uint64_t cachedThreadID = 0;
    const std::uint64_t now = forkGeneration();
    if (cachedGeneration != now) {
        cachedThreadID = static_cast<std::uint64_t>(::syscall(SYS_gettid));
        cachedGeneration = now;
    }
    return cachedThreadID;
}

std::string demangledName(const char* name) {
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> text(abi::__cxa_demangle(name, nullptr, nullptr, &status),
                                                     &std::free);
    if (status == 0 && text) {
        return text.get();
    }
    return name;
}

namespace {

std::string imageName(const char* path) {
    if (path == nullptr || path[0] == '\0') {
        return "???";
    }
    std::string name(path);
    const auto slash = name.rfind('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

std::string hex(std::uintptr_t value, bool padded) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, padded ? "0x%016" PRIxPTR : "0x%" PRIxPTR, value);
    return buffer;
}

} // namespace

__attribute__((noinline)) std::vector<std::string> callStackSymbols(std::size_t skip,
                                                                    std::size_t maximumFrames) {
    // One frame more for this function itself.
    const std::size_t wanted = maximumFrames + skip + 1;
    std::vector<void*> addresses(wanted);
    const int count = ::backtrace(addresses.data(), static_cast<int>(addresses.size()));
    std::vector<std::string> lines;
    for (int i = static_cast<int>(skip) + 1; i < count; ++i) {
        const auto address = reinterpret_cast<std::uintptr_t>(addresses[static_cast<std::size_t>(i)]);
        Dl_info info{};
        const bool found = ::dladdr(addresses[static_cast<std::size_t>(i)], &info) != 0;
        std::string image = found ? imageName(info.dli_fname) : "???";
        for (char& c : image) {
            if (c == ' ' || c == '\t') {
                c = '_'; // keeps the image one field of the line
            }
        }
        std::string symbol;
        std::uintptr_t offset = 0;
        if (found && info.dli_sname != nullptr && info.dli_saddr != nullptr) {
            symbol = demangledName(info.dli_sname);
            offset = address - reinterpret_cast<std::uintptr_t>(info.dli_saddr);
        } else if (found && info.dli_fbase != nullptr) {
            symbol = hex(reinterpret_cast<std::uintptr_t>(info.dli_fbase), false);
            offset = address - reinterpret_cast<std::uintptr_t>(info.dli_fbase);
        } else {
            symbol = "0x0";
            offset = address;
        }
        const std::size_t index = lines.size();
        lines.push_back(std::to_string(index) + " " + image + " " + hex(address, true) + " " + symbol +
                        " + " + std::to_string(offset));
    }
    return lines;
}

} // namespace quandrel::platform
