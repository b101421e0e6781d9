// Exists for: SecureChannelV1Receiver's open and openInPlace (the workspace
// connection's path) with every refusal, the frame limit's among them.
// Reach: SecureChannelV1Receiver::open SecureChannelV1Receiver::openInPlace SecureChannelV1Receiver::check@12
// Sealed-record opening under attacker control. The first byte picks a mode:
//   even:   the rest is one received record (bit 1: opened in place, as a
//         connection's read buffer is; one longer than the lane's limit is refused);
//   1 (of 3): the rest is a plaintext that is sealed, then one of its bits is flipped
//         (position from the first two plaintext bytes) unless the plaintext is short;
//   3 (of 3): the rest is a run of steps, each a control byte, a length byte and that
//         many plaintext bytes, sealed one after another by one sender; the control
//         byte delivers the record, delivers the one before it again, holds it back,
//         or delivers it with a bit flipped, so later sequence numbers, replays and
//         gaps are all tried against one receiver; bit 4 of the control byte opens
//         that record in place.
// A forged or altered record never opens, a receiver that refused once refuses
// everything after, and only the channel's own errors are ever thrown.
#include "Core/SecureChannelV1/SecureChannelV1Error.hpp"
#include "Core/SecureChannelV1/SecureChannelV1Records.hpp"

#include <algorithm>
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

// Opens the record (`inPlace`: in a copy the receiver may overwrite); returns whether
// it opened. A refusal must leave the receiver closed.
bool opens(SecureChannelV1Receiver& receiver, ByteView record, Bytes& plaintext, bool inPlace = false) {
    try {
        if (inPlace) {
            Bytes writable(record.begin(), record.end());
            plaintext = receiver.openInPlace(writable);
        } else {
            plaintext = receiver.open(record);
        }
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

// One run of records through one receiver: a record opens exactly when it is the
// next one sealed, unaltered, and nothing was refused before it.
void run(ByteView steps) {
    SecureChannelV1Sender sender(laneKey(), "fuzz", "control", SecureChannelV1Direction::clientToHost,
                                 kLimit);
    auto receiver = newReceiver();
    std::uint64_t opened = 0; // records the receiver took, so the sequence it expects
    std::uint64_t sealed = 0; // records sealed so far
    bool refused = false;
    Bytes previous; // the last record sealed before this one
    std::uint64_t previousSequence = 0;
    Bytes plaintext;
    for (std::size_t at = 0; at + 2 <= steps.size();) {
        const std::uint8_t control = steps[at];
        const std::size_t length = std::min<std::size_t>(steps[at + 1], steps.size() - at - 2);
        const ByteView text = steps.subspan(at + 2, length);
        at += 2 + length;
        Bytes record = sender.seal(text);
        const std::uint64_t sequence = sealed++;
        Bytes delivered = record;
        std::uint64_t deliveredSequence = sequence;
        bool altered = false;
        switch (control & 3) {
        case 0:
            break;
        case 1:
            if (previous.empty()) {
                break;
            }
            delivered = previous; // a replay, or the one before a gap
            deliveredSequence = previousSequence;
            break;
        case 2:
            previous = std::move(record);
            previousSequence = sequence;
            continue; // held back: a gap for the next one
        case 3: {
            const std::size_t bit = (std::size_t{control} >> 2) * 131 % (delivered.size() * 8);
            delivered[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
            altered = true;
            break;
        }
        }
        previous = std::move(record);
        previousSequence = sequence;
        if (refused) {
            try {
                (void)receiver.open(delivered);
                std::abort();
            } catch (const SecureChannelV1UsageError& error) {
                if (!(error == SecureChannelV1UsageError::closed())) {
                    std::abort();
                }
            }
            continue;
        }
        const bool shouldOpen = !altered && deliveredSequence == opened;
        const bool didOpen = opens(receiver, delivered, plaintext, (control & 16) != 0);
        if (didOpen != shouldOpen) {
            std::abort();
        }
        if (didOpen) {
            if (plaintext != Bytes(text.begin(), text.end()) && deliveredSequence == sequence) {
                std::abort();
            }
            ++opened;
        } else {
            refused = true;
        }
    }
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
        (void)opens(receiver, rest, plaintext, (data[0] & 2) != 0);
        return 0;
    }
    if ((data[0] & 3) == 3) {
        run(rest);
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
