#include "Platform/Host/SystemFacts.hpp"
#include "TestSupport/TestSupport.hpp"

#include <gtest/gtest.h>

namespace system_facts_tests {
namespace {

using quandrel::platform::operatingSystemVersionText;

TEST(SystemFacts, DescribeTheRunningMachine) {
    const auto facts = quandrel::platform::currentSystemFacts();
    std::string machine = quandrel::testing::runCommand("uname -m");
    while (!machine.empty() && machine.back() == '\n') {
        machine.pop_back();
    }
    ASSERT_FALSE(machine.empty());
    EXPECT_EQ(facts.machineArchitecture, machine);
    EXPECT_GE(facts.processorCount, 1);
    EXPECT_GE(facts.activeProcessorCount, 1);
    EXPECT_LE(facts.activeProcessorCount, facts.processorCount);
    EXPECT_GT(facts.physicalMemoryBytes, 0u);
    EXPECT_NE(facts.osVersion.find("; Linux "), std::string::npos);
    EXPECT_FALSE(facts.appVersion.empty());
    EXPECT_FALSE(facts.appBuild.empty());
}

TEST(SystemFacts, OperatingSystemTextComesFromOsRelease) {
    struct Case {
        const char* osRelease;
        const char* expected;
    };
    const Case cases[] = {
        {"NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n",
         "Debian GNU/Linux 12 (bookworm); Linux 6.1.0-13-amd64"},
        {"NAME=Fedora\n", "Fedora; Linux 6.1.0-13-amd64"},
        {"", "Linux; Linux 6.1.0-13-amd64"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(operatingSystemVersionText(c.osRelease, "6.1.0-13-amd64"), c.expected) << c.osRelease;
    }
}

} // namespace
} // namespace system_facts_tests
