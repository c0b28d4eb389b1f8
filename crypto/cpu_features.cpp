// The processor's cipher, digest and multi-word arithmetic instructions
// (cpu_features.h), the digests' switch between their two implementations
// (digest.h) and the public-key arithmetic's.
#include "crypto/cpu_features.h"

#include <cpuid.h>

#include "crypto/digest.h"

namespace {

cpu_crypto_features read_features() {
    cpu_crypto_features f{};
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return f;
    bool vector_base = (ecx & bit_SSSE3) && (ecx & bit_SSE4_1);
    f.aes = vector_base && (ecx & bit_AES) && (ecx & bit_PCLMUL);
    if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) {
        f.sha = vector_base && (ebx & bit_SHA);
        f.adx = (ebx & bit_BMI2) && (ebx & bit_ADX);
    }
    return f;
}

}  // namespace

const cpu_crypto_features& cpu_crypto() {
    static const cpu_crypto_features features = read_features();
    return features;
}

// Set when the library loads; a digest computed by an earlier static
// initialiser runs the portable code, which gives the same result.
std::atomic<bool> sha_instructions_on{cpu_crypto().sha};

void digest_force_portable(bool portable) {
    sha_instructions_on.store(!portable && cpu_crypto().sha, std::memory_order_relaxed);
}

bool digest_instructions_available() { return cpu_crypto().sha; }

std::atomic<bool> adx_instructions_on{cpu_crypto().adx};

void public_key_force_portable(bool portable) {
    adx_instructions_on.store(!portable && cpu_crypto().adx, std::memory_order_relaxed);
}
