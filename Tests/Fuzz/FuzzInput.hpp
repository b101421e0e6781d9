#pragma once

// Taking a fuzz input apart into the choices and records a structured target
// needs, and the binary stream envelope (kind, metadata length, metadata, raw
// bytes, behind a 4-byte length) that the display and camera streams share.

#include "Platform/Core/Bytes.hpp"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace quandrel::fuzzing {

// Reads from the front of the input; past its end every read gives zeros or nothing.
class InputReader {
public:
    explicit InputReader(ByteView input) : input_(input) {}

    bool empty() const { return at_ >= input_.size(); }
    std::uint8_t byte() { return at_ < input_.size() ? input_[at_++] : 0; }
    std::uint16_t u16() {
        const std::uint16_t high = byte();
        return static_cast<std::uint16_t>(high << 8 | byte());
    }
    // Up to `count` bytes, fewer at the end.
    ByteView take(std::size_t count) {
        const std::size_t n = std::min(count, input_.size() - std::min(at_, input_.size()));
        const ByteView out = input_.subspan(std::min(at_, input_.size()), n);
        at_ += n;
        return out;
    }
    ByteView rest() { return take(input_.size()); }
    // A record's bytes behind a 2-byte length.
    ByteView record() { return take(u16()); }

private:
    ByteView input_;
    std::size_t at_ = 0;
};

inline void appendBigEndian32(Bytes& out, std::size_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 24));
    out.push_back(static_cast<std::uint8_t>(value >> 16));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

// One framed binary stream envelope.
inline Bytes streamEnvelope(std::uint8_t kind, std::string_view metadata, ByteView raw) {
    Bytes out;
    appendBigEndian32(out, 5 + metadata.size() + raw.size());
    out.push_back(kind);
    appendBigEndian32(out, metadata.size());
    out.insert(out.end(), metadata.begin(), metadata.end());
    out.insert(out.end(), raw.begin(), raw.end());
    return out;
}

// Whether an Annex-B payload carries an IDR slice (NAL type 5) behind a start code.
inline bool hasIdrSlice(ByteView payload) {
    for (std::size_t i = 0; i + 3 < payload.size(); ++i) {
        if (payload[i] == 0 && payload[i + 1] == 0 && payload[i + 2] == 1 && (payload[i + 3] & 0x1F) == 5) {
            return true;
        }
    }
    return false;
}

// Counts the pictures a decoding target got out; with QUANDREL_FUZZ_COUNT_PICTURES
// set the count is printed when the process ends, so that a run can show that its
// inputs decode.
inline void countPicture() {
    struct Count {
        std::atomic<std::uint64_t> pictures{0};
        ~Count() {
            if (std::getenv("QUANDREL_FUZZ_COUNT_PICTURES") != nullptr) {
                std::fprintf(stderr, "pictures decoded: %llu\n",
                             static_cast<unsigned long long>(pictures.load()));
            }
        }
    };
    static Count count;
    count.pictures += 1;
}

} // namespace quandrel::fuzzing
