// Exists for: the browsed TXT record's parser and the service name rules.
// Reach: DnsSdWorkspaceTXTRecord::fromNetworkData@9 DnsSdWorkspaceDiscoveryContract::decodeEntries@8
// Reach: DnsSdWorkspaceDiscoveryContract::serviceInstanceName
// Reach: DnsSdWorkspaceDiscoveryContract::userFacingServiceName
// Any browsed TXT record either parses to a record whose own bytes parse back to
// the same record, or fails with the one TXT error.
#include "Core/Discovery/DnsSdWorkspaceDiscovery.hpp"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quandrel;
    try {
        const auto record = DnsSdWorkspaceTXTRecord::fromNetworkData(ByteView(data, size));
        if (DnsSdWorkspaceTXTRecord::fromNetworkData(record.networkData()) != record ||
            !DnsSdWorkspaceDiscoveryContract::isValidInstanceID(record.instanceID)) {
            std::abort();
        }
    } catch (const DnsSdWorkspaceDiscoveryError& error) {
        if (error != DnsSdWorkspaceDiscoveryError::invalidTXTRecord()) {
            std::abort();
        }
    }
    // The name rules take any text and never fail.
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto name = DnsSdWorkspaceDiscoveryContract::serviceInstanceName(text, text.substr(0, size / 2));
    (void)DnsSdWorkspaceDiscoveryContract::userFacingServiceName(name, text.substr(size / 2), "W", "C");
    return 0;
}
