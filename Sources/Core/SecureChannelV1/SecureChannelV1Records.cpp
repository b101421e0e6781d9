#include "Core/SecureChannelV1/SecureChannelV1Records.hpp"

#include "Platform/Network/BufferPool.hpp"
#include "Core/SecureChannelV1/SecureChannelV1Error.hpp"

#include <limits>
#include <stdexcept>

namespace quandrel {

namespace {

constexpr std::uint64_t lastSequence = std::numeric_limits<std::uint64_t>::max();
// A record's length prefix must fit in 4 bytes.
constexpr std::size_t largestSealable = std::numeric_limits<std::uint32_t>::max() - 24;

const char* const frameInvalidText = "The frame is truncated or its length prefix is wrong.";

std::uint64_t readBigEndian(const std::uint8_t* p, int count) {
    std::uint64_t value = 0;
    for (int i = 0; i < count; ++i) {
        value = (value << 8) | p[i];
    }
    return value;
}

void writeBigEndian(std::uint8_t* p, std::uint64_t value, int count) {
    for (int i = count - 1; i >= 0; --i) {
        p[i] = static_cast<std::uint8_t>(value);
        value >>= 8;
    }
}

SecureChannelV1Failure failure(SecureChannelV1ErrorKind kind, const char* message) {
    return {kind, message};
}

} // namespace

// ---- Sender ----

SecureChannelV1Sender::SecureChannelV1Sender(const platform::SymmetricKey& key, std::string sessionId,
                                             std::string lane, SecureChannelV1Direction direction,
                                             std::size_t maxPlaintextBytes, std::uint64_t nextSequence)
    : cipher_(key), sessionId_(std::move(sessionId)), lane_(std::move(lane)), direction_(direction),
      maxPlaintextBytes_(maxPlaintextBytes), nextSequence_(nextSequence) {}

Bytes SecureChannelV1Sender::seal(ByteView plaintext) {
    Bytes record;
    seal(plaintext, record);
    return record;
}

void SecureChannelV1Sender::seal(ByteView plaintext, Bytes& record) {
    const std::size_t n = plaintext.size();
    checkSealable(n);
    record.resize(n + SecureChannelV1::recordOverheadBytes);
    sealAt(plaintext, record);
}

void SecureChannelV1Sender::sealInPlace(std::span<std::uint8_t> record) {
    if (record.size() < SecureChannelV1::recordOverheadBytes) {
        throw std::invalid_argument("a record in place needs room for its header and tag");
    }
    const std::size_t n = record.size() - SecureChannelV1::recordOverheadBytes;
    checkSealable(n);
    // Encrypted where it lies: the library reads each block before it writes it.
    sealAt(ByteView(record.data() + SecureChannelV1::recordPlaintextOffset, n), record);
}

void SecureChannelV1Sender::checkSealable(std::size_t n) const {
    if (n > maxPlaintextBytes_ || n > largestSealable) {
        throw failure(SecureChannelV1ErrorKind::frameTooLarge, "The message exceeds the lane's frame limit.");
    }
    if (nextSequence_ == lastSequence) {
        throw SecureChannelV1UsageError::sequenceExhausted();
    }
}

void SecureChannelV1Sender::sealAt(ByteView plaintext, std::span<std::uint8_t> record) {
    const std::size_t n = plaintext.size();
    const std::uint64_t sequence = nextSequence_;
    const auto nonce = SecureChannelV1Canonical::nonce(direction_, sequence);
    const auto& aad = SecureChannelV1Canonical::aadInto(aad_, sessionId_, lane_, direction_, sequence, n);
    writeBigEndian(record.data(), n + SecureChannelV1::sequenceBytes + SecureChannelV1::tagBytes, 4);
    writeBigEndian(record.data() + 4, sequence, 8);
    const std::span<std::uint8_t> ciphertext(record.data() + SecureChannelV1::recordPlaintextOffset, n);
    const std::span<std::uint8_t> tag(record.data() + SecureChannelV1::recordPlaintextOffset + n,
                                      SecureChannelV1::tagBytes);
    cipher_.seal(nonce, aad, plaintext, ciphertext, tag);
    nextSequence_ = sequence + 1;
}

// ---- Receiver ----

SecureChannelV1Receiver::SecureChannelV1Receiver(const platform::SymmetricKey& key, std::string sessionId,
                                                 std::string lane, SecureChannelV1Direction direction,
                                                 std::size_t maxPlaintextBytes,
                                                 std::uint64_t expectedSequence)
    : cipher_(key), sessionId_(std::move(sessionId)), lane_(std::move(lane)), direction_(direction),
      maxPlaintextBytes_(maxPlaintextBytes), expectedSequence_(expectedSequence) {}

Bytes SecureChannelV1Receiver::open(ByteView record) {
    return openChecked(record, {});
}

Bytes SecureChannelV1Receiver::openInPlace(std::span<std::uint8_t> record) {
    return openChecked(record, record);
}

Bytes SecureChannelV1Receiver::openChecked(ByteView record, std::span<std::uint8_t> inPlace) {
    if (failed_) {
        throw SecureChannelV1UsageError::closed();
    }
    // A sender never seals at the last sequence number, so nothing can follow it.
    if (expectedSequence_ == lastSequence) {
        throw SecureChannelV1UsageError::sequenceExhausted();
    }
    try {
        std::uint64_t sequence = 0;
        Bytes plaintext = check(record, inPlace, sequence);
        expectedSequence_ = sequence + 1;
        return plaintext;
    } catch (const SecureChannelV1Failure&) {
        failed_ = true;
        throw;
    }
}

Bytes SecureChannelV1Receiver::check(ByteView record, std::span<std::uint8_t> inPlace,
                                     std::uint64_t& sequence) {
    const std::size_t c = record.size();
    if (c < 4) {
        throw failure(SecureChannelV1ErrorKind::frameInvalid, frameInvalidText);
    }
    if (readBigEndian(record.data(), 4) != c - 4) {
        throw failure(SecureChannelV1ErrorKind::frameInvalid, frameInvalidText);
    }
    if (c - 4 < SecureChannelV1::sequenceBytes + SecureChannelV1::tagBytes) {
        throw failure(SecureChannelV1ErrorKind::frameInvalid, frameInvalidText);
    }
    const std::size_t n = c - SecureChannelV1::recordOverheadBytes;
    if (n > maxPlaintextBytes_ || n > largestSealable) {
        throw failure(SecureChannelV1ErrorKind::frameTooLarge, "The frame exceeds the lane's frame limit.");
    }
    sequence = readBigEndian(record.data() + 4, 8);
    if (sequence != expectedSequence_) {
        throw failure(SecureChannelV1ErrorKind::sequence, "The frame is out of sequence.");
    }
    const auto ciphertext = record.subspan(12, n);
    const auto tag = record.subspan(12 + n, SecureChannelV1::tagBytes);
    const auto nonce = SecureChannelV1Canonical::nonce(direction_, sequence);
    const auto& aad = SecureChannelV1Canonical::aadInto(aad_, sessionId_, lane_, direction_, sequence, n);
    // Decrypted into a buffer kept from an earlier record where there is one: every
    // byte is overwritten, so it is never cleared first.
    Bytes plaintext = platform::BufferPool::shared().take(n);
    plaintext.resize(n);
    const auto opened = inPlace.empty() ? std::span<std::uint8_t>(plaintext) : inPlace.subspan(12, n);
    bool authentic = false;
    try {
        authentic = cipher_.open(nonce, aad, ciphertext, tag, opened);
    } catch (const platform::CryptoError&) {
        platform::secureZero(opened); // a box the library refuses is as unauthentic as a wrong tag
    }
    if (authentic && !inPlace.empty()) {
        // Into a buffer that the stages after this one read last.
        copyHandedOn(plaintext.data(), opened);
    }
    if (!authentic) {
        throw failure(SecureChannelV1ErrorKind::authFailed, "The frame failed authentication.");
    }
    return plaintext;
}

// ---- Key schedule ----

SecureChannelV1KeySchedule::SecureChannelV1KeySchedule(platform::SymmetricKey prk, std::string sessionId,
                                                       bool isClient)
    : prk_(std::move(prk)), sessionId_(std::move(sessionId)), isClient_(isClient) {}

SecureChannelV1Direction SecureChannelV1KeySchedule::sendingDirection() const {
    return isClient_ ? SecureChannelV1Direction::clientToHost : SecureChannelV1Direction::hostToClient;
}

SecureChannelV1Direction SecureChannelV1KeySchedule::receivingDirection() const {
    return isClient_ ? SecureChannelV1Direction::hostToClient : SecureChannelV1Direction::clientToHost;
}

platform::SymmetricKey SecureChannelV1KeySchedule::laneKey(std::string_view lane,
                                                           SecureChannelV1Direction direction) const {
    const auto label = direction == SecureChannelV1Direction::clientToHost
                           ? SecureChannelV1Labels::clientToHostKey
                           : SecureChannelV1Labels::hostToClientKey;
    Bytes info(label.begin(), label.end());
    info.push_back(SecureChannelV1::laneId(lane).value_or(SecureChannelV1::unknownLaneId));
    return platform::SymmetricKey(platform::hkdfSha256Expand(prk_.bytes(), info, SecureChannelV1::keyBytes));
}

void SecureChannelV1KeySchedule::claim(std::string_view lane,
                                       std::initializer_list<SecureChannelV1Direction> directions) {
    const std::uint8_t id = SecureChannelV1::laneId(lane).value_or(SecureChannelV1::unknownLaneId);
    std::lock_guard lock(mutex_);
    for (const auto direction : directions) {
        if (opened_.contains({id, direction})) {
            throw SecureChannelV1UsageError::laneAlreadyOpened(std::string(lane));
        }
    }
    for (const auto direction : directions) {
        opened_.insert({id, direction});
    }
}

SecureChannelV1Sender SecureChannelV1KeySchedule::sender(std::string_view lane,
                                                         std::size_t maxPlaintextBytes) {
    claim(lane, {sendingDirection()});
    return {laneKey(lane, sendingDirection()), sessionId_, std::string(lane), sendingDirection(),
            maxPlaintextBytes};
}

SecureChannelV1Receiver SecureChannelV1KeySchedule::receiver(std::string_view lane,
                                                             std::size_t maxPlaintextBytes) {
    claim(lane, {receivingDirection()});
    return {laneKey(lane, receivingDirection()), sessionId_, std::string(lane), receivingDirection(),
            maxPlaintextBytes};
}

std::pair<SecureChannelV1Sender, SecureChannelV1Receiver>
SecureChannelV1KeySchedule::senderAndReceiver(std::string_view lane, std::size_t maxPlaintextBytes) {
    claim(lane, {sendingDirection(), receivingDirection()});
    return {SecureChannelV1Sender(laneKey(lane, sendingDirection()), sessionId_, std::string(lane),
                                  sendingDirection(), maxPlaintextBytes),
            SecureChannelV1Receiver(laneKey(lane, receivingDirection()), sessionId_, std::string(lane),
                                    receivingDirection(), maxPlaintextBytes)};
}

} // namespace quandrel
