#pragma once

#include "PlatformTests/Network/NetworkTestSupport.hpp"
#include "Platform/DNSSD/DnsSd.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <csignal>
#include <string>
#include <string_view>

namespace quandrel::dnssd_testing {

using namespace std::chrono_literals;
using network_testing::Recorder;

// Every test here talks to the daemon that scripts/run-with-avahi started inside
// its namespace; run anywhere else it fails rather than reach the machine's own.
class DaemonTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* netns = std::getenv("QUANDREL_TEST_NETNS");
        ASSERT_TRUE(netns != nullptr && std::string_view(netns) == "avahi")
            << "run through scripts/run-with-avahi (ctest does)";
    }

    // An orderly stop: the daemon withdraws what it published and leaves the bus.
    static void stopDaemon() { signalDaemon(SIGTERM); }
    // A crash: the daemon vanishes without a word; its clients learn it from the bus.
    static void killDaemon() { signalDaemon(SIGKILL); }

private:
    static void signalDaemon(int signal) {
        const char* pid = std::getenv("QUANDREL_AVAHI_DAEMON_PID");
        ASSERT_NE(pid, nullptr);
        ASSERT_EQ(::kill(static_cast<pid_t>(std::atol(pid)), signal), 0);
    }
};

// The latest complete set a browser reported, with waiting.
class BrowseWatcher {
public:
    explicit BrowseWatcher(const std::shared_ptr<platform::DnsSdBrowser>& browser) {
        // The handlers may still run after the watcher went.
        browser->setResultsHandler([reports = reports_](const auto& results) { reports->add(results); });
        browser->setStateHandler([states = states_](const auto& state) { states->add(state); });
    }

    const platform::DnsSdBrowseResult* find(const std::vector<platform::DnsSdBrowseResult>& results,
                                            std::string_view name) const {
        for (const auto& result : results) {
            if (result.endpoint.asService() != nullptr && result.endpoint.asService()->name == name) {
                return &result;
            }
        }
        return nullptr;
    }

    std::optional<platform::DnsSdBrowseResult> waitFor(std::string_view name,
                                                       std::chrono::milliseconds timeout = 10s) const {
        std::optional<platform::DnsSdBrowseResult> found;
        reports_->waitUntil(
            [&](const auto& reports) {
                if (!reports.empty()) {
                    if (const auto* result = find(reports.back(), name); result != nullptr && result->txtRecord) {
                        found = *result;
                    }
                }
                return found.has_value();
            },
            timeout);
        return found;
    }

    bool waitForAbsence(std::string_view name, std::chrono::milliseconds timeout = 10s) const {
        return reports_->waitUntil(
            [&](const auto& reports) { return !reports.empty() && find(reports.back(), name) == nullptr; },
            timeout);
    }

    bool waitForState(platform::DnsSdBrowserState::Kind kind, std::chrono::milliseconds timeout = 10s) const {
        return states_->waitUntil(
            [&](const auto& states) {
                return std::any_of(states.begin(), states.end(), [&](const auto& s) { return s.kind == kind; });
            },
            timeout);
    }

    std::vector<platform::DnsSdBrowserState> states() const { return states_->values(); }

private:
    std::shared_ptr<Recorder<std::vector<platform::DnsSdBrowseResult>>> reports_ =
        std::make_shared<Recorder<std::vector<platform::DnsSdBrowseResult>>>();
    std::shared_ptr<Recorder<platform::DnsSdBrowserState>> states_ =
        std::make_shared<Recorder<platform::DnsSdBrowserState>>();
};

// RFC 6763 record data from key=value texts, in the order given.
inline Bytes txtRecord(std::initializer_list<std::string_view> entries) {
    Bytes bytes;
    for (const auto entry : entries) {
        bytes.push_back(static_cast<std::uint8_t>(entry.size()));
        bytes.insert(bytes.end(), entry.begin(), entry.end());
    }
    return bytes;
}

} // namespace quandrel::dnssd_testing
