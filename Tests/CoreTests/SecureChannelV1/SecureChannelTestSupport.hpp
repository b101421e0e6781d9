#pragma once

#include "Platform/Core/Bytes.hpp"
#include "Core/SecureChannelV1/SecureChannelV1Error.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>

namespace quandrel::testing {

// Hexadecimal digits, spaces allowed between bytes for legibility.
inline Bytes hex(std::string_view text) {
    std::string digits;
    for (const char c : text) {
        if (c != ' ') {
            digits += c;
        }
    }
    Bytes out;
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
        out.push_back(static_cast<std::uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    }
    return out;
}

// The failure the call throws, or a test failure when it throws none or another error.
inline SecureChannelV1Failure failureOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const SecureChannelV1Failure& failure) {
        return failure;
    } catch (const std::exception& other) {
        ADD_FAILURE() << "unexpected error: " << other.what();
        return {SecureChannelV1ErrorKind::malformed, "<other error>"};
    }
    ADD_FAILURE() << "no failure thrown";
    return {SecureChannelV1ErrorKind::malformed, "<no failure>"};
}

inline SecureChannelV1UsageError usageErrorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const SecureChannelV1UsageError& error) {
        return error;
    } catch (const std::exception& other) {
        ADD_FAILURE() << "unexpected error: " << other.what();
        return SecureChannelV1UsageError::wrongState("<other error>");
    }
    ADD_FAILURE() << "no usage error thrown";
    return SecureChannelV1UsageError::wrongState("<none>");
}

} // namespace quandrel::testing
