#pragma once

#include "Platform/Crypto/Crypto.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quandrel::platform {

// A 128-bit universally unique identifier.
class Uuid {
public:
    using Bytes = std::array<std::uint8_t, 16>;

    explicit Uuid(const Bytes& bytes) : bytes_(bytes) {}

    // A fresh random (version 4, RFC 4122 variant) identifier.
    static Uuid random(RandomSource& source = systemRandom());

    // The 36-character 8-4-4-4-12 form, hexadecimal digits in either case.
    static std::optional<Uuid> parse(std::string_view text);

    std::string uppercaseString() const; // "E621E1F8-C36C-495A-93FC-0C247A3E6E5F"
    std::string lowercaseString() const; // "e621e1f8-c36c-495a-93fc-0c247a3e6e5f"

    const Bytes& bytes() const { return bytes_; }
    bool operator==(const Uuid&) const = default;

private:
    std::string text(const char* digits) const;

    Bytes bytes_;
};

} // namespace quandrel::platform
