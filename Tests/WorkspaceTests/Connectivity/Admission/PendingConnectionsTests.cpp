// Who gives way when the pending places are full, against a fixed clock: the
// connections as the choice sees them, and the one it takes.

#include "Workspace/Connectivity/Admission/PendingConnections.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quandrel {
namespace {

using Pending = PendingConnections;
using Candidate = Pending::EvictionCandidate;
using namespace std::chrono_literals;

const Pending::TimePoint now = Pending::TimePoint{} + std::chrono::hours(1'000);

// Accepted `ago` before now; kind: 'u' unproven (nothing admitted), 'g' hello admitted,
// 's' secure without a request, 't' a trusted device's secure one, 'a' asked.
Candidate pending(const std::string& address, std::chrono::milliseconds ago, char kind, int standing = 1) {
    Candidate candidate;
    candidate.address = address;
    candidate.since = now - ago;
    candidate.standing = standing;
    candidate.admittedHello = kind == 'g' || kind == 's' || kind == 't' || kind == 'a';
    candidate.secure = kind == 's' || kind == 't' || kind == 'a';
    candidate.trusted = kind == 't';
    candidate.asked = kind == 'a';
    return candidate;
}

std::vector<Candidate> graced(std::size_t count, std::chrono::milliseconds ago) {
    std::vector<Candidate> all;
    for (std::size_t i = 0; i < count; ++i) {
        all.push_back(pending("10.0.1." + std::to_string(i), ago, 'g'));
    }
    return all;
}

std::vector<Candidate> operator+(std::vector<Candidate> first, const std::vector<Candidate>& then) {
    first.insert(first.end(), then.begin(), then.end());
    return first;
}

TEST(PendingConnectionEviction, TakesWhatProvedNothingAndSparesWhatHadNoChanceYet) {
    const std::string phone = "10.0.0.2";
    struct Case {
        const char* what;
        std::vector<Candidate> pending; // oldest first
        std::optional<std::size_t> taken;
        std::string address = "10.0.9.9";
        bool addressFull = false;
    };
    const Case cases[] = {
        {"a burst of newcomers after the phone: the youngest goes, not the phone",
         graced(4, 50ms) + std::vector{pending(phone, 100ms, 'u'), pending("10.0.2.1", 60ms, 'u'),
                                       pending("10.0.2.2", 20ms, 'u')},
         6},
        {"an address that owes the budget goes first, in its first moment or not",
         {pending("10.0.2.1", 300ms, 'u', 0), pending(phone, 100ms, 'u')},
         0},
        {"one that had its chance goes before one still in its first moment",
         {pending(phone, 100ms, 'u'), pending("10.0.2.1", 1'500ms, 'u'), pending("10.0.2.2", 20ms, 'u')},
         1},
        {"an address holding two places has had its chance, however young",
         {pending(phone, 100ms, 'u'), pending("10.0.2.1", 50ms, 'u'), pending("10.0.2.1", 30ms, 'u')},
         1},
        {"a secure one that sent no request in its grace goes before all",
         {pending(phone, 100ms, 'u', 0), pending("10.0.2.1", 3'000ms, 's'),
          pending("10.0.2.2", 5'000ms, 'u')},
         1},
        {"more admitted hellos than the grace's places: the oldest of them before a fresh phone",
         std::vector{pending(phone, 100ms, 'u')} + graced(9, 50ms), 1},
        {"the grace's places not exceeded: a fresh one gives way, the youngest",
         std::vector{pending(phone, 100ms, 'u')} + graced(8, 50ms) +
             std::vector{pending("10.0.2.1", 10ms, 'u')},
         9},
        {"from where a trusted device proved its key lately: after a crowded grace",
         std::vector{pending(phone, 3'000ms, 'u', 2)} + graced(9, 50ms), 1},
        {"from where a trusted device proved its key lately: before nothing at all",
         std::vector{pending(phone, 3'000ms, 'u', 2)} + graced(8, 50ms), 0},
        {"an address at its own bound: its oldest, whoever else is there",
         {pending("10.0.2.1", 5'000ms, 'u'), pending("10.0.9.9", 40ms, 'u'), pending("10.0.9.9", 30ms, 'u'),
          pending("10.0.9.9", 20ms, 'u'), pending("10.0.9.9", 10ms, 'u')},
         1,
         "10.0.9.9",
         true},
        {"an address at its own bound whose places are all asked or trusted: none",
         {pending("10.0.2.1", 5'000ms, 'u'), pending("10.0.9.9", 40ms, 'a'), pending("10.0.9.9", 30ms, 't')},
         std::nullopt,
         "10.0.9.9",
         true},
        {"a trusted device's, one being asked and one in its grace: none",
         {pending(phone, 5'000ms, 't'), pending("10.0.2.1", 4'000ms, 'a'), pending("10.0.2.2", 100ms, 'g')},
         std::nullopt},
        {"a clock stepped back: taken as settled, not as in its first moment",
         {pending(phone, 100ms, 'u'), pending("10.0.2.1", -5'000ms, 'u')},
         1},
    };
    for (const auto& each : cases) {
        EXPECT_EQ(Pending::evictionChoice(each.pending, each.address, each.addressFull, now), each.taken)
            << each.what;
    }
}

} // namespace
} // namespace quandrel
