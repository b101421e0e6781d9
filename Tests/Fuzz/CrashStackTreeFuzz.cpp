// Exists for: CrashDiagnosticCollector::frames, the frame extraction of a crash's call-stack tree.
// Reach: CrashDiagnosticCollector::frames@17
// A call-stack tree as delivered with a crash or hang: frame extraction stays within
// its limits and never crashes, whatever the JSON holds.
#include "Core/Diagnostics/CrashDiagnosticCollector.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view json(reinterpret_cast<const char*>(data), size);
    const auto extracted = quandrel::CrashDiagnosticCollector::frames(json);
    if (extracted.values.size() > quandrel::CrashDiagnosticCollector::maximumFrames) {
        std::abort();
    }
    for (const auto& frame : extracted.values) {
        if (frame.size() != 3 || frame.at("binary_uuid").size() != 36) {
            std::abort();
        }
    }
    return 0;
}
