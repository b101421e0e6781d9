// Exists for: DiagnosticLogEvent's line decoder and its own line writer.
// Reach: DiagnosticLogEvent::fromLine DiagnosticLogEvent::fromJson DiagnosticLogEvent::encodedLine
// One line of a diagnostic log: decoding never crashes, and a decoded row encodes
// to a line that decodes to the same row, byte for byte what the JSON library writes.
#include "Platform/Json/Json.hpp"
#include "Core/Diagnostics/DiagnosticEventLog.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    quandrel::DiagnosticLogEvent row;
    try {
        row = quandrel::DiagnosticLogEvent::fromLine(line);
    } catch (const quandrel::platform::JsonReadError&) {
        return 0;
    }
    std::string encoded;
    try {
        encoded = row.encodedLine();
    } catch (...) {
        std::abort();
    }
    if (encoded.find('\n') != std::string::npos ||
        !(quandrel::DiagnosticLogEvent::fromLine(encoded) == row) ||
        encoded != quandrel::platform::writeJson(row.toJson(), quandrel::platform::JsonWriteOptions::log())) {
        std::abort();
    }
    return 0;
}
