#pragma once

// Times a screen stop the tablet client asked for: the holder arms it when it
// sends the stop and expires it after the timeout, so that a late expiry or a
// stop of another screen never settles a later wait. No clock, no timer, no lock:
// its holder does all three.

#include "Platform/Uuid/Uuid.hpp"
#include "Core/TabletClient/TabletScreenFrames.hpp"

#include <chrono>
#include <optional>
#include <string>

namespace quandrel {

// The seven owner fields of a screen operation, compared exactly.
struct TabletScreenStopOwner {
    std::string requestID;
    std::string hostDeviceID;
    std::string clientDeviceID;
    std::string sessionID;
    std::string connectionInstanceID;
    std::string screenOperationID;
    std::string streamID;

    template <class Frame> static TabletScreenStopOwner of(const Frame& frame) {
        return {frame.requestID, frame.hostDeviceID,         frame.clientDeviceID,
                frame.sessionID, frame.connectionInstanceID, frame.screenOperationID,
                frame.streamID};
    }

    bool operator==(const TabletScreenStopOwner&) const = default;
};

class TabletScreenStopDeadline {
public:
    struct Token {
        TabletScreenStopOwner owner;
        platform::Uuid generation;
        bool operator==(const Token&) const = default;
    };

    static constexpr std::chrono::seconds timeout{3};

    // Arms a new token for the offer's operation, replacing any armed one.
    Token begin(const TabletScreenOfferFrame& offer);
    // True, and idle again, only when exactly this token is armed.
    bool expire(const Token& token);
    // True, and idle again, when the armed token belongs to the offer's operation.
    bool cancel(const TabletScreenOfferFrame& offer);
    void cancelAll() { current_.reset(); }

    const std::optional<Token>& current() const { return current_; }

private:
    std::optional<Token> current_;
};

} // namespace quandrel
