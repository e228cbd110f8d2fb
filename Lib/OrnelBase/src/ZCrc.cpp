#include "ZCrc.h"

#include "ZComp.h"

#include <zlib.h>

#if defined(__x86_64__)
#include <emmintrin.h>
#include <wmmintrin.h>
#endif

namespace {

uint32_t TableStep(uint32_t state, const unsigned char* bytes, size_t count)
{
    // zlib's table step complements on the way in and out; undoing both leaves the bare step.
    uLong crc = ~state & 0xFFFFFFFFu;
    while (count > 0)
    {
        uInt piece = count > 0x40000000u ? 0x40000000u : static_cast<uInt>(count);
        crc = crc32(crc, bytes, piece);
        bytes += piece;
        count -= piece;
    }
    return static_cast<uint32_t>(~crc);
}

#if defined(__x86_64__)

#define ORN_CLMUL __attribute__((target("pclmul,sse2")))

ORN_CLMUL inline __m128i Load(const unsigned char* at)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// x times the two constants of k, one for each half, added to the lane that follows.
ORN_CLMUL inline __m128i Fold(__m128i x, __m128i k, __m128i next)
{
    return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)),
                         next);
}

// Folds 128-bit lanes of the message forward by carry-less multiplication with x^n mod P (bit-reflected,
// shifted left by one), then reduces the last 128 bits to 32 with a Barrett step. count >= 64, a multiple
// of 16.
ORN_CLMUL uint32_t FoldStep(uint32_t state, const unsigned char* p, size_t count)
{
    const __m128i k1k2 = _mm_set_epi64x(0x1C6E41596, 0x154442BD4); // x^480, x^544: four lanes ahead
    const __m128i k3k4 = _mm_set_epi64x(0x0CCAA009E, 0x1751997D0); // x^96, x^160: one lane ahead
    const __m128i k5 = _mm_set_epi64x(0, 0x163CD6124);             // x^64
    const __m128i poly = _mm_set_epi64x(0x1F7011641, 0x1DB710641); // mu, P
    const __m128i mask32 = _mm_set_epi32(0, 0, 0, -1);

    __m128i x1 = _mm_xor_si128(Load(p), _mm_cvtsi32_si128(static_cast<int>(state)));
    __m128i x2 = Load(p + 16), x3 = Load(p + 32), x4 = Load(p + 48);
    p += 64;
    count -= 64;
    for (; count >= 64; p += 64, count -= 64)
    {
        x1 = Fold(x1, k1k2, Load(p));
        x2 = Fold(x2, k1k2, Load(p + 16));
        x3 = Fold(x3, k1k2, Load(p + 32));
        x4 = Fold(x4, k1k2, Load(p + 48));
    }
    x1 = Fold(x1, k3k4, x2);
    x1 = Fold(x1, k3k4, x3);
    x1 = Fold(x1, k3k4, x4);
    for (; count >= 16; p += 16, count -= 16)
        x1 = Fold(x1, k3k4, Load(p));

    __m128i t = _mm_clmulepi64_si128(x1, k3k4, 0x10);
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), t);
    t = _mm_clmulepi64_si128(_mm_and_si128(x1, mask32), k5, 0x00);
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 4), t);
    t = _mm_clmulepi64_si128(_mm_and_si128(x1, mask32), poly, 0x10);
    t = _mm_clmulepi64_si128(_mm_and_si128(t, mask32), poly, 0x00);
    x1 = _mm_xor_si128(x1, t);
    return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(x1, 4)));
}

bool CanFold()
{
    static const bool can = [] {
        __builtin_cpu_init();
        if (!__builtin_cpu_supports("pclmul") || !__builtin_cpu_supports("sse2"))
            return false;
        // The folded and the table step must agree, or the table serves alone.
        unsigned char probe[256];
        for (unsigned i = 0; i < sizeof probe; ++i)
            probe[i] = static_cast<unsigned char>(i * 167 + 13);
        return FoldStep(0x12345678u, probe, sizeof probe) == TableStep(0x12345678u, probe, sizeof probe);
    }();
    return can;
}

#endif

} // namespace

uint32_t ZCrcStep(uint32_t state, const unsigned char* bytes, size_t count)
{
#if defined(__x86_64__)
    if (count >= 64 && CanFold())
    {
        size_t bulk = count & ~static_cast<size_t>(15);
        state = FoldStep(state, bytes, bulk);
        bytes += bulk;
        count -= bulk;
    }
#endif
    return count ? TableStep(state, bytes, count) : state;
}

DWORD ZCrc32(DWORD crc, const unsigned char* bytes, unsigned int count)
{
    return ZCrcStep(crc, bytes, count);
}
