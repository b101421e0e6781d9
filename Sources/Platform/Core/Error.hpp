#pragma once

#include <cstdint>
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
    // The number error diagnostics record for this error (an errno, a status, a
    // case's number); 0 for types that name none.
    virtual std::int64_t diagnosticCode() const noexcept { return 0; }

protected:
    Error() = default;
    explicit Error(std::string description) : description_(std::move(description)) {}
    // For errors whose description is composed from fields set after construction.
    void setDescription(std::string description) { description_ = std::move(description); }

private:
    std::string description_;
};

} // namespace quandrel
