#pragma once

// The little state both ends of a clipboard pull keep. Until pulls are built this
// Mac never asks for one, so nothing is ever awaited, and it never serves one.

#include "QuandrelApple/Clipboard/ClipboardPullTransfer.hpp"

#include <chrono>
#include <cstdint>
#include <string_view>
#include <vector>

namespace quandrel {

// Which pull this Mac waits for and, once answered, which payload offer it expects.
// Used only under the workspace service's main lock.
class ClipboardPullAwaitState {
public:
    using TimePoint = std::chrono::system_clock::time_point;

    // True when the offer is the payload announced by this Mac's accepted pull and
    // its deadline has not passed. Nothing is awaited yet: always false.
    bool isAwaitedPayload(std::string_view operationID, std::string_view connectionInstanceID,
                          std::string_view contentKind, std::string_view sha256, TimePoint now) const;
    // Forgets the awaited pull.
    void clear() {}
};

// How often this Mac serves the peer's pulls: at most `maximum` in `window` seconds.
// Used only under the workspace service's main lock.
class ClipboardPullServeLimiter {
public:
    using TimePoint = std::chrono::system_clock::time_point;

    ClipboardPullServeLimiter(std::int64_t maximum, double window) : maximum_(maximum), window_(window) {}

    std::int64_t maximum() const { return maximum_; }
    double window() const { return window_; }
    std::size_t recentServeCount() const { return reads_.size(); }
    // Empties the list of recent serve times.
    void clear() { reads_.clear(); }

private:
    std::int64_t maximum_;
    double window_;
    std::vector<TimePoint> reads_; // oldest first
};

inline bool ClipboardPullAwaitState::isAwaitedPayload(std::string_view, std::string_view, std::string_view,
                                                      std::string_view, TimePoint) const {
    return false;
}

} // namespace quandrel
