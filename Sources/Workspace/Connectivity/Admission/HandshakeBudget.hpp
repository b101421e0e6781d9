#pragma once

// What unauthenticated handshakes may cost the host: the hellos the listener
// answers in any rolling minute (per source address, in all, and a reserve for
// addresses that owe it nothing), the handshakes that finished, and how many of an
// address's ended without a pairing or a trusted admission.
//
// Plain state with no lock of its own: the workspace service calls it under its
// lock, so a decision here is atomic with the pending connections it looks at.

#include "Core/Diagnostics/DiagnosticEventLog.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quandrel {

class HandshakeBudget {
public:
    using TimePoint = std::chrono::system_clock::time_point;
    using ConnectionID = std::uint64_t;

    // Unauthenticated handshakes the listener runs in any rolling minute, per source
    // address and in all; beyond either a handshake goes on only for a device that
    // reveals the identity key of an active trust record. Trying handshakes until
    // two legs of a relay show the same code must cost real time, and strangers
    // must not lock out a trusted device.
    static constexpr std::size_t maximumIncomingHandshakesPerMinute = 10;
    static constexpr std::size_t maximumIncomingHandshakesPerMinuteInAll = 30;
    // Beyond the ceiling in all, the reserve still answers a hello from an address
    // that owes nothing, up to this many a minute: a few busy addresses cannot keep
    // a new device from pairing.
    static constexpr std::size_t maximumReservedHandshakesPerMinute = 64;
    // Of these, at most this many at once; the rest come back evenly over the minute.
    static constexpr std::size_t reservedHandshakeBurst = 32;
    // The last of the reserve goes out at most one per pace: in the first seconds of a
    // flood from fresh addresses, each as new as a device, the burst would otherwise go
    // to whoever asks fastest and leave nothing for a device a second after the flood's
    // first round, when every flooder owes or was refused.
    static constexpr std::size_t reservedHandshakeFloor = 8;
    static constexpr double reservedHandshakePace = 0.5; // seconds
    // An address is judged by what it has cost, not by how long it has asked: one
    // with a handshake it has not settled (still under way, or abandoned within the
    // abandoned window) owes one and gets nothing from the reserve, and neither does
    // one whose hello was refused, or served by the reserve, less than this long ago
    // (each refused hello still cost an answer). A device that asks again every ten seconds or more and never
    // abandoned a handshake keeps its place; a flood at its own limit loses it after
    // its first hello.
    static constexpr double reserveRetryInterval = 10.0; // seconds
    static constexpr std::size_t rememberedAskingAddresses = 1'024;
    // When the reserve cannot serve a quiet address, the user hears of it at most this often.
    static constexpr double manyDevicesNoticePeriod = 600.0; // seconds
    // Handshakes from one address that ended without a pairing or a trusted
    // admission; from this many in the window on, that address's next untrusted
    // pairing is refused.
    static constexpr std::size_t abandonedHandshakeLimit = 5;
    static constexpr double abandonedHandshakeWindow = 600.0; // seconds

    // What a hello from an address gets, and what the service says of it outside its lock.
    struct HelloDecision {
        bool admitted = false;
        // A newcomer the reserve could not serve: the "many devices" notice is due.
        bool unserved = false;
        // One row for a flood of refused hellos, naming where it comes from.
        std::optional<DiagnosticDetails> refusalRow;
    };
    HelloDecision admitHello(const std::string& address, TimePoint at);

    // A handshake that finished, from `address`.
    void noteHandshake(ConnectionID connection, std::string address, TimePoint at);
    // The handshake's connection was answered (paired, busy, held back): it was not abandoned.
    void settle(ConnectionID connection);
    // The handshakes from `address` within the window that ended neither settled nor
    // still alive (`isLive`), and hellos answered there that never finished.
    std::size_t abandoned(TimePoint at, ConnectionID except, const std::string& address,
                          const std::function<bool(ConnectionID)>& isLive) const;
    // No handshake from `address` within the window is unsettled (neither under way
    // nor abandoned), and no hello from it was refused within the retry interval.
    // Such an address's connections are the last to give way.
    bool owesNothing(TimePoint at, const std::string& address) const;
    // A trusted device proved its key from `address`; within the window its
    // connections give way only when nothing else can.
    void noteTrusted(const std::string& address, TimePoint at);
    bool trustedLately(TimePoint at, const std::string& address) const;

private:
    // Handshakes from `address` within the window not settled (under way or
    // abandoned), and hellos answered there that never finished.
    std::size_t owes(TimePoint at, const std::string& address) const;
    bool refusedLately(TimePoint at, const std::string& address) const;

    struct IncomingHandshake {
        TimePoint at;
        bool settled = false;
        std::string address;
    };
    std::map<ConnectionID, IncomingHandshake> handshakes_;
    struct Hello {
        TimePoint at;
        std::string address;
        bool reserved = false; // admitted beyond the ceiling in all
    };
    std::vector<Hello> hellos_; // answered, within the abandoned window
    // Hellos refused for load since the last row that said so: their addresses (a few).
    struct RefusedHellos {
        TimePoint rowAt{};
        std::size_t count = 0;
        std::set<std::string> addresses;
    };
    RefusedHellos refused_;
    std::map<std::string, TimePoint> lastRefused_; // per address, its latest hello refused for load
    std::map<std::string, TimePoint> trustedAt_;   // per address, when a trusted device last proved its key
    // The reserve as a bucket: what is left of it, and when that was reckoned.
    double reservedLeft_ = static_cast<double>(reservedHandshakeBurst);
    TimePoint reservedAt_{};
    TimePoint lastReservedHello_{}; // the latest hello the reserve admitted
    TimePoint manyDevicesNoticeAt_{};
};

// An address or device whose untrusted request expired unanswered or was denied
// opens no other untrusted request for a while; each repeat within the memory
// doubles it, up to the limit. Trusted devices are never held back. Plain state,
// called under the service's lock.
class StrangerCoolDowns {
public:
    using TimePoint = std::chrono::system_clock::time_point;

    static constexpr double strangerCoolDown = 60.0;          // seconds
    static constexpr double strangerCoolDownLimit = 600.0;    // seconds
    static constexpr double strangerCoolDownMemory = 3'600.0; // seconds
    // What a held-back device is told ("invalid"), and how a client reads the wait back.
    static constexpr std::string_view coolDownRefusalPrefix = "Wait ";
    static constexpr std::string_view coolDownRefusalSuffix = " seconds before asking again.";
    static constexpr std::string_view coolDownRefusalSuffixOne = " second before asking again.";
    static std::string refusalText(int seconds);
    static std::optional<int> parseRefusal(std::string_view message);

    // Keyed on what the handshake proved ("identity <fingerprint>") and where it came
    // from ("address <address>"), never on a device id a request claims.
    void holdBack(const std::vector<std::string>& keys, TimePoint at);
    // Seconds left of the longer cool-down of this proven identity or address; none when neither has one.
    std::optional<double> left(const std::string& fingerprint, const std::string& address,
                               TimePoint at) const;

private:
    struct CoolDown {
        TimePoint at;         // the last unanswered or denied request
        TimePoint until;      // no untrusted request before this
        unsigned repeats = 0; // earlier ones within the memory
    };
    std::map<std::string, CoolDown> coolDowns_;
};

} // namespace quandrel
