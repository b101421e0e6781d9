// The hello budget's decisions against a clock the test moves: who the reserve
// serves while addresses squat, flood or keep asking, and what stays bounded.

#include "Workspace/Connectivity/Admission/HandshakeBudget.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quandrel {
namespace {

using Budget = HandshakeBudget;
using namespace std::chrono_literals;

// One budget, its clock, and the handshakes that follow an admitted hello: each
// address behaves as its pattern says once it is let in.
struct BudgetDriver {
    enum class Then { abandon, settle, keepSilent };

    Budget budget;
    Budget::TimePoint now = Budget::TimePoint{} + std::chrono::hours(1'000);
    Budget::ConnectionID nextConnection = 1;

    void advance(std::chrono::milliseconds by) { now += by; }
    bool hello(const std::string& address, Then then) {
        const auto decision = budget.admitHello(address, now);
        if (decision.admitted) {
            const auto id = nextConnection++;
            budget.noteHandshake(id, address, now);
            if (then == Then::settle) {
                budget.settle(id);
            }
        }
        return decision.admitted;
    }
};

std::string attacker(std::size_t i) {
    return "198.18." + std::to_string(1 + i / 200) + "." + std::to_string(1 + i % 200);
}

// A table of attacks, each for two minutes with the clock stepped every 100 ms. A
// new device asks once, from an address of its own, every 3 s from the first second;
// a patient device asks from one address every 12 s until it is let in. In a flood's
// first round every address is as new as a new device, so one asking then may miss.
struct Attack {
    const char* name;
    std::size_t addresses;
    std::chrono::milliseconds period; // each address asks again this often
    BudgetDriver::Then then;          // what an admitted attacker does
    std::size_t newDevicesIn;         // of 10
    double patientInWithin;           // seconds
};

class HandshakeBudgetUnderAttack : public ::testing::TestWithParam<Attack> {};

TEST_P(HandshakeBudgetUnderAttack, NewAndPatientDevicesGetInFromTheFirstSecond) {
    const auto attack = GetParam();
    BudgetDriver driver;
    std::size_t newDevicesIn = 0;
    std::size_t newDevicesAsked = 0;
    std::optional<double> patientInAt;
    std::size_t admittedInAll = 0;
    constexpr std::size_t minutes = 2;
    std::vector<std::size_t> admittedPerMinute(minutes, 0);
    constexpr auto step = 100ms;
    for (std::size_t tick = 0; tick < minutes * 600; ++tick) {
        const auto at = std::chrono::milliseconds(tick * step.count());
        // Attackers spread over their period, as the bench's do.
        for (std::size_t i = 0; i < attack.addresses; ++i) {
            const auto offset = attack.period * static_cast<long>(i) / static_cast<long>(attack.addresses);
            if (at >= offset && (at - offset) % attack.period < step) {
                if (driver.hello(attacker(i), attack.then)) {
                    ++admittedInAll;
                    ++admittedPerMinute[tick / 600];
                }
            }
        }
        if (at % 3'000ms < step && newDevicesAsked < 10) {
            const auto address = "198.19.3." + std::to_string(1 + newDevicesAsked++);
            if (driver.hello(address, BudgetDriver::Then::settle)) {
                ++newDevicesIn;
                ++admittedPerMinute[tick / 600];
            }
        }
        if (!patientInAt && at % 12'000ms < step && driver.hello("198.19.4.1", BudgetDriver::Then::settle)) {
            patientInAt = std::chrono::duration<double>(at).count();
            ++admittedPerMinute[tick / 600];
        }
        driver.advance(step);
    }
    EXPECT_GE(newDevicesIn, attack.newDevicesIn);
    ASSERT_TRUE(patientInAt.has_value());
    EXPECT_LE(*patientInAt, attack.patientInWithin);
    // Bounded all the same: the ceiling and the reserve, in any minute.
    for (const auto admitted : admittedPerMinute) {
        EXPECT_LE(admitted, Budget::maximumIncomingHandshakesPerMinuteInAll +
                                Budget::maximumReservedHandshakesPerMinute);
    }
    EXPECT_GT(admittedInAll, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, HandshakeBudgetUnderAttack,
    ::testing::Values(
        // Squatters: many connections rotating over 100 or 250 addresses, asking again
        // as soon as they are closed, silent once in.
        Attack{"Squat100", 100, 500ms, BudgetDriver::Then::keepSilent, 9, 30},
        Attack{"Squat250", 250, 1'000ms, BudgetDriver::Then::keepSilent, 9, 30},
        // Floods of hellos from many fresh addresses, each at its own limit, leaving once answered.
        Attack{"Flood96", 96, 6'000ms, BudgetDriver::Then::abandon, 9, 30},
        Attack{"Flood250", 250, 6'000ms, BudgetDriver::Then::abandon, 8, 30},
        // Addresses that settle what they get (told busy, say) but keep asking fast.
        Attack{"BusyAskers", 250, 2'000ms, BudgetDriver::Then::settle, 9, 30}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HandshakeBudget, AnAddressThatAbandonsLosesTheReserveAndOneThatSettlesKeepsIt) {
    BudgetDriver driver;
    // The ceiling in all is spent by others this minute.
    for (std::size_t i = 0; i < Budget::maximumIncomingHandshakesPerMinuteInAll; ++i) {
        ASSERT_TRUE(driver.hello(attacker(i), BudgetDriver::Then::settle));
    }
    const struct {
        const char* address;
        BudgetDriver::Then then;
        bool againLater;
    } rows[] = {
        {"10.0.0.1", BudgetDriver::Then::abandon, false},    // learnt its code and left
        {"10.0.0.2", BudgetDriver::Then::keepSilent, false}, // still holds a handshake it did not use
        {"10.0.0.3", BudgetDriver::Then::settle, true},      // answered: it owes nothing
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.address);
        EXPECT_TRUE(driver.hello(row.address, row.then)) << "the reserve serves an address that owes nothing";
    }
    driver.advance(std::chrono::seconds(static_cast<int>(Budget::reserveRetryInterval)));
    for (const auto& row : rows) {
        SCOPED_TRACE(row.address);
        EXPECT_EQ(driver.hello(row.address, row.then), row.againLater);
        EXPECT_EQ(driver.budget.owesNothing(driver.now, row.address), row.againLater);
    }
    // An abandoned handshake is owed for the whole window, then forgotten; so is the
    // address a trusted device proved its key from.
    driver.budget.noteTrusted("10.0.0.9", driver.now);
    EXPECT_TRUE(driver.budget.trustedLately(driver.now, "10.0.0.9"));
    EXPECT_FALSE(driver.budget.trustedLately(driver.now, "10.0.0.3"));
    driver.advance(std::chrono::seconds(static_cast<int>(Budget::abandonedHandshakeWindow)) + 1s);
    EXPECT_TRUE(driver.budget.owesNothing(driver.now, "10.0.0.1"));
    EXPECT_FALSE(driver.budget.trustedLately(driver.now, "10.0.0.9"));
}

TEST(HandshakeBudget, AHelloRefusedLatelyWaitsTheRetryIntervalForTheReserve) {
    BudgetDriver driver;
    for (std::size_t i = 0; i < Budget::maximumIncomingHandshakesPerMinuteInAll; ++i) {
        ASSERT_TRUE(driver.hello(attacker(i), BudgetDriver::Then::settle));
    }
    // The reserve's burst goes to addresses that owe nothing, down to its floor at once;
    // its last places go one a pace, then it is empty.
    for (std::size_t i = 0; i < Budget::reservedHandshakeBurst - Budget::reservedHandshakeFloor; ++i) {
        ASSERT_TRUE(driver.hello("10.1.0." + std::to_string(i), BudgetDriver::Then::settle));
    }
    EXPECT_FALSE(driver.hello("10.1.1.1", BudgetDriver::Then::settle)) << "within the pace";
    const auto pace = std::chrono::milliseconds(static_cast<int>(Budget::reservedHandshakePace * 1'000));
    std::size_t paced = 0;
    for (std::size_t i = 0; i < 2 * Budget::reservedHandshakeFloor; ++i) {
        driver.advance(pace);
        if (!driver.hello("10.1.2." + std::to_string(i), BudgetDriver::Then::settle)) {
            break;
        }
        ++paced;
    }
    // The floor, and the little that came back meanwhile.
    EXPECT_GE(paced, Budget::reservedHandshakeFloor);
    EXPECT_LE(paced, Budget::reservedHandshakeFloor + 4);
    EXPECT_FALSE(driver.hello("10.2.0.1", BudgetDriver::Then::settle));
    // What comes back goes to an address not refused within the interval, not to the one asking again.
    driver.advance(5s);
    EXPECT_FALSE(driver.hello("10.2.0.1", BudgetDriver::Then::settle)) << "refused 5 s ago";
    EXPECT_TRUE(driver.hello("10.2.0.2", BudgetDriver::Then::settle));
    driver.advance(std::chrono::seconds(static_cast<int>(Budget::reserveRetryInterval)));
    EXPECT_TRUE(driver.hello("10.2.0.1", BudgetDriver::Then::settle)) << "asked again after the interval";
}

TEST(HandshakeBudget, AnAddressATrustedDeviceProvedItsKeyFromLeavesTheReserveToOthers) {
    BudgetDriver driver;
    for (std::size_t i = 0; i < Budget::maximumIncomingHandshakesPerMinuteInAll; ++i) {
        ASSERT_TRUE(driver.hello(attacker(i), BudgetDriver::Then::abandon));
    }
    // The phone gets in on its key beyond the ceiling; asking every 3 s it would
    // otherwise take half of what the reserve gets back.
    driver.budget.noteTrusted("10.0.0.2", driver.now);
    EXPECT_FALSE(driver.hello("10.0.0.2", BudgetDriver::Then::settle));
    driver.advance(std::chrono::seconds(static_cast<int>(Budget::reserveRetryInterval)));
    EXPECT_FALSE(driver.hello("10.0.0.2", BudgetDriver::Then::settle));
    EXPECT_TRUE(driver.hello("10.0.0.3", BudgetDriver::Then::settle)) << "a stranger still gets the reserve";
}

TEST(HandshakeBudget, TheRolloverOfTheMinuteKeepsTheBounds) {
    BudgetDriver driver;
    std::size_t admitted = 0;
    for (std::size_t i = 0; i < 1'000; ++i) {
        admitted += driver.hello(attacker(i), BudgetDriver::Then::abandon) ? 1 : 0;
    }
    EXPECT_EQ(admitted, Budget::maximumIncomingHandshakesPerMinuteInAll + Budget::reservedHandshakeBurst -
                            Budget::reservedHandshakeFloor);
    // At the rollover the ceiling comes back, but only within each address's own limit.
    driver.advance(61s);
    std::size_t fromOne = 0;
    for (int i = 0; i < 20; ++i) {
        fromOne += driver.hello("10.3.0.2", BudgetDriver::Then::settle) ? 1 : 0;
    }
    EXPECT_EQ(fromOne, Budget::maximumIncomingHandshakesPerMinute);
}

} // namespace
} // namespace quandrel
