#pragma once

// Remembers the one workspace end the tablet side is waiting on, so that a late
// expiry or acknowledgement settles only the arming it belongs to. It holds no
// clock and starts no timer: its holder does both and guards it with its own lock.

#include "Platform/Uuid/Uuid.hpp"

#include <optional>
#include <string>

namespace quandrel {

// The workspace an end was sent for; compared exactly (no trimming, case matters).
struct TabletWorkspaceEndOwner {
    std::string sessionID;
    std::string connectionInstanceID;

    bool operator==(const TabletWorkspaceEndOwner&) const = default;
};

class TabletWorkspaceEndDeadline {
public:
    // One arming: the owner and a generation that is new every time.
    class Token {
    public:
        const TabletWorkspaceEndOwner& owner() const { return owner_; }
        const platform::Uuid& generation() const { return generation_; }
        bool operator==(const Token&) const = default;

    private:
        friend class TabletWorkspaceEndDeadline;
        Token(TabletWorkspaceEndOwner owner, platform::Uuid generation)
            : owner_(std::move(owner)), generation_(generation) {}

        TabletWorkspaceEndOwner owner_;
        platform::Uuid generation_;
    };

    // Seconds the holder waits before it calls expire.
    static constexpr double timeout = 5.0;

    // Arms a new token for the owner, dropping any armed one whatever its owner.
    Token begin(TabletWorkspaceEndOwner owner);
    // True, and idle again, only when exactly this token is armed.
    bool expire(const Token& token);
    // True, and idle again, when the armed token has this owner; the generation is not compared.
    bool acknowledge(const TabletWorkspaceEndOwner& owner);
    void cancelAll() { current_.reset(); }

    const std::optional<Token>& current() const { return current_; }

private:
    std::optional<Token> current_;
};

} // namespace quandrel
