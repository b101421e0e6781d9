// Exists for: MacUnifiedWorkspaceWireValidator::decode, the workspace connection's payload decoder.
// Reach: MacUnifiedWorkspaceWireValidator::decode MacUnifiedWorkspaceWireValidator::decodeJson
// Any payload of a workspace connection, decoded with and without the workspace
// it arrives in, either gives a frame or is refused with one of the system's own
// errors (never another exception, a crash or undefined behaviour).
#include "QuandrelMacUnified/Connectivity/Reception/MacUnifiedWorkspaceWireContracts+Validator.hpp"

#include <cstdlib>

namespace {

using namespace quandrel;

const MacDesktopWorkspaceSnapshot& workspace() {
    static const MacDesktopWorkspaceSnapshot snapshot = [] {
        auto value = MacDesktopWorkspaceSnapshot::idle("mac-host", 1, MacWorkspaceOutcome::none);
        value.status = MacDesktopWorkspaceStatus::active;
        value.localRole = MacDesktopWorkspaceRole::host;
        value.hostDeviceID = "mac-host";
        value.clientDeviceID = "phone-client";
        value.requestID = "request-1";
        value.sessionID = "workspace-1";
        value.connectionInstanceID = "connection-1";
        return value;
    }();
    return snapshot;
}

template <class Decode> void refusedOnlyWithOwnErrors(Decode decode) {
    try {
        decode();
    } catch (const Error&) {
        // every refusal of the decoders and validators is one of the system's errors
    } catch (...) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const ByteView bytes(data, size);
    refusedOnlyWithOwnErrors([&] { (void)MacUnifiedWorkspaceWireValidator::decode(bytes, workspace()); });
    refusedOnlyWithOwnErrors([&] { (void)MacUnifiedWorkspaceWireValidator::decode(bytes); });
    return 0;
}
