#include "Platform/Host/HostName.hpp"

#include "TestSupport/TestSupport.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <fstream>
#include <unistd.h>

namespace host_name_tests {
namespace {

using namespace quandrel;

TEST(HostName, ReadsThePrettyNameOfMachineInfo) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"PRETTY_HOSTNAME=\"Lisa's Laptop\"\nICON_NAME=computer-laptop\n", "Lisa's Laptop"},
        {"ICON_NAME=x\nPRETTY_HOSTNAME='Studio \"A\"'\n", "Studio \"A\""},
        {"PRETTY_HOSTNAME=Studio\\ Mac # set by hand", "Studio Mac"},
        {"PRETTY_HOSTNAME=", std::nullopt},
        {"PRETTY_HOSTNAME=\"\"", std::nullopt},
        {"# PRETTY_HOSTNAME=Old\nCHASSIS=desktop", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(platform::prettyHostNameFromMachineInfo(text), expected) << text;
    }
}

TEST(HostName, FallsBackToTheKernelHostName) {
    quandrel::testing::TemporaryFolder folder;
    char kernelName[HOST_NAME_MAX + 1] = {};
    ASSERT_EQ(::gethostname(kernelName, sizeof kernelName - 1), 0);
    EXPECT_EQ(platform::localizedHostName(folder.path() / "missing"), std::string(kernelName));

    const auto machineInfo = folder.path() / "machine-info";
    std::ofstream(machineInfo) << "PRETTY_HOSTNAME=\"Front Desk\"\n";
    EXPECT_EQ(platform::localizedHostName(machineInfo), "Front Desk");
}

} // namespace
} // namespace host_name_tests
