#pragma once

// Facts about the running process and the calling thread.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quandrel::platform {

// getpid() and gettid() (the kernel's identifier of the calling thread), remembered
// between calls and taken afresh in a child after fork().
std::int32_t currentProcessID() noexcept;
std::uint64_t currentThreadID() noexcept;

// Changes in the child of every fork(): a value cached under one generation (a
// descriptor whose lock or offset the parent shares, an identifier) is stale under another.
std::uint64_t forkGeneration() noexcept;

// A C++ symbol or type name in its readable form; the input itself when it does
// not demangle.
std::string demangledName(const char* mangled);

// The calling thread's symbolised call stack, innermost first, one line a frame in
// the shape "<index> <image> 0x<address> <symbol> + <offset>": index from 0, the
// image's file name ("???" when unknown), the return address as 16 hexadecimal
// digits, the demangled symbol and the decimal offset into it. Without a symbol the
// last two fields are the image's load address in hexadecimal and the offset into
// the image ("0x0" and the address itself when there is no image either).
// The first line is the caller of this function; `skip` drops that many more.
std::vector<std::string> callStackSymbols(std::size_t skip = 0, std::size_t maximumFrames = 64);

} // namespace quandrel::platform
