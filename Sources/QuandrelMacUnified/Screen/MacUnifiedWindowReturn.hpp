#pragma once

// Moving windows back from the extended display when a share ends. Until the
// extended display exists there is never a window to return.

#include <mutex>
#include <string>
#include <string_view>

namespace quandrel {

enum class MacUnifiedWindowReturnPhase { idle, pending };

struct MacUnifiedWindowReturnSnapshot {
    MacUnifiedWindowReturnPhase phase = MacUnifiedWindowReturnPhase::idle;
    std::string message;

    bool operator==(const MacUnifiedWindowReturnSnapshot&) const = default;
};

class MacUnifiedWindowReturnCoordinator {
public:
    MacUnifiedWindowReturnCoordinator() = default;
    MacUnifiedWindowReturnCoordinator(const MacUnifiedWindowReturnCoordinator&) = delete;
    MacUnifiedWindowReturnCoordinator& operator=(const MacUnifiedWindowReturnCoordinator&) = delete;

    MacUnifiedWindowReturnSnapshot snapshot() const;
    // Drops a pending return; idle with the reason as message.
    void cancel(std::string_view reason);

private:
    mutable std::mutex lock_;
    MacUnifiedWindowReturnSnapshot value_;
};

} // namespace quandrel
