#pragma once

#include "Platform/Core/Bytes.hpp"
#include "Core/Discovery/PairingClientCore.hpp"
#include "Core/Protocol/ProtocolModels.hpp"

#include <string_view>

namespace quandrel {

struct PairingClientCoreSmokeResult {
    PairingStart start;
    Bytes encodedStart;
    PairingChallenge challenge;

    bool operator==(const PairingClientCoreSmokeResult&) const = default;
};

// The self-test with fixed sample data. Its sample key belongs to no device and
// exists for this self-test and the loopback harnesses alone; no pairing path
// takes it as a default.
namespace PairingClientCoreSmoke {

inline constexpr std::string_view deterministicPublicKey = "cXVhbmRyZWwtc2VsZnRlc3Qta2V5LTAw";

const PairingChallenge& sampleChallenge();
PairingClientCoreSmokeResult run();

} // namespace PairingClientCoreSmoke

} // namespace quandrel
