#include "Core/SecureChannelV1/SecureChannelV1Records.hpp"
#include "Core/SecureChannelV1/SecureChannelV1Session.hpp"
#include "SecureChannelTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <stdexcept>

namespace secure_channel_records_tests {
namespace {

using namespace quandrel;
using quandrel::testing::failureOf;
using quandrel::testing::hex;
using quandrel::testing::usageErrorOf;

namespace {

constexpr auto kLastSequence = std::numeric_limits<std::uint64_t>::max();

platform::SymmetricKey fixedPrk() {
    Bytes bytes(32);
    for (std::size_t i = 0; i < 32; ++i) {
        bytes[i] = static_cast<std::uint8_t>(i);
    }
    return platform::SymmetricKey(bytes);
}

// Both ends of one session, built from the same pseudo-random key.
struct Ends {
    std::shared_ptr<SecureChannelV1KeySchedule> client;
    std::shared_ptr<SecureChannelV1KeySchedule> host;
};

Ends ends(const std::string& sessionId = "session-1", const platform::SymmetricKey& prk = fixedPrk()) {
    return {std::make_shared<SecureChannelV1KeySchedule>(prk, sessionId, true),
            std::make_shared<SecureChannelV1KeySchedule>(prk, sessionId, false)};
}

const SecureChannelV1Failure authFailed(SecureChannelV1ErrorKind::authFailed,
                                        "The frame failed authentication.");
const SecureChannelV1Failure outOfSequence(SecureChannelV1ErrorKind::sequence,
                                           "The frame is out of sequence.");
const SecureChannelV1Failure frameInvalid(SecureChannelV1ErrorKind::frameInvalid,
                                          "The frame is truncated or its length prefix is wrong.");
const SecureChannelV1Failure openTooLarge(SecureChannelV1ErrorKind::frameTooLarge,
                                          "The frame exceeds the lane's frame limit.");
const SecureChannelV1Failure sealTooLarge(SecureChannelV1ErrorKind::frameTooLarge,
                                          "The message exceeds the lane's frame limit.");

} // namespace

TEST(SecureChannelKeySchedule, DerivesTheKnownLaneKeysAndRecord) {
    // Computed independently: HMAC(prk, label || lane id || 0x01) and AES-256-GCM.
    const auto schedule = ends("abc").client;
    EXPECT_EQ(hexEncodeLower(schedule->laneKey("control", SecureChannelV1Direction::clientToHost).bytes()),
              "47dd09bf964a7bdd6c48ba0d9ed90d5f9478355092e36edd5a39e52540362b79");
    EXPECT_EQ(hexEncodeLower(schedule->laneKey("control", SecureChannelV1Direction::hostToClient).bytes()),
              "ceab3837ff661f3a23ce1564cde8780e7f2b57ed519445fb3a3e5a1800eb54b6");
    SecureChannelV1Sender sender(schedule->laneKey("control", SecureChannelV1Direction::clientToHost), "abc",
                                 "control", SecureChannelV1Direction::clientToHost, 1024, 5);
    EXPECT_EQ(sender.seal(bytesOf("hi")),
              hex("0000001a0000000000000005e7600242d7c461573a2f522dbc24228eeea8"));
    EXPECT_EQ(sender.nextSequence(), 6u);
    // The cipher context is reused: the next record must match a fresh computation.
    EXPECT_EQ(sender.seal(bytesOf("second")),
              hex("0000001e0000000000000006fe1bc439fab8a80636089af1eccae86563c95f8e4fcb"));
}

TEST(SecureChannelRecords, ClientRecordsOpenOnTheHostAndTheOtherWayRound) {
    auto [client, host] = ends();
    auto [clientSender, clientReceiver] =
        client->senderAndReceiver("control", SecureChannelV1::controlMaxPlaintextBytes);
    auto [hostSender, hostReceiver] =
        host->senderAndReceiver("control", SecureChannelV1::controlMaxPlaintextBytes);
    EXPECT_EQ(clientSender.direction(), SecureChannelV1Direction::clientToHost);
    EXPECT_EQ(hostSender.direction(), SecureChannelV1Direction::hostToClient);
    EXPECT_EQ(hostReceiver.direction(), SecureChannelV1Direction::clientToHost);

    // Both first records carry sequence 0 yet differ: other key, other nonce.
    const auto fromClient = clientSender.seal(bytesOf("hello host"));
    const auto fromHost = hostSender.seal(bytesOf("hello host"));
    EXPECT_EQ(Bytes(fromClient.begin() + 4, fromClient.begin() + 12), Bytes(8, 0));
    EXPECT_EQ(Bytes(fromHost.begin() + 4, fromHost.begin() + 12), Bytes(8, 0));
    EXPECT_NE(fromClient, fromHost);

    EXPECT_EQ(hostReceiver.open(fromClient), bytesOf("hello host"));
    EXPECT_EQ(clientReceiver.open(fromHost), bytesOf("hello host"));
    for (int i = 1; i < 5; ++i) {
        const auto message = bytesOf("message " + std::to_string(i));
        EXPECT_EQ(hostReceiver.open(clientSender.seal(message)), message);
    }
    EXPECT_EQ(clientSender.nextSequence(), 5u);
    EXPECT_EQ(hostReceiver.expectedSequence(), 5u);

    // Empty plaintext: a 28-byte record with L = 24.
    const auto empty = clientSender.seal({});
    ASSERT_EQ(empty.size(), 28u);
    EXPECT_EQ(Bytes(empty.begin(), empty.begin() + 4), hex("00000018"));
    EXPECT_EQ(hostReceiver.open(empty), Bytes{});
}

TEST(SecureChannelRecords, AnotherLaneSessionOrDirectionFailsAuthentication) {
    const auto [client, host] = ends();
    auto clientSender = client->sender("control", 1024);
    const auto record = clientSender.seal(bytesOf("payload"));

    auto otherLane = host->receiver("camera", 1024);
    auto otherSession = ends("session-2").host->receiver("control", 1024);
    auto ownDirection = client->receiver("control", 1024); // the client's receiving direction
    auto otherPrk = ends("session-1", platform::SymmetricKey(Bytes(32, 9))).host->receiver("control", 1024);
    for (auto* receiver : {&otherLane, &otherSession, &ownDirection, &otherPrk}) {
        EXPECT_EQ(failureOf([&] { receiver->open(record); }), authFailed) << receiver->sessionId();
        EXPECT_TRUE(receiver->failed());
        EXPECT_EQ(receiver->expectedSequence(), 0u);
    }
    // The right receiver still opens it.
    EXPECT_EQ(host->receiver("control", 1024).open(record), bytesOf("payload"));
}

TEST(SecureChannelRecords, TamperingIsCaughtByTheRightCheck) {
    struct Case {
        const char* name;
        std::size_t offset;
        SecureChannelV1Failure expected;
    };
    const Case cases[] = {
        {"length prefix", 3, frameInvalid}, {"sequence", 11, outOfSequence},
        {"ciphertext", 12, authFailed},     {"last ciphertext byte", 12 + 9, authFailed},
        {"tag", 12 + 10, authFailed},       {"last tag byte", 37, authFailed},
    };
    for (const auto& c : cases) {
        auto [client, host] = ends();
        auto sender = client->sender("control", 1024);
        auto receiver = host->receiver("control", 1024);
        auto record = sender.seal(bytesOf("ten bytes!"));
        ASSERT_EQ(record.size(), 38u);
        record[c.offset] ^= 0x01;
        EXPECT_EQ(failureOf([&] { receiver.open(record); }), c.expected) << c.name;
        EXPECT_TRUE(receiver.failed()) << c.name;
    }
}

TEST(SecureChannelRecords, AReplayFailsAndClosesTheReceiverForGood) {
    auto [client, host] = ends();
    auto sender = client->sender("control", 1024);
    auto receiver = host->receiver("control", 1024);
    const auto first = sender.seal(bytesOf("one"));
    const auto second = sender.seal(bytesOf("two"));
    EXPECT_EQ(receiver.open(first), bytesOf("one"));
    EXPECT_EQ(failureOf([&] { receiver.open(first); }), outOfSequence);
    EXPECT_EQ(receiver.expectedSequence(), 1u);
    EXPECT_EQ(usageErrorOf([&] { receiver.open(second); }), SecureChannelV1UsageError::closed());

    // A gap is refused the same way.
    auto gapReceiver = host->receiver("screen", 1024);
    auto screenSender = client->sender("screen", 1024);
    (void)screenSender.seal(bytesOf("lost"));
    EXPECT_EQ(failureOf([&] { gapReceiver.open(screenSender.seal(bytesOf("late"))); }), outOfSequence);
}

TEST(SecureChannelRecords, LengthChecksComeFirst) {
    auto receiverFor = [] { return ends().host->receiver("control", 1024); };
    for (const auto& record :
         {Bytes{}, Bytes(3, 0), hex("00000000"), hex("00000005 00"), hex("00000001 0000")}) {
        auto receiver = receiverFor();
        EXPECT_EQ(failureOf([&] { receiver.open(record); }), frameInvalid) << hexEncodeLower(record);
    }
    // 4 + 23 bytes is too short for sequence and tag; 4 + 24 passes the length checks.
    Bytes short23 = hex("00000017");
    short23.resize(27, 0);
    auto receiver = receiverFor();
    EXPECT_EQ(failureOf([&] { receiver.open(short23); }), frameInvalid);
    Bytes exact24 = hex("00000018");
    exact24.resize(28, 0);
    auto other = receiverFor();
    EXPECT_EQ(failureOf([&] { other.open(exact24); }), authFailed);
}

TEST(SecureChannelRecords, HandshakeLaneLimitIsCheckedBeforeTheSequence) {
    auto [client, host] = ends();
    auto sender = client->sender("handshake", SecureChannelV1::handshakeMaxPlaintextBytes);
    auto receiver = host->receiver("handshake", SecureChannelV1::handshakeMaxPlaintextBytes);
    const Bytes limit(1024, 'x');
    EXPECT_EQ(receiver.open(sender.seal(limit)), limit);
    EXPECT_EQ(failureOf([&] { sender.seal(Bytes(1025, 'x')); }), sealTooLarge);
    EXPECT_EQ(sender.nextSequence(), 1u);

    // A record carrying 1,025 bytes with a wrong sequence number reports its size.
    auto bigSender =
        SecureChannelV1Sender(client->laneKey("handshake", SecureChannelV1Direction::clientToHost),
                              "session-1", "handshake", SecureChannelV1Direction::clientToHost, 2048, 7);
    const auto oversized = bigSender.seal(Bytes(1025, 'y'));
    EXPECT_EQ(failureOf([&] { receiver.open(oversized); }), openTooLarge);
    EXPECT_TRUE(receiver.failed());
}

TEST(SecureChannelRecords, ControlLaneRecordsFillTheLargestFrame) {
    auto [client, host] = ends();
    auto sender = client->sender("control", SecureChannelV1::controlMaxPlaintextBytes);
    auto receiver = host->receiver("control", SecureChannelV1::controlMaxPlaintextBytes);
    const Bytes largest(SecureChannelV1::controlMaxPlaintextBytes, 0x42);
    const auto record = sender.seal(largest);
    EXPECT_EQ(record.size(), 4u + 1'048'576u);
    EXPECT_EQ(receiver.open(record), largest);
    EXPECT_THROW(sender.seal(Bytes(SecureChannelV1::controlMaxPlaintextBytes + 1)), SecureChannelV1Failure);
}

TEST(SecureChannelRecords, SealingIntoAReusedBufferWritesTheSameRecords) {
    // Two schedules of one key: the same records, one sender allocating, one reusing.
    auto fresh = ends();
    auto reusing = ends();
    auto freshSender = fresh.client->sender("control", SecureChannelV1::controlMaxPlaintextBytes);
    auto reusingSender = reusing.client->sender("control", SecureChannelV1::controlMaxPlaintextBytes);
    auto receiver = fresh.host->receiver("control", SecureChannelV1::controlMaxPlaintextBytes);
    Bytes buffer(200'000, 0xEE); // larger than any record below, and dirty
    for (const std::size_t size : {70'000, 5, 70'000}) {
        const Bytes plaintext(size, static_cast<std::uint8_t>(size % 251));
        const auto expected = freshSender.seal(plaintext);
        reusingSender.seal(plaintext, buffer);
        EXPECT_EQ(buffer, expected);
        EXPECT_EQ(receiver.open(buffer), plaintext);
    }
    EXPECT_THROW(reusingSender.seal(Bytes(SecureChannelV1::controlMaxPlaintextBytes + 1), buffer),
                 SecureChannelV1Failure);
    EXPECT_EQ(reusingSender.nextSequence(), 3u);
}

TEST(SecureChannelRecords, SealingInPlaceWritesTheSameRecordsOverTheText) {
    auto fresh = ends();
    auto inPlace = ends();
    auto freshSender = fresh.client->sender("control", SecureChannelV1::controlMaxPlaintextBytes);
    auto inPlaceSender = inPlace.client->sender("control", SecureChannelV1::controlMaxPlaintextBytes);
    auto receiver = fresh.host->receiver("control", SecureChannelV1::controlMaxPlaintextBytes);
    for (const std::size_t size : {70'000, 0, 65'621}) {
        const Bytes plaintext(size, static_cast<std::uint8_t>(size % 251 + 1));
        // The text in its place, dirty room around it.
        Bytes record(SecureChannelV1::recordPlaintextOffset, 0xEE);
        record.insert(record.end(), plaintext.begin(), plaintext.end());
        record.resize(record.size() + SecureChannelV1::tagBytes, 0xEE);
        inPlaceSender.sealInPlace(record);
        EXPECT_EQ(record, freshSender.seal(plaintext)) << size;
        EXPECT_EQ(receiver.open(record), plaintext) << size;
    }
    // Refused as seal() refuses, changing nothing; a record without room for its header and tag too.
    Bytes tooLarge(SecureChannelV1::controlMaxPlaintextBytes + SecureChannelV1::recordOverheadBytes + 1, 7);
    const auto untouched = tooLarge;
    EXPECT_EQ(failureOf([&] { inPlaceSender.sealInPlace(tooLarge); }), sealTooLarge);
    EXPECT_EQ(tooLarge, untouched);
    Bytes tooShort(SecureChannelV1::recordOverheadBytes - 1);
    EXPECT_THROW(inPlaceSender.sealInPlace(tooShort), std::invalid_argument);
    EXPECT_EQ(inPlaceSender.nextSequence(), 3u);
}

TEST(SecureChannelRecords, OpeningInPlaceGivesTheSameTextAndRefusesAsOpenDoes) {
    auto [client, host] = ends();
    auto sender = client->sender("control", SecureChannelV1::controlMaxPlaintextBytes);
    auto receiver = host->receiver("control", SecureChannelV1::controlMaxPlaintextBytes);
    for (const std::size_t size : {70'000, 0, 65'621}) {
        const Bytes plaintext(size, static_cast<std::uint8_t>(size % 251 + 1));
        auto record = sender.seal(plaintext);
        EXPECT_EQ(receiver.openInPlace(record), plaintext) << size;
        // Decrypted where it lay.
        EXPECT_TRUE(std::equal(plaintext.begin(), plaintext.end(),
                               record.begin() + SecureChannelV1::recordPlaintextOffset))
            << size;
    }
    EXPECT_EQ(receiver.expectedSequence(), 3u);

    struct Case {
        const char* name;
        std::size_t offset;
        SecureChannelV1Failure expected;
        bool decrypted; // the checks before the cipher passed
    };
    const Case cases[] = {
        {"length prefix", 3, frameInvalid, false},
        {"sequence", 11, outOfSequence, false},
        {"ciphertext", 12, authFailed, true},
        {"tag", 12 + 10, authFailed, true},
    };
    for (const auto& c : cases) {
        auto tampered = ends();
        auto tamperedSender = tampered.client->sender("control", 1024);
        auto tamperedReceiver = tampered.host->receiver("control", 1024);
        auto record = tamperedSender.seal(bytesOf("ten bytes!"));
        record[c.offset] ^= 0x01;
        const auto before = record;
        EXPECT_EQ(failureOf([&] { tamperedReceiver.openInPlace(record); }), c.expected) << c.name;
        EXPECT_TRUE(tamperedReceiver.failed()) << c.name;
        if (c.decrypted) {
            // Nothing of an unauthentic text is left behind.
            EXPECT_EQ(Bytes(record.begin() + 12, record.begin() + 22), Bytes(10, 0)) << c.name;
        } else {
            EXPECT_EQ(record, before) << c.name;
        }
    }
}

TEST(SecureChannelRecords, TheLastSequenceNumberIsNeverUsed) {
    const auto schedule = ends().client;
    const auto key = schedule->laneKey("control", SecureChannelV1Direction::clientToHost);
    SecureChannelV1Sender sender(key, "session-1", "control", SecureChannelV1Direction::clientToHost, 64,
                                 kLastSequence - 1);
    SecureChannelV1Receiver receiver(key, "session-1", "control", SecureChannelV1Direction::clientToHost, 64,
                                     kLastSequence - 1);
    EXPECT_EQ(receiver.open(sender.seal(bytesOf("last"))), bytesOf("last"));
    EXPECT_EQ(sender.nextSequence(), kLastSequence);
    EXPECT_EQ(usageErrorOf([&] { sender.seal(bytesOf("more")); }),
              SecureChannelV1UsageError::sequenceExhausted());
    EXPECT_EQ(sender.nextSequence(), kLastSequence);

    // The receiver mirrors it: nothing opens at the last sequence number, and it does not wrap.
    EXPECT_EQ(usageErrorOf([&] { receiver.open(Bytes(40, 0)); }),
              SecureChannelV1UsageError::sequenceExhausted());
    EXPECT_EQ(receiver.expectedSequence(), kLastSequence);
}

TEST(SecureChannelKeySchedule, EachLaneAndDirectionOpensOnce) {
    auto [client, host] = ends();
    auto sender = client->sender("control", 1024);
    EXPECT_EQ(usageErrorOf([&, &client = client] { client->sender("control", 1024); }),
              SecureChannelV1UsageError::laneAlreadyOpened("control"));
    // The receiving direction is separate; a pair needs both free.
    EXPECT_EQ(usageErrorOf([&, &client = client] { client->senderAndReceiver("control", 1024); }),
              SecureChannelV1UsageError::laneAlreadyOpened("control"));
    auto receiver = client->receiver("control", 1024);
    EXPECT_EQ(usageErrorOf([&, &client = client] { client->receiver("control", 1024); }),
              SecureChannelV1UsageError::laneAlreadyOpened("control"));
    // Names without a lane id share one key, so they share one slot.
    auto unknown = client->sender("bulk", 1024);
    EXPECT_EQ(usageErrorOf([&, &client = client] { client->sender("other", 1024); }),
              SecureChannelV1UsageError::laneAlreadyOpened("other"));
}

TEST(SecureChannelSession, OpensOnlyNegotiatedLanesAndEachOnce) {
    const auto [client, host] = ends();
    SecureChannelV1Session clientSession{client, "session-1", "mac",       "tablet",
                                         "fp",   false,       {"control"}, Bytes(32)};
    SecureChannelV1Session hostSession{host, "session-1", "tablet",    "mac",
                                       "fp", true,        {"control"}, Bytes(32)};
    EXPECT_EQ(usageErrorOf([&] { clientSession.openLane("screen", 1024); }),
              SecureChannelV1UsageError::laneNotNegotiated("screen"));
    EXPECT_EQ(usageErrorOf([&] { clientSession.openLane("Control", 1024); }),
              SecureChannelV1UsageError::laneNotNegotiated("Control"));

    auto [clientSender, clientReceiver] =
        clientSession.openLane("control", SecureChannelV1::controlMaxPlaintextBytes);
    auto [hostSender, hostReceiver] =
        hostSession.openLane("control", SecureChannelV1::controlMaxPlaintextBytes);
    EXPECT_EQ(hostReceiver.open(clientSender.seal(bytesOf("request"))), bytesOf("request"));
    EXPECT_EQ(clientReceiver.open(hostSender.seal(bytesOf("state"))), bytesOf("state"));
    EXPECT_EQ(usageErrorOf([&] { clientSession.openLane("control", 1024); }),
              SecureChannelV1UsageError::laneAlreadyOpened("control"));
}

} // namespace
} // namespace secure_channel_records_tests
