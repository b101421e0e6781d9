#pragma once

// The facade's only way out of the process: start, withdraw and log one event.

#include <cstdint>
#include <map>
#include <string>
#include <variant>

namespace quandrel {

// A parameter value: text or a 64-bit integer.
struct UsageAnalyticsValue {
    std::variant<std::string, std::int64_t> value;

    static UsageAnalyticsValue string(std::string text) { return {std::move(text)}; }
    static UsageAnalyticsValue integer(std::int64_t number) { return {number}; }

    bool operator==(const UsageAnalyticsValue&) const = default;
};

using UsageAnalyticsParameters = std::map<std::string, UsageAnalyticsValue>;

// Called by the facade under its lock, one call at a time.
class UsageAnalyticsBackend {
public:
    virtual ~UsageAnalyticsBackend() = default;
    // True when events can be logged afterwards.
    virtual bool start() = 0;
    // Stops collection and removes what the service's client holds.
    virtual void withdraw() = 0;
    virtual void log(const std::string& name, const UsageAnalyticsParameters& parameters) = 0;
};

// The hosted service's backend. No service client is built into this application
// yet, so it never starts and nothing is collected.
class HostedUsageAnalyticsBackend final : public UsageAnalyticsBackend {
public:
    bool start() override { return false; }
    void withdraw() override {}
    void log(const std::string&, const UsageAnalyticsParameters&) override {}
};

} // namespace quandrel
