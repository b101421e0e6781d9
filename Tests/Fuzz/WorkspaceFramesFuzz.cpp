// Exists for: WorkspaceWireValidator::decode, the workspace connection's payload decoder.
// Reach: WorkspaceWireValidator::decode WorkspaceWireValidator::decodeJson
// Any payload of a workspace connection, decoded with and without the workspace
// it arrives in, either gives a frame or is refused with one of the system's own
// errors (never another exception, a crash or undefined behaviour).
#include "Workspace/Connectivity/Reception/WorkspaceWireContracts+Validator.hpp"

#include <cstdlib>

namespace {

using namespace quandrel;

const DesktopWorkspaceSnapshot& workspace() {
    static const DesktopWorkspaceSnapshot snapshot = [] {
        auto value = DesktopWorkspaceSnapshot::idle("mac-host", 1, WorkspaceOutcome::none);
        value.status = DesktopWorkspaceStatus::active;
        value.localRole = DesktopWorkspaceRole::host;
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
    refusedOnlyWithOwnErrors([&] { (void)WorkspaceWireValidator::decode(bytes, workspace()); });
    refusedOnlyWithOwnErrors([&] { (void)WorkspaceWireValidator::decode(bytes); });
    return 0;
}
