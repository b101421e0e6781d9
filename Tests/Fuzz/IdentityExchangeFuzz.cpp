// Any payload given to the identity exchange's strict readers fails with a JSON
// or discovery error, or decodes to a message whose own bytes decode back to it;
// the checks of both sides never fail otherwise.
#include "QuandrelApple/Discovery/BonjourWorkspaceDiscovery.hpp"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quandrel;
    const ByteView payload(data, size);
    const auto now = std::chrono::system_clock::time_point();
    const auto resolve = BonjourWorkspaceIdentityResolve::make(
        "request-1", "ipad-1", "AbCdEfGhIjKlMnOpQrStUv", "AbCdEfGhIjKlMnOpQrStUvWx");
    try {
        const auto request = BonjourWorkspaceIdentityResolve::decodeStrict(payload);
        if (BonjourWorkspaceIdentityResolve::decodeStrict(request.jsonData()) != request) {
            std::abort();
        }
        request.validate("AbCdEfGhIjKlMnOpQrStUv", "mac-1");
    } catch (const BonjourWorkspaceDiscoveryError&) {
    } catch (const platform::JsonReadError&) {
    } catch (const platform::JsonWriteError&) {
    }
    try {
        const auto identity = BonjourWorkspaceIdentity::decodeStrict(payload);
        if (BonjourWorkspaceIdentity::decodeStrict(identity.jsonData()) != identity) {
            std::abort();
        }
        identity.validate(resolve, "192.0.2.10", 48225, now);
    } catch (const BonjourWorkspaceDiscoveryError&) {
    } catch (const platform::JsonReadError&) {
    } catch (const platform::JsonWriteError&) {
    }
    return 0;
}
