#include "HarnessKit/HarnessSupport/HarnessReport.hpp"

#include <gtest/gtest.h>

namespace quandrel {
namespace harness_report_tests {
namespace {

TEST(HarnessReport, ControlCharactersInAValueAreEscaped) {
    const struct {
        std::string value;
        std::string written;
    } rows[] = {
        {"plain text, é and a \\ stay", "plain text, é and a \\ stay"},
        {"A\noverall_status: ready", "A\\noverall_status: ready"},
        {"cr\r tab\t", "cr\\r tab\\t"},
        {std::string("nul\0", 4) + "\x1b[2J", "nul\\u0000\\u001b[2J"},
        {"del\x7f", "del\\u007f"},
        {"next line \xc2\x85 and \xc2\x9f", "next line \\u0085 and \\u009f"},
        {"no-break space \xc2\xa0 stays", "no-break space \xc2\xa0 stays"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(escapedReportValue(row.value), row.written);
        EXPECT_EQ(HarnessReport("MARKER").value("key", row.value).text(), "MARKER\nkey: " + row.written);
    }
}

TEST(HarnessReport, LinesJoinWithoutATrailingLineFeed) {
    HarnessReport report("MARKER");
    report.value("empty", "")
        .number("count", -12)
        .flag("ready", true)
        .optionalValue("marker", std::nullopt, "none");
    report.line("notes: fixed");
    EXPECT_EQ(report.text(), "MARKER\nempty: \ncount: -12\nready: true\nmarker: none\nnotes: fixed");
}

TEST(HarnessReport, MapsPrintSortedAndQuoted) {
    EXPECT_EQ(harnessTextMap({}), "[:]");
    EXPECT_EQ(harnessTextMap({{"b", "say \"hi\""}, {"a", "back\\slash\n"}}),
              R"(["a": "back\\slash\n", "b": "say \"hi\""])");
    EXPECT_EQ(quotedHarnessText("\x01"), R"("\u0001")");
}

} // namespace
} // namespace harness_report_tests
} // namespace quandrel
