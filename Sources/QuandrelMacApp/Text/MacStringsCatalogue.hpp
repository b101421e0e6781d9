#pragma once

// The rows of the interface text table as data, for the key list and checks.

#include <span>
#include <string_view>

namespace quandrel {

// replaced: a fixed text kept with its "%@", which is replaced as plain text where shown.
enum class MacTextRowKind { text, portal, replaced, listElement, format, choice };

struct MacTextRow {
    MacTextRowKind kind = MacTextRowKind::text;
    std::string_view property; // constant or function (selector ids for formats and choices)
    int element = 0;           // 1-based position in its list; 0 for other kinds
    std::string_view key;
    std::string_view english;
};

struct MacSupportTextRow {
    std::string_view key;
    std::string_view english;
};

// Every row of MacStrings, in declaration order.
std::span<const MacTextRow> macStringsCatalogue();

// The texts support-report code resolves through MacSupportReportingText.
std::span<const MacSupportTextRow> macSupportReportingTextCatalogue();

} // namespace quandrel
