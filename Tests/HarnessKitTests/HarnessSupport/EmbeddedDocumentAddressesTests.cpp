// The embedded harness documents name sample hosts. A harness that follows one
// dials what it names, so every address in them is a loopback address: a
// private-network address would reach a machine on someone's network.
#include "HarnessKit/DemoPackage/DemoPackageConsumer.hpp"
#include "HarnessKit/DemoPackage/DemoLaunchpadRealDisplayConsumer.hpp"
#include "HarnessKit/LiveEvidence/DemoLiveSessionHandoffConsumer.hpp"
#include "HarnessKit/LiveEvidence/WindowsDashboardLiveRealDisplayConsumer.hpp"

#include <gtest/gtest.h>
#include <regex>

namespace quandrel {
namespace embedded_document_addresses_tests {
namespace {

TEST(EmbeddedHarnessDocuments, EveryDottedAddressIsLoopback) {
    struct Row {
        const char* name;
        std::string_view text;
        std::size_t minimumAddresses;
    };
    const std::vector<Row> rows = {
        {"demo package", DemoPackageConsumer::fixtureJSON, 0},
        {"launchpad", DemoLaunchpadRealDisplayConsumer::fixtureJSON, 1},
        {"hand-off", DemoLiveSessionHandoffConsumer::fixtureJSON, 1},
        {"dashboard status", WindowsDashboardLiveRealDisplayConsumer::fixtureJSON, 1},
    };
    // Four dot-separated runs of digits, not inside a longer run of digits and dots.
    const std::regex dotted(R"((?:^|[^0-9.])([0-9]+)\.([0-9]+)\.([0-9]+)\.([0-9]+)(?![0-9.]))");
    for (const auto& row : rows) {
        const std::string text(row.text);
        std::size_t found = 0;
        for (auto it = std::sregex_iterator(text.begin(), text.end(), dotted); it != std::sregex_iterator();
             ++it) {
            ++found;
            const auto& match = *it;
            EXPECT_EQ(match[1].str(), "127") << row.name << ": " << match.str();
            for (int part = 2; part <= 4; ++part) {
                EXPECT_LE(std::stoi(match[part].str()), 255) << row.name << ": " << match.str();
            }
        }
        EXPECT_GE(found, row.minimumAddresses) << row.name;
    }
    // The Windows host of the samples is 127.0.0.2, apart from the Mac's own 127.0.0.1.
    EXPECT_NE(std::string(DemoLiveSessionHandoffConsumer::fixtureJSON).find("\"127.0.0.2:48223\""),
              std::string::npos);
    EXPECT_NE(std::string(WindowsDashboardLiveRealDisplayConsumer::fixtureJSON).find("\"127.0.0.2\""),
              std::string::npos);
}

} // namespace
} // namespace embedded_document_addresses_tests
} // namespace quandrel
