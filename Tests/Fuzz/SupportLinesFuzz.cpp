// Exists for: DiagnosticEventLogger::normalizeSupportLines, the re-normalizing of a peer's support lines.
// Reach: DiagnosticEventLogger::normalizeSupportLines@10 DiagnosticEventLogger::sanitizeText
// The steps past each of its refusals by name: their edges inside it differ between the
// suite's build and the fuzz build (21 and 12 on the landed seeds).
// Reach: supportEventIDCandidate isSupportEventID normalizedDetails boundedSupportLines
// Reach: SupportReportContributionValidator::validateDiagnosticEventLine
// Lines a peer contributes are re-normalized into canonical support lines: whatever
// arrives, every line that comes out passes the line validator, the result stays
// within its bounds, and normalizing it again changes nothing.
#include "Core/Diagnostics/DiagnosticEventLog.hpp"
#include "Core/Support/SupportReportProtocol.hpp"

#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quandrel;
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start <= input.size()) {
        const std::size_t end = std::min(input.find('\n', start), input.size());
        lines.push_back(input.substr(start, end - start));
        start = end + 1;
    }
    const auto normalized = DiagnosticEventLogger::normalizeSupportLines(lines, 1000);
    std::size_t bytes = 0;
    for (const auto& line : normalized) {
        bytes += line.size();
        if (!SupportReportContributionValidator::validateDiagnosticEventLine(line)) {
            std::abort();
        }
    }
    if (normalized.size() > 1000 || bytes > 262'144 ||
        DiagnosticEventLogger::normalizeSupportLines(normalized, 1000) != normalized) {
        std::abort();
    }
    (void)DiagnosticEventLogger::sanitizeText(input);
    return 0;
}
