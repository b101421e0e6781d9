// Sealed-record opening under attacker control. The first byte picks a mode:
//   even: the rest is one received record;
//   odd:  the rest is a plaintext that is sealed, then one of its bits is flipped
//         (position from the first two plaintext bytes) unless the plaintext is short.
// A forged or altered record never opens, a receiver that refused once refuses
// everything after, and only the channel's own errors are ever thrown.
#include "QuandrelApple/SecureChannelV1/SecureChannelV1Error.hpp"
#include "QuandrelApple/SecureChannelV1/SecureChannelV1Records.hpp"

#include <cstdlib>

namespace {

using namespace quandrel;

constexpr std::size_t kLimit = 1024;

const platform::SymmetricKey& laneKey() {
    static const platform::SymmetricKey key = [] {
        Bytes prk(32);
        for (std::size_t i = 0; i < prk.size(); ++i) {
            prk[i] = static_cast<std::uint8_t>(i);
        }
        SecureChannelV1KeySchedule schedule(platform::SymmetricKey(prk), "fuzz", true);
        return schedule.laneKey("control", SecureChannelV1Direction::clientToHost);
    }();
    return key;
}

SecureChannelV1Receiver newReceiver() {
    return {laneKey(), "fuzz", "control", SecureChannelV1Direction::clientToHost, kLimit};
}

// Opens the record; returns whether it opened. A refusal must leave the receiver closed.
bool opens(SecureChannelV1Receiver& receiver, ByteView record, Bytes& plaintext) {
    try {
        plaintext = receiver.open(record);
        return true;
    } catch (const SecureChannelV1Failure&) {
        if (!receiver.failed()) {
            std::abort();
        }
    }
    try {
        (void)receiver.open(record);
        std::abort();
    } catch (const SecureChannelV1UsageError& error) {
        if (!(error == SecureChannelV1UsageError::closed())) {
            std::abort();
        }
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const ByteView rest(data + 1, size - 1);
    Bytes plaintext;
    auto receiver = newReceiver();
    if ((data[0] & 1) == 0) {
        // Without the key an input can only open if it is a record we sealed.
        (void)opens(receiver, rest, plaintext);
        return 0;
    }
    SecureChannelV1Sender sender(laneKey(), "fuzz", "control", SecureChannelV1Direction::clientToHost,
                                 kLimit);
    Bytes record;
    try {
        record = sender.seal(rest);
    } catch (const SecureChannelV1Failure& failure) {
        if (failure.kind != SecureChannelV1ErrorKind::frameTooLarge || rest.size() <= kLimit) {
            std::abort();
        }
        return 0;
    }
    if (rest.size() < 2) {
        if (!opens(receiver, record, plaintext) || plaintext != Bytes(rest.begin(), rest.end())) {
            std::abort();
        }
        return 0;
    }
    const std::size_t bit = (std::size_t{rest[0]} << 8 | rest[1]) % (record.size() * 8);
    record[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
    if (opens(receiver, record, plaintext)) {
        std::abort();
    }
    return 0;
}
