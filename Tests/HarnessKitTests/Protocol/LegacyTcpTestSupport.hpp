#pragma once

// A bounded wait for the process's descriptor count to come back: a loopback
// run's worker lets go of its listening socket a moment after the run returned,
// and an earlier test's worker may still be letting go of its own, so fewer is fine.

#include "Platform/Sockets/Sockets.hpp"
#include "TestSupport/ThrownError.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace quandrel::testing {

inline bool descriptorCountReturnsTo(std::size_t expected) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (platform::openDescriptorCount() > expected) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace quandrel::testing
