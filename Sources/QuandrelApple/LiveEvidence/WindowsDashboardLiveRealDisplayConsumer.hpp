#pragma once

// The Mac's check of a Windows Dashboard status for the live real-display demo,
// with its embedded default status so that it runs without a file. The texts the
// client shell also reads stand with the status records.

#include "Platform/Core/Bytes.hpp"
#include "QuandrelApple/LiveEvidence/WindowsDashboardStatus.hpp"

#include <string_view>

namespace quandrel::WindowsDashboardLiveRealDisplayConsumer {

// The default status: pretty-printed ASCII JSON, all nine sections, keys in
// declaration order. Its bridge service is at a loopback address, so a harness
// that follows it dials nobody's machine.
extern const std::string_view fixtureJSON;
// The UTF-8 bytes of fixtureJSON, made afresh on each call.
Bytes fixtureData();

} // namespace quandrel::WindowsDashboardLiveRealDisplayConsumer
