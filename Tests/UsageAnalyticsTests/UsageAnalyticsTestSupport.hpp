#pragma once

#include "UsageAnalytics/UsageAnalytics.hpp"
#include "TestSupport/TestSupport.hpp"

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace quandrel::testing {

// Records every call; start answers what the test says.
class RecordingBackend final : public UsageAnalyticsBackend {
public:
    struct Logged {
        std::string name;
        UsageAnalyticsParameters parameters;
    };

    explicit RecordingBackend(bool startSucceeds = true) : startSucceeds_(startSucceeds) {}

    bool start() override {
        std::lock_guard lock(mutex_);
        ++starts_;
        calls_.push_back("start");
        return startSucceeds_;
    }
    void withdraw() override {
        std::lock_guard lock(mutex_);
        ++withdrawals_;
        calls_.push_back("withdraw");
    }
    void log(const std::string& name, const UsageAnalyticsParameters& parameters) override {
        std::lock_guard lock(mutex_);
        logged_.push_back({name, parameters});
        calls_.push_back("log");
    }

    int starts() const {
        std::lock_guard lock(mutex_);
        return starts_;
    }
    int withdrawals() const {
        std::lock_guard lock(mutex_);
        return withdrawals_;
    }
    std::vector<Logged> logged() const {
        std::lock_guard lock(mutex_);
        return logged_;
    }
    std::vector<std::string> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    mutable std::mutex mutex_;
    bool startSucceeds_;
    int starts_ = 0;
    int withdrawals_ = 0;
    std::vector<Logged> logged_;
    std::vector<std::string> calls_;
};

// A wall clock the test moves by hand.
class ManualClock {
public:
    std::chrono::system_clock::time_point now() const {
        std::lock_guard lock(mutex_);
        return now_;
    }
    void advance(std::chrono::seconds by) {
        std::lock_guard lock(mutex_);
        now_ += by;
    }
    UsageAnalytics::Clock function() {
        return [this] { return now(); };
    }

private:
    mutable std::mutex mutex_;
    std::chrono::system_clock::time_point now_{std::chrono::seconds(1'800'000'000)};
};

// Defaults in a temporary folder, a recording backend and a manual clock.
struct AnalyticsFixture {
    TemporaryFolder folder;
    std::shared_ptr<platform::UserDefaults> defaults =
        std::make_shared<platform::UserDefaults>(folder.path() / "defaults.json");
    std::shared_ptr<RecordingBackend> backend = std::make_shared<RecordingBackend>();
    ManualClock clock;

    std::shared_ptr<UsageAnalytics> make(UsageAnalyticsContext context = {}) {
        return std::make_shared<UsageAnalytics>(defaults, backend, std::move(context), clock.function());
    }
    // A facade that collects from the start.
    std::shared_ptr<UsageAnalytics> collecting(UsageAnalyticsContext context = {}) {
        auto analytics = make(std::move(context));
        analytics->setConsent(true);
        return analytics;
    }
};

} // namespace quandrel::testing
