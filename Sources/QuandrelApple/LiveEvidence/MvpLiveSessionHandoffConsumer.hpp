#pragma once

// The Mac's check of a Windows live-session hand-off, with its embedded default
// hand-off so that it runs without a file.

#include "Platform/Core/Bytes.hpp"
#include "QuandrelApple/LiveEvidence/AppleMvpLiveSessionHandoffReadiness.hpp"
#include "QuandrelApple/LiveEvidence/WindowsMvpLiveSessionHandoff.hpp"

#include <string_view>

namespace quandrel::MvpLiveSessionHandoffConsumer {

// The default hand-off: pretty-printed ASCII JSON, keys in declaration order. Its
// host is a loopback address, so a harness that follows it dials nobody's machine.
extern const std::string_view fixtureJSON;
// The UTF-8 bytes of fixtureJSON, made afresh on each call.
Bytes fixtureData();

} // namespace quandrel::MvpLiveSessionHandoffConsumer
