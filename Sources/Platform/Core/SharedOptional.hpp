#pragma once

// An optional value whose copies share one instance until one of them is changed:
// for a large value kept in a snapshot that is copied for every publication.

#include <memory>
#include <optional>
#include <utility>

namespace quandrel::platform {

template <class T> class SharedOptional {
public:
    SharedOptional() = default;
    SharedOptional(std::nullopt_t) noexcept {}
    SharedOptional(T value) : value_(std::make_shared<T>(std::move(value))) {}
    SharedOptional(const std::optional<T>& value) {
        if (value) {
            value_ = std::make_shared<T>(*value);
        }
    }

    bool has_value() const noexcept { return value_ != nullptr; }
    explicit operator bool() const noexcept { return has_value(); }
    void reset() noexcept { value_.reset(); }

    const T& operator*() const noexcept { return *value_; }
    const T* operator->() const noexcept { return value_.get(); }
    // Changing it through one copy leaves the others as they were.
    T& operator*() { return *own(); }
    T* operator->() { return own(); }

    operator std::optional<T>() const { return value_ ? std::optional<T>(*value_) : std::nullopt; }

    friend bool operator==(const SharedOptional& a, const SharedOptional& b) {
        if (a.value_ == b.value_) {
            return true;
        }
        return a.value_ && b.value_ && *a.value_ == *b.value_;
    }

private:
    T* own() {
        // One owner means no other copy to keep apart; a count that is already stale
        // can only be too high, which costs a copy.
        if (value_ && value_.use_count() > 1) {
            value_ = std::make_shared<T>(*value_);
        }
        return value_.get();
    }

    std::shared_ptr<T> value_;
};

} // namespace quandrel::platform
