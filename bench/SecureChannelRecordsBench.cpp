// Sealing and opening secure-channel records at 1 KiB, 16 KiB and 1 MiB, beside raw
// EVP AES-256-GCM on the same sizes: from 16 KiB up the record path should keep at
// least 0.85 of the raw cipher's throughput. "1 MiB" is the control lane's largest
// plaintext, 1 MiB - 24 bytes, whose record fills a whole 1 MiB frame.
#include "Core/SecureChannelV1/SecureChannelV1Records.hpp"

#include <benchmark/benchmark.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>

#include <cstdlib>
#include <vector>

namespace {

using namespace quandrel;

constexpr std::size_t kKiB = 1024;

const platform::SymmetricKey& benchKey() {
    static const platform::SymmetricKey key(Bytes(32, 0x5A));
    return key;
}

// Raw EVP with one context and the key schedule done once, as the record path does.
class RawGcm {
public:
    explicit RawGcm(bool encrypt) : encrypt_(encrypt), context_(EVP_CIPHER_CTX_new()) {
        cipher_ = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
        const int ok =
            encrypt ? EVP_EncryptInit_ex2(context_, cipher_, benchKey().bytes().data(), nullptr, nullptr)
                    : EVP_DecryptInit_ex2(context_, cipher_, benchKey().bytes().data(), nullptr, nullptr);
        if (ok != 1) {
            std::abort();
        }
    }
    ~RawGcm() {
        EVP_CIPHER_CTX_free(context_);
        EVP_CIPHER_free(cipher_);
    }

    bool run(const std::uint8_t* nonce, const Bytes& aad, const std::uint8_t* in, std::size_t n,
             std::uint8_t* out, std::uint8_t* tag) {
        int written = 0;
        if (encrypt_) {
            EVP_EncryptInit_ex2(context_, nullptr, nullptr, nonce, nullptr);
            EVP_EncryptUpdate(context_, nullptr, &written, aad.data(), static_cast<int>(aad.size()));
            EVP_EncryptUpdate(context_, out, &written, in, static_cast<int>(n));
            EVP_EncryptFinal_ex(context_, out + written, &written);
            OSSL_PARAM params[] = {OSSL_PARAM_construct_octet_string(OSSL_CIPHER_PARAM_AEAD_TAG, tag, 16),
                                   OSSL_PARAM_construct_end()};
            return EVP_CIPHER_CTX_get_params(context_, params) == 1;
        }
        EVP_DecryptInit_ex2(context_, nullptr, nullptr, nonce, nullptr);
        EVP_DecryptUpdate(context_, nullptr, &written, aad.data(), static_cast<int>(aad.size()));
        EVP_DecryptUpdate(context_, out, &written, in, static_cast<int>(n));
        OSSL_PARAM params[] = {OSSL_PARAM_construct_octet_string(OSSL_CIPHER_PARAM_AEAD_TAG, tag, 16),
                               OSSL_PARAM_construct_end()};
        EVP_CIPHER_CTX_set_params(context_, params);
        return EVP_DecryptFinal_ex(context_, out + written, &written) == 1;
    }

private:
    bool encrypt_;
    EVP_CIPHER_CTX* context_;
    EVP_CIPHER* cipher_ = nullptr;
};

const Bytes& benchAad() {
    static const Bytes aad = SecureChannelV1Canonical::aad("0123456789abcdef0123456789abcdef", "control",
                                                           SecureChannelV1Direction::clientToHost, 0, 0);
    return aad;
}

void BM_RawAesGcmSeal(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    RawGcm gcm(true);
    const Bytes plaintext(n, 0x42);
    Bytes out(n + 16);
    std::uint8_t nonce[12] = {};
    for (auto _ : state) {
        gcm.run(nonce, benchAad(), plaintext.data(), n, out.data(), out.data() + n);
        benchmark::DoNotOptimize(out.data());
        ++nonce[11];
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * n));
}

void BM_RawAesGcmOpen(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const Bytes plaintext(n, 0x42);
    Bytes sealed(n + 16);
    std::uint8_t nonce[12] = {};
    RawGcm(true).run(nonce, benchAad(), plaintext.data(), n, sealed.data(), sealed.data() + n);
    RawGcm gcm(false);
    Bytes out(n);
    for (auto _ : state) {
        if (!gcm.run(nonce, benchAad(), sealed.data(), n, out.data(), sealed.data() + n)) {
            state.SkipWithError("raw open failed");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * n));
}

SecureChannelV1Sender newSender(std::size_t limit) {
    return {benchKey(), "0123456789abcdef0123456789abcdef", "control", SecureChannelV1Direction::clientToHost,
            limit};
}

void BM_Seal(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    auto sender = newSender(SecureChannelV1::controlMaxPlaintextBytes);
    const Bytes plaintext(n, 0x42);
    for (auto _ : state) {
        auto record = sender.seal(plaintext);
        benchmark::DoNotOptimize(record.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * n));
}

void BM_Open(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    // Records must arrive in order: seal a batch, open it, and start a fresh receiver
    // (outside the timing) when the batch is used up.
    const std::size_t batch = std::max<std::size_t>(8, (32 * kKiB * kKiB) / (n + 28));
    auto sender = newSender(SecureChannelV1::controlMaxPlaintextBytes);
    std::vector<Bytes> records;
    for (std::size_t i = 0; i < batch; ++i) {
        records.push_back(sender.seal(Bytes(n, 0x42)));
    }
    auto newReceiver = [] {
        return SecureChannelV1Receiver(benchKey(), "0123456789abcdef0123456789abcdef", "control",
                                       SecureChannelV1Direction::clientToHost,
                                       SecureChannelV1::controlMaxPlaintextBytes);
    };
    auto receiver = newReceiver();
    std::size_t next = 0;
    for (auto _ : state) {
        if (next == batch) {
            state.PauseTiming();
            receiver = newReceiver();
            next = 0;
            state.ResumeTiming();
        }
        auto plaintext = receiver.open(records[next++]);
        benchmark::DoNotOptimize(plaintext.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * n));
}

#define SIZES Arg(1 * kKiB)->Arg(16 * kKiB)->Arg(SecureChannelV1::controlMaxPlaintextBytes)
BENCHMARK(BM_RawAesGcmSeal)->SIZES;
BENCHMARK(BM_Seal)->SIZES;
BENCHMARK(BM_RawAesGcmOpen)->SIZES;
BENCHMARK(BM_Open)->SIZES;

} // namespace
