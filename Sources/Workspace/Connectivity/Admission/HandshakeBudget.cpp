// The handshake budget and the strangers' cool-downs of the host's admission.

#include "Workspace/Connectivity/Admission/HandshakeBudget.hpp"

#include "Platform/Text/Text.hpp"

#include <algorithm>
#include <cmath>

namespace quandrel {

namespace {

std::chrono::system_clock::duration secondsDuration(double seconds) {
    return std::chrono::duration_cast<std::chrono::system_clock::duration>(
        std::chrono::duration<double>(seconds));
}

} // namespace

HandshakeBudget::HelloDecision HandshakeBudget::admitHello(const std::string& address,
                                                                               TimePoint at) {
    constexpr std::size_t namedAddresses = 32;                  // what one row lists
    constexpr auto refusalRowPeriod = std::chrono::seconds(10); // one row for a flood's many hellos
    HelloDecision decision;
    std::erase_if(hellos_, [&](const Hello& hello) {
        return at - hello.at > secondsDuration(abandonedHandshakeWindow) || hello.at > at;
    });
    std::size_t inAll = 0;
    std::size_t fromAddress = 0;
    bool reservedLately = false; // this address had a hello of the reserve within the retry interval
    for (const auto& hello : hellos_) {
        if (at - hello.at < std::chrono::minutes(1)) {
            inAll += hello.reserved ? 0 : 1;
            fromAddress += hello.address == address ? 1 : 0;
        }
        reservedLately = reservedLately || (hello.reserved && hello.address == address &&
                                            at - hello.at < secondsDuration(reserveRetryInterval));
    }
    // The burst plus what comes back in a minute is the reserve of any minute.
    constexpr double refillPerSecond =
        static_cast<double>(maximumReservedHandshakesPerMinute - reservedHandshakeBurst) / 60.0;
    if (at > reservedAt_) {
        reservedLeft_ = std::min(static_cast<double>(reservedHandshakeBurst),
                                 reservedLeft_ + std::chrono::duration<double>(at - reservedAt_).count() *
                                                     refillPerSecond);
    }
    reservedAt_ = at; // a clock set back refills nothing
    const bool paced = reservedLeft_ < static_cast<double>(reservedHandshakeFloor) + 1.0 &&
                       lastReservedHello_ != TimePoint{} && at >= lastReservedHello_ &&
                       at - lastReservedHello_ < secondsDuration(reservedHandshakePace);
    const bool reserveLeft = reservedLeft_ >= 1.0 && !paced;
    if (fromAddress < maximumIncomingHandshakesPerMinute) {
        // The ceiling in all bounds the work strangers cause; beyond it the reserve
        // answers an address that owes nothing and was not refused lately, so that
        // addresses that keep asking, or abandon what they were given, do not spend
        // what is kept for a device that asks now and then.
        const bool withinAll = inAll < maximumIncomingHandshakesPerMinuteInAll;
        // A trusted device proved its key from here lately: it gets in on its key,
        // beyond the ceiling too, and leaves the reserve to those that have none.
        // One that had the reserve less than the retry interval ago waits it out, as a
        // refused one does: the reserve is for a device asking now and then.
        const bool deserving = !withinAll && !reservedLately && !refusedLately(at, address) &&
                               !trustedLately(at, address) && owes(at, address) == 0;
        if (withinAll || (deserving && reserveLeft)) {
            hellos_.push_back({at, address, !withinAll});
            if (!withinAll) {
                reservedLeft_ -= 1.0;
                lastReservedHello_ = at;
            }
            decision.admitted = true;
        } else if (deserving && (manyDevicesNoticeAt_ == TimePoint{} || at < manyDevicesNoticeAt_ ||
                                 at - manyDevicesNoticeAt_ >= secondsDuration(manyDevicesNoticePeriod))) {
            manyDevicesNoticeAt_ = at;
            decision.unserved = true;
        }
    }
    if (!decision.admitted) {
        if (!lastRefused_.contains(address) && lastRefused_.size() >= rememberedAskingAddresses) {
            std::erase_if(lastRefused_, [&](const auto& entry) {
                return entry.second > at || at - entry.second >= secondsDuration(reserveRetryInterval);
            });
            if (lastRefused_.size() >= rememberedAskingAddresses) {
                lastRefused_.erase(
                    std::min_element(lastRefused_.begin(), lastRefused_.end(),
                                     [](const auto& a, const auto& b) { return a.second < b.second; }));
            }
        }
        lastRefused_[address] = at;
    }
    if (!decision.admitted) {
        auto& refused = refused_;
        refused.count += 1;
        if (refused.addresses.size() < namedAddresses) {
            refused.addresses.insert(address);
        }
        if (refused.rowAt == TimePoint{} || at - refused.rowAt >= refusalRowPeriod || at < refused.rowAt) {
            std::string addresses;
            for (const auto& each : refused.addresses) {
                addresses += (addresses.empty() ? "" : ",") + each;
            }
            decision.refusalRow = DiagnosticDetails{
                {"reason_code", "handshake_rate_limit"},
                {"remote_address", address},
                {"remote_addresses", addresses},
                {"refused_hellos", platform::decimal(static_cast<std::uint64_t>(refused.count))}};
            refused = RefusedHellos{at, 0, {}};
        }
    }
    return decision;
}

void HandshakeBudget::noteHandshake(ConnectionID connection, std::string address, TimePoint at) {
    std::erase_if(handshakes_, [&](const auto& entry) {
        return at - entry.second.at > secondsDuration(abandonedHandshakeWindow) || entry.second.at > at;
    });
    handshakes_[connection] = IncomingHandshake{at, false, std::move(address)};
}

void HandshakeBudget::settle(ConnectionID connection) {
    if (const auto found = handshakes_.find(connection); found != handshakes_.end()) {
        found->second.settled = true;
    }
}

std::size_t HandshakeBudget::abandoned(TimePoint at, ConnectionID except,
                                                 const std::string& address,
                                                 const std::function<bool(ConnectionID)>& isLive) const {
    const auto window = secondsDuration(abandonedHandshakeWindow);
    std::size_t gone = 0;
    std::size_t completed = 0;
    for (const auto& [id, handshake] : handshakes_) {
        if (at - handshake.at > window || handshake.address != address) {
            continue;
        }
        ++completed;
        if (handshake.settled || id == except) {
            continue;
        }
        if (!isLive(id)) {
            ++gone;
        }
    }
    // Handshakes that were answered but never completed: a peer that learnt its
    // code and went away.
    const auto answered =
        static_cast<std::size_t>(std::count_if(hellos_.begin(), hellos_.end(), [&](const Hello& hello) {
            return at - hello.at <= window && hello.address == address;
        }));
    return gone + (answered > completed ? answered - completed : 0);
}

std::size_t HandshakeBudget::owes(TimePoint at, const std::string& address) const {
    const auto window = secondsDuration(abandonedHandshakeWindow);
    std::size_t unsettled = 0;
    std::size_t completed = 0;
    for (const auto& [id, handshake] : handshakes_) {
        if (at - handshake.at > window || handshake.at > at || handshake.address != address) {
            continue;
        }
        ++completed;
        unsettled += handshake.settled ? 0 : 1; // under way or abandoned: owed either way
    }
    const auto answered =
        static_cast<std::size_t>(std::count_if(hellos_.begin(), hellos_.end(), [&](const Hello& hello) {
            return at - hello.at <= window && hello.address == address;
        }));
    return unsettled + (answered > completed ? answered - completed : 0);
}

bool HandshakeBudget::refusedLately(TimePoint at, const std::string& address) const {
    const auto refused = lastRefused_.find(address);
    return refused != lastRefused_.end() && refused->second <= at &&
           at - refused->second < secondsDuration(reserveRetryInterval);
}

bool HandshakeBudget::owesNothing(TimePoint at, const std::string& address) const {
    // An address that keeps asking while refused costs an answer each time: its
    // connections are not those of a device asking now and then.
    return owes(at, address) == 0 && !refusedLately(at, address);
}

void HandshakeBudget::noteTrusted(const std::string& address, TimePoint at) {
    constexpr std::size_t rememberedTrustedAddresses = 64; // a household's devices, many times over
    if (!trustedAt_.contains(address) && trustedAt_.size() >= rememberedTrustedAddresses) {
        trustedAt_.erase(std::min_element(trustedAt_.begin(), trustedAt_.end(),
                                          [](const auto& a, const auto& b) { return a.second < b.second; }));
    }
    trustedAt_[address] = at;
}

bool HandshakeBudget::trustedLately(TimePoint at, const std::string& address) const {
    const auto found = trustedAt_.find(address);
    return found != trustedAt_.end() && found->second <= at &&
           at - found->second <= secondsDuration(abandonedHandshakeWindow);
}

void StrangerCoolDowns::holdBack(const std::vector<std::string>& keys, TimePoint at) {
    const auto memory = secondsDuration(strangerCoolDownMemory);
    std::erase_if(coolDowns_, [&](const auto& entry) {
        return at >= entry.second.until && at - entry.second.at > memory;
    });
    for (const auto& key : keys) {
        auto& entry = coolDowns_[key];
        const bool repeat = entry.at != TimePoint{} && at >= entry.at && at - entry.at <= memory;
        entry.repeats = repeat ? std::min(entry.repeats + 1, 16u) : 0;
        entry.at = at;
        const double seconds = std::min(strangerCoolDown * std::ldexp(1.0, static_cast<int>(entry.repeats)),
                                        strangerCoolDownLimit);
        entry.until = std::max(entry.until, at + secondsDuration(seconds));
    }
}

std::optional<double> StrangerCoolDowns::left(const std::string& fingerprint,
                                                        const std::string& address, TimePoint at) const {
    std::optional<double> left;
    for (const auto& key : {"identity " + fingerprint, "address " + address}) {
        const auto found = coolDowns_.find(key);
        if (found == coolDowns_.end() || at >= found->second.until) {
            continue;
        }
        const double seconds = std::chrono::duration<double>(found->second.until - at).count();
        left = std::max(left.value_or(0.0), seconds);
    }
    return left;
}

std::string StrangerCoolDowns::refusalText(int seconds) {
    const int wait = std::max(seconds, 1);
    return std::string(coolDownRefusalPrefix) + platform::decimal(static_cast<std::int64_t>(wait)) +
           std::string(wait == 1 ? coolDownRefusalSuffixOne : coolDownRefusalSuffix);
}

std::optional<int> StrangerCoolDowns::parseRefusal(std::string_view message) {
    if (!message.starts_with(coolDownRefusalPrefix)) {
        return std::nullopt;
    }
    // "1 second"; and any count with "seconds", as hosts before the singular wrote "1 seconds" too.
    std::string_view digits = message.substr(coolDownRefusalPrefix.size());
    if (digits.ends_with(coolDownRefusalSuffix)) {
        digits.remove_suffix(coolDownRefusalSuffix.size());
    } else if (digits.ends_with(coolDownRefusalSuffixOne) &&
               digits.substr(0, digits.size() - coolDownRefusalSuffixOne.size()) == "1") {
        digits.remove_suffix(coolDownRefusalSuffixOne.size());
    } else {
        return std::nullopt;
    }
    if (digits.empty() || digits.size() > 5 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    int seconds = 0;
    for (const char c : digits) {
        seconds = seconds * 10 + (c - '0');
    }
    return seconds > 0 ? std::optional<int>(seconds) : std::nullopt;
}

} // namespace quandrel
