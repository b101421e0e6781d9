// Exists for: SecureChannelV1Messages' readers of the handshake messages.
// Reach: SecureChannelV1Messages::decodeUTF8 SecureChannelV1Messages::parseHello
// Reach: SecureChannelV1Messages::parseKeyed@11 SecureChannelV1Messages::parseFinish
// Received handshake bytes are decoded and parsed as each message kind. A parse
// either fails as malformed or gives a value that the writer turns back into text
// that parses to the same value.
#include "Core/SecureChannelV1/SecureChannelV1Error.hpp"
#include "Core/SecureChannelV1/SecureChannelV1Messages.hpp"

#include <cstdlib>

namespace {

using namespace quandrel;
namespace Messages = SecureChannelV1Messages;

template <class Parse, class RoundTrip> void attempt(Parse parse, RoundTrip roundTrip) {
    try {
        const auto value = parse();
        if (!(roundTrip(value) == value)) {
            std::abort();
        }
    } catch (const SecureChannelV1Failure& failure) {
        if (failure.kind != SecureChannelV1ErrorKind::malformed) {
            std::abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text;
    try {
        text = Messages::decodeUTF8(ByteView(data, size));
    } catch (const SecureChannelV1Failure& failure) {
        if (failure.kind != SecureChannelV1ErrorKind::malformed) {
            std::abort();
        }
        return 0;
    }
    attempt([&] { return Messages::parseHello(text); },
            [](const SecureChannelV1Hello& hello) {
                return Messages::parseHello(Messages::serializeHello(hello));
            });
    for (const auto kind : {SecureChannelV1KeyedKind::accept, SecureChannelV1KeyedKind::reveal}) {
        attempt([&] { return Messages::parseKeyed(text, kind); },
                [kind](const SecureChannelV1Keyed& keyed) {
                    return Messages::parseKeyed(Messages::serialize(keyed), kind);
                });
    }
    attempt([&] { return Messages::parseFinish(text); },
            [](const SecureChannelV1Finish& finish) {
                return Messages::parseFinish(Messages::serializeFinish(finish.signature));
            });
    return 0;
}
