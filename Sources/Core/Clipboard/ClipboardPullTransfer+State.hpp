#pragma once

// The little state both ends of a clipboard pull keep: the requester's wait for
// the answer and then for the payload offer, and the serving side's answers and
// rate limit. None of these types reads a clock or locks: the owner passes the
// time and serialises the calls (the workspace service holds its main lock).

#include "Core/Clipboard/ClipboardPullTransfer.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quandrel {

// Which pull this end waits for and, once answered, which payload offer it expects.
class ClipboardPullAwaitState {
public:
    using TimePoint = std::chrono::system_clock::time_point;

    ClipboardPullAwaitState() = default;

    const std::optional<std::string>& pullOperationID() const { return pullOperationID_; }
    const std::optional<std::string>& connectionInstanceID() const { return connectionInstanceID_; }
    const std::optional<std::string>& payloadOperationID() const { return payloadOperationID_; }
    const std::optional<std::string>& contentKind() const { return contentKind_; }
    const std::optional<std::string>& contentSha256() const { return contentSha256_; }
    TimePoint deadline() const { return deadline_; }
    bool isWaiting() const { return pullOperationID_.has_value(); }
    bool isExpectingPayload() const { return payloadOperationID_.has_value(); }

    // Starts a new wait for the answer to this pull, forgetting any earlier one.
    void beginRequest(std::string pullOperationID, std::string connectionInstanceID, TimePoint now,
                      double responseDeadline);
    // Whether the response answers the awaited pull in time; a late one ends the wait.
    bool isCurrentResponse(const ClipboardPullResponseFrame& response, TimePoint now);
    // Takes a current response: an available one in time arms the wait for its
    // payload (10 s); a late or unavailable one ends the wait.
    bool acceptResponse(const ClipboardPullResponseFrame& response, TimePoint now);
    // Whether the offer is the announced payload in time. A matching offer ends the
    // wait either way; one that does not match leaves it untouched.
    bool isAwaitedPayload(std::string_view operationID, std::string_view connectionInstanceID,
                          std::string_view contentKind, std::string_view sha256, TimePoint now);
    // Ends a wait whose deadline has passed; true when it did.
    bool expireIfNeeded(TimePoint now);
    // Forgets the awaited pull.
    void clear();

private:
    bool matchesPull(const ClipboardPullResponseFrame& response) const;

    std::optional<std::string> pullOperationID_;
    std::optional<std::string> connectionInstanceID_;
    std::optional<std::string> payloadOperationID_;
    std::optional<std::string> contentKind_;
    std::optional<std::string> contentSha256_;
    TimePoint deadline_ = TimePoint::min(); // the distant past
};

// The serving side's answers.
namespace ClipboardPullServePolicy {
inline constexpr std::int64_t maxServedPerWindow = 6;
inline constexpr double rateWindow = 60; // seconds
// The serving device's user setting that switches serving on.
inline constexpr std::string_view settingKey = "ipad-clipboard-pull-serve-enabled";

// "not_permitted" unless all three hold; asked before the clipboard is read.
std::optional<std::string> refusalBeforeRead(bool foreground, bool servingEnabled, bool peerMayAsk);
// available false with the reason and no content fields.
ClipboardPullResponseFrame unavailable(const ClipboardPullRequestFrame& request, std::string reason);
// The answer for the serving side's current clipboard text.
ClipboardPullResponseFrame answerText(const ClipboardPullRequestFrame& request, std::string_view text,
                                      std::string payloadOperationID);
} // namespace ClipboardPullServePolicy

// How often this end serves the peer's pulls: at most `maximum` in any `window`
// seconds.
class ClipboardPullServeLimiter {
public:
    using TimePoint = std::chrono::system_clock::time_point;

    ClipboardPullServeLimiter(std::int64_t maximum, double window) : maximum_(maximum), window_(window) {}

    std::int64_t maximum() const { return maximum_; }
    double window() const { return window_; }
    std::size_t recentServeCount() const { return reads_.size(); }

    // Grants and records a serve when fewer than `maximum` lie within the window;
    // a refusal records nothing.
    bool tryAcquire(TimePoint now);
    // Empties the list of recent serve times.
    void clear() { reads_.clear(); }

private:
    std::int64_t maximum_;
    double window_;
    std::vector<TimePoint> reads_; // oldest first
};

} // namespace quandrel
