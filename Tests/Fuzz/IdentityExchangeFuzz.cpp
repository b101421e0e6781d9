// Exists for: the identity exchange's strict readers and both sides' checks.
// Reach: DnsSdWorkspaceIdentityResolve::decodeStrict DnsSdWorkspaceIdentityResolve::validate
// Reach: DnsSdWorkspaceIdentity::decodeStrict DnsSdWorkspaceIdentity::validate
// Any payload given to the identity exchange's strict readers fails with a JSON
// or discovery error, or decodes to a message whose own bytes decode back to it;
// the checks of both sides never fail otherwise.
#include "Platform/Json/Json.hpp"
#include "Core/Discovery/DnsSdWorkspaceDiscovery.hpp"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quandrel;
    const ByteView payload(data, size);
    const auto now = std::chrono::system_clock::time_point();
    const auto resolve = DnsSdWorkspaceIdentityResolve::make("request-1", "ipad-1", "AbCdEfGhIjKlMnOpQrStUv",
                                                             "AbCdEfGhIjKlMnOpQrStUvWx");
    try {
        const auto request = DnsSdWorkspaceIdentityResolve::decodeStrict(payload);
        if (DnsSdWorkspaceIdentityResolve::decodeStrict(request.jsonData()) != request) {
            std::abort();
        }
        request.validate("AbCdEfGhIjKlMnOpQrStUv", "mac-1");
    } catch (const DnsSdWorkspaceDiscoveryError&) {
    } catch (const platform::JsonReadError&) {
    } catch (const platform::JsonWriteError&) {
    }
    try {
        const auto identity = DnsSdWorkspaceIdentity::decodeStrict(payload);
        if (DnsSdWorkspaceIdentity::decodeStrict(identity.jsonData()) != identity) {
            std::abort();
        }
        identity.validate(resolve, "192.0.2.10", 48225, now);
    } catch (const DnsSdWorkspaceDiscoveryError&) {
    } catch (const platform::JsonReadError&) {
    } catch (const platform::JsonWriteError&) {
    }
    return 0;
}
