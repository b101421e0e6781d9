#pragma once

#include <exception>
#include <string>
#include <utility>

namespace quandrel {

// Base of every error enumeration of the system. Each derived class fixes its
// description when it is built, so what() never allocates or fails.
class Error : public std::exception {
public:
    const char* what() const noexcept override { return description_.c_str(); }
    const std::string& description() const noexcept { return description_; }

protected:
    Error() = default;
    explicit Error(std::string description) : description_(std::move(description)) {}
    // For errors whose description is composed from fields set after construction.
    void setDescription(std::string description) { description_ = std::move(description); }

private:
    std::string description_;
};

} // namespace quandrel
