#pragma once

// The Mac's consumer of a Windows launchpad and its real-display capture, with its
// embedded sample launchpad so that it runs without a file.

#include "Platform/Core/Bytes.hpp"
#include "QuandrelApple/DemoPackage/WindowsMvpDemoPackage.hpp"

#include <string_view>

namespace quandrel::MvpLaunchpadRealDisplayConsumer {

// The sample launchpad: pretty-printed ASCII JSON, keys in declaration order.
extern const std::string_view fixtureJSON;
// The UTF-8 bytes of fixtureJSON, made afresh on each call.
Bytes fixtureData();

} // namespace quandrel::MvpLaunchpadRealDisplayConsumer
