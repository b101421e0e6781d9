#pragma once

// Sealed records: AES-256-GCM with one key per lane and direction, a 64-bit
// sequence number both ends count, and AAD that binds session, lane, direction,
// sequence and length. A record is one 4-byte-length frame:
//   L = 8 + n + 16 (4) | sequence (8) | ciphertext (n) | tag (16)

#include "Platform/Core/Bytes.hpp"
#include "Platform/Crypto/Crypto.hpp"
#include "Core/SecureChannelV1/SecureChannelV1Wire.hpp"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace quandrel {

namespace SecureChannelV1 {
inline constexpr std::size_t recordOverheadBytes = lengthPrefixBytes + sequenceBytes + tagBytes; // 28
// Where a record's ciphertext begins: after its length prefix and sequence number.
inline constexpr std::size_t recordPlaintextOffset = lengthPrefixBytes + sequenceBytes; // 12
inline constexpr std::size_t handshakeMaxPlaintextBytes = 1024;
// The largest record body then fills the largest frame of the length framing.
inline constexpr std::size_t controlMaxPlaintextBytes = 1'048'552;
} // namespace SecureChannelV1

// Seals records of one lane in this end's direction. Owned by one handshake or
// transport and used under its lock; not copyable, so no counter is ever duplicated.
class SecureChannelV1Sender {
public:
    SecureChannelV1Sender(const platform::SymmetricKey& key, std::string sessionId, std::string lane,
                          SecureChannelV1Direction direction, std::size_t maxPlaintextBytes,
                          std::uint64_t nextSequence = 0);
    SecureChannelV1Sender(SecureChannelV1Sender&&) noexcept = default;
    SecureChannelV1Sender& operator=(SecureChannelV1Sender&&) noexcept = default;
    SecureChannelV1Sender(const SecureChannelV1Sender&) = delete;
    SecureChannelV1Sender& operator=(const SecureChannelV1Sender&) = delete;

    // One record. Fails with frameTooLarge above the lane's limit and with
    // sequenceExhausted at the last sequence number; a failure changes nothing.
    Bytes seal(ByteView plaintext);
    // The same into `record`, reusing its storage: a record of the size it already
    // has is written without allocating or clearing.
    void seal(ByteView plaintext, Bytes& record);
    // The same where the plaintext already lies in its place in the record:
    // `record` holds exactly recordPlaintextOffset room, the n plaintext bytes, then
    // tagBytes room. The header and tag are written around it and the text is
    // encrypted where it lies, so nothing is copied. Fails as seal() does, changing
    // nothing; throws std::invalid_argument for a record too short to have the room.
    void sealInPlace(std::span<std::uint8_t> record);

    const std::string& sessionId() const { return sessionId_; }
    const std::string& lane() const { return lane_; }
    SecureChannelV1Direction direction() const { return direction_; }
    std::size_t maxPlaintextBytes() const { return maxPlaintextBytes_; }
    std::uint64_t nextSequence() const { return nextSequence_; }

private:
    void checkSealable(std::size_t n) const;
    // Writes the record of `plaintext` into `record` (n + 28 bytes); the plaintext
    // may be the record's own text part.
    void sealAt(ByteView plaintext, std::span<std::uint8_t> record);

    platform::Aes256Gcm cipher_;
    std::string sessionId_;
    std::string lane_;
    SecureChannelV1Direction direction_;
    std::size_t maxPlaintextBytes_;
    std::uint64_t nextSequence_;
    Bytes aad_; // the last record's associated data
};

// Opens records of one lane sent by the other end. After its first protocol failure
// it refuses everything with `closed`.
class SecureChannelV1Receiver {
public:
    SecureChannelV1Receiver(const platform::SymmetricKey& key, std::string sessionId, std::string lane,
                            SecureChannelV1Direction direction, std::size_t maxPlaintextBytes,
                            std::uint64_t expectedSequence = 0);
    SecureChannelV1Receiver(SecureChannelV1Receiver&&) noexcept = default;
    SecureChannelV1Receiver& operator=(SecureChannelV1Receiver&&) noexcept = default;
    SecureChannelV1Receiver(const SecureChannelV1Receiver&) = delete;
    SecureChannelV1Receiver& operator=(const SecureChannelV1Receiver&) = delete;

    // One record with its length prefix; returns the plaintext.
    Bytes open(ByteView record);
    // The same for a record whose bytes the caller no longer needs: it is decrypted
    // where it lies, on lines the thread that received it holds, and the plaintext is
    // copied out. Decrypting straight into a pooled buffer, last read on other cores,
    // costs about twice as much. The record's bytes are left overwritten (wiped when
    // it fails).
    Bytes openInPlace(std::span<std::uint8_t> record);

    const std::string& sessionId() const { return sessionId_; }
    const std::string& lane() const { return lane_; }
    SecureChannelV1Direction direction() const { return direction_; }
    std::size_t maxPlaintextBytes() const { return maxPlaintextBytes_; }
    std::uint64_t expectedSequence() const { return expectedSequence_; }
    bool failed() const { return failed_; }

private:
    // `inPlace`: the record's own bytes, to decrypt in; empty to decrypt elsewhere.
    Bytes check(ByteView record, std::span<std::uint8_t> inPlace, std::uint64_t& sequence);
    Bytes openChecked(ByteView record, std::span<std::uint8_t> inPlace);

    platform::Aes256Gcm cipher_;
    std::string sessionId_;
    std::string lane_;
    SecureChannelV1Direction direction_;
    std::size_t maxPlaintextBytes_;
    std::uint64_t expectedSequence_;
    Bytes aad_; // the last record's associated data
    bool failed_ = false;
};

// Derives the lane keys of one session from its pseudo-random key. Each lane and
// direction can be opened once: a second sender or receiver would start again at
// sequence 0 under the same key.
class SecureChannelV1KeySchedule {
public:
    SecureChannelV1KeySchedule(platform::SymmetricKey prk, std::string sessionId, bool isClient);
    SecureChannelV1KeySchedule(const SecureChannelV1KeySchedule&) = delete;
    SecureChannelV1KeySchedule& operator=(const SecureChannelV1KeySchedule&) = delete;

    // Throws laneAlreadyOpened when this lane's sending direction was opened before.
    SecureChannelV1Sender sender(std::string_view lane, std::size_t maxPlaintextBytes);
    // Throws laneAlreadyOpened when this lane's receiving direction was opened before.
    SecureChannelV1Receiver receiver(std::string_view lane, std::size_t maxPlaintextBytes);
    // Both directions of a lane, or neither.
    std::pair<SecureChannelV1Sender, SecureChannelV1Receiver>
    senderAndReceiver(std::string_view lane, std::size_t maxPlaintextBytes);

    const std::string& sessionId() const { return sessionId_; }
    bool isClient() const { return isClient_; }

    // HKDF-Expand(prk, direction label || lane id, 32).
    platform::SymmetricKey laneKey(std::string_view lane, SecureChannelV1Direction direction) const;

private:
    SecureChannelV1Direction sendingDirection() const;
    SecureChannelV1Direction receivingDirection() const;
    void claim(std::string_view lane, std::initializer_list<SecureChannelV1Direction> directions);

    const platform::SymmetricKey prk_;
    const std::string sessionId_;
    const bool isClient_;
    std::mutex mutex_;
    std::set<std::pair<std::uint8_t, SecureChannelV1Direction>>
        opened_; // by lane id: unknown names share 0xFF
};

} // namespace quandrel
