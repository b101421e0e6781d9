#pragma once

#include <algorithm>
#include <cstddef>
#include <mutex>
#include <vector>

namespace quandrel {

// Remembers the owners of the most recently finished file operations so that late
// frames of theirs are dropped quietly, with one logged drop per owner.
// Thread-safe; equality of Owner must not call back into the same instance.
template <class Owner> class RecentFileOperationOwners {
public:
    static constexpr std::size_t capacity = 32;

    RecentFileOperationOwners() = default;
    RecentFileOperationOwners(const RecentFileOperationOwners&) = delete;
    RecentFileOperationOwners& operator=(const RecentFileOperationOwners&) = delete;

    // Remembers the owner as the newest; a remembered owner only moves (its mark stays).
    void insert(const Owner& owner) {
        std::lock_guard lock(mutex_);
        std::erase(entries_, owner);
        entries_.push_back(owner);
        if (entries_.size() > capacity) {
            entries_.erase(entries_.begin(), entries_.end() - static_cast<std::ptrdiff_t>(capacity));
        }
        std::erase_if(reported_, [this](const Owner& reported) { return !holds(entries_, reported); });
    }

    bool contains(const Owner& owner) const {
        std::lock_guard lock(mutex_);
        return holds(entries_, owner);
    }

    // Whether a remembered owner matches, for a caller that would otherwise build
    // an owner only to look for it.
    template <class Matches> bool containsIf(Matches&& matches) const {
        std::lock_guard lock(mutex_);
        return std::any_of(entries_.begin(), entries_.end(), matches);
    }

    // Yes at most once per remembered owner; no, without a mark, for any other.
    bool shouldLogDrop(const Owner& owner) {
        std::lock_guard lock(mutex_);
        if (!holds(entries_, owner) || holds(reported_, owner)) {
            return false;
        }
        reported_.push_back(owner);
        return true;
    }

    void removeAll() {
        std::lock_guard lock(mutex_);
        std::vector<Owner>().swap(entries_);
        std::vector<Owner>().swap(reported_);
    }

private:
    static bool holds(const std::vector<Owner>& list, const Owner& owner) {
        return std::find(list.begin(), list.end(), owner) != list.end();
    }

    mutable std::mutex mutex_;
    std::vector<Owner> entries_;  // oldest first
    std::vector<Owner> reported_; // in the order of reporting
};

} // namespace quandrel
