#include "Platform/Core/Bytes.hpp"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quandrel {

std::string hexEncodeLower(ByteView bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.resize(bytes.size() * 2);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        out[2 * i] = digits[bytes[i] >> 4];
        out[2 * i + 1] = digits[bytes[i] & 0x0F];
    }
    return out;
}

void copyHandedOn(std::uint8_t* destination, ByteView source) {
    const std::uint8_t* from = source.data();
    std::size_t left = source.size();
#if defined(__SSE2__)
    constexpr std::size_t worthStreaming = 4096;
    if (left >= worthStreaming) {
        // The stores are aligned; the loads need not be.
        const std::size_t head = (16 - reinterpret_cast<std::uintptr_t>(destination) % 16) % 16;
        std::memcpy(destination, from, head);
        destination += head;
        from += head;
        left -= head;
        auto* to = reinterpret_cast<__m128i*>(destination);
        const auto* in = reinterpret_cast<const __m128i*>(from);
        const std::size_t blocks = left / 64;
        for (std::size_t i = 0; i < blocks; ++i, to += 4, in += 4) {
            const __m128i a = _mm_loadu_si128(in);
            const __m128i b = _mm_loadu_si128(in + 1);
            const __m128i c = _mm_loadu_si128(in + 2);
            const __m128i d = _mm_loadu_si128(in + 3);
            _mm_stream_si128(to, a);
            _mm_stream_si128(to + 1, b);
            _mm_stream_si128(to + 2, c);
            _mm_stream_si128(to + 3, d);
        }
        _mm_sfence(); // the stores are seen before the buffer is handed on
        destination += blocks * 64;
        from += blocks * 64;
        left -= blocks * 64;
    }
#endif
    if (left > 0) {
        std::memcpy(destination, from, left);
    }
}

} // namespace quandrel
