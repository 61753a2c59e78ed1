// CRC-16 CCITT two ways.
//
// Tables: the register after a byte is (reg << 8) ^ T0[(reg >> 8) ^ byte];
// Tk[v] is the register after byte v followed by k zero bytes, so sixteen
// bytes (or the 2 to 15 of a tail) cost as many independent look-ups.
//
// Folding: the bytes are a polynomial over GF(2), the first byte's top bit
// the highest power, and the register is (M(x) * x^16) mod P(x) once the
// preset 0xFFFF has been XORed into the first two bytes. Eight 128-bit
// accumulators each take every eighth 16-byte block: an accumulator a is
// moved 1024 bits on by multiplying its halves with x^1088 mod P and x^1024
// mod P (products of at most 79 bits) before the next block is XORed in.
// At the end the accumulators are moved into one, which is reduced to the
// 16-bit register; a tail of fewer than 16 bytes goes through the tables.
// Processors with 256-bit carry-less multiplication fold two accumulators
// per instruction.
#include "dab/crc16.h"

#include <array>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace dab {

namespace {

constexpr uint32_t kPolynomial = 0x1021;

using Tables = std::array<std::array<uint16_t, 256>, 16>;

constexpr Tables MakeTables()
{
    Tables t{};
    for (uint32_t v = 0; v < 256; ++v) {
        uint32_t reg = v << 8;
        for (int bit = 0; bit < 8; ++bit)
            reg = (reg & 0x8000) ? (reg << 1) ^ kPolynomial : reg << 1;
        t[0][v] = static_cast<uint16_t>(reg);
    }
    for (size_t k = 1; k < 16; ++k)
        for (uint32_t v = 0; v < 256; ++v) {
            const uint16_t prev = t[k - 1][v];
            t[k][v] = static_cast<uint16_t>((prev << 8) ^ t[0][prev >> 8]);
        }
    return t;
}

constexpr Tables kTables = MakeTables();

uint16_t UpdateTables(uint16_t reg, const uint8_t* p, size_t n)
{
    const Tables& t = kTables;
    while (n >= 16) {
        const uint8_t x0 = static_cast<uint8_t>(p[0] ^ (reg >> 8));
        const uint8_t x1 = static_cast<uint8_t>(p[1] ^ (reg & 0xFF));
        reg = static_cast<uint16_t>(t[15][x0] ^ t[14][x1] ^ t[13][p[2]] ^ t[12][p[3]] ^ t[11][p[4]]
                                    ^ t[10][p[5]] ^ t[9][p[6]] ^ t[8][p[7]] ^ t[7][p[8]] ^ t[6][p[9]]
                                    ^ t[5][p[10]] ^ t[4][p[11]] ^ t[3][p[12]] ^ t[2][p[13]]
                                    ^ t[1][p[14]] ^ t[0][p[15]]);
        p += 16;
        n -= 16;
    }
    if (n == 1)
        return static_cast<uint16_t>((reg << 8) ^ t[0][(reg >> 8) ^ p[0]]);
    if (n >= 2) {
        // The last 2 to 15 bytes in one step: the register spans the first
        // two, every byte its own look-up.
        uint16_t r = static_cast<uint16_t>(t[n - 1][static_cast<uint8_t>(p[0] ^ (reg >> 8))]
                                           ^ t[n - 2][static_cast<uint8_t>(p[1] ^ (reg & 0xFF))]);
        for (size_t i = 2; i < n; ++i)
            r = static_cast<uint16_t>(r ^ t[n - 1 - i][p[i]]);
        reg = r;
    }
    return reg;
}

#if defined(__x86_64__)

// x^k mod P as a polynomial of degree below 16.
constexpr uint64_t XPowerMod(unsigned k)
{
    uint32_t r = 1;
    for (unsigned i = 0; i < k; ++i) {
        r <<= 1;
        if (r & 0x10000)
            r ^= 0x10000 | kPolynomial;
    }
    return r;
}

// The pair (x^(d+64) mod P, x^d mod P) that moves an accumulator d bits on;
// the high half multiplies the accumulator's high half.
struct FoldConstant {
    uint64_t high, low;
};
// Eight accumulators, each 128 bits wide, take every eighth block.
constexpr size_t kLanes = 8;
constexpr FoldConstant kFoldLanes{XPowerMod(128 * kLanes + 64), XPowerMod(128 * kLanes)};
// Moves by 128, 256, ... 896 bits.
constexpr FoldConstant kFoldRest[kLanes - 1] = {
    {XPowerMod(192), XPowerMod(128)}, {XPowerMod(320), XPowerMod(256)}, {XPowerMod(448), XPowerMod(384)},
    {XPowerMod(576), XPowerMod(512)}, {XPowerMod(704), XPowerMod(640)}, {XPowerMod(832), XPowerMod(768)},
    {XPowerMod(960), XPowerMod(896)}};
constexpr FoldConstant kFold128 = kFoldRest[0];
constexpr uint64_t kX80 = XPowerMod(80);
constexpr uint64_t kX64 = XPowerMod(64);

__attribute__((target("pclmul,ssse3,sse4.1"))) inline __m128i Load(const uint8_t* p, __m128i reverse)
{
    return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), reverse);
}

__attribute__((target("pclmul,ssse3,sse4.1"))) inline __m128i Fold(__m128i a, __m128i k)
{
    return _mm_xor_si128(_mm_clmulepi64_si128(a, k, 0x11), _mm_clmulepi64_si128(a, k, 0x00));
}

inline __m128i Constant(const FoldConstant& c)
{
    return _mm_set_epi64x(static_cast<long long>(c.high), static_cast<long long>(c.low));
}

// The accumulators moved into one, the blocks left (n bytes, fewer than
// eight blocks) folded in one by one, and the result reduced to the register.
__attribute__((target("pclmul,ssse3,sse4.1"))) uint16_t FinishLanes(const __m128i* acc, const uint8_t* p, size_t n)
{
    const __m128i reverse = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    // Lane i is still 128 * (kLanes - 1 - i) bits short of the end.
    __m128i a = acc[kLanes - 1];
#pragma GCC unroll 8
    for (size_t i = 0; i + 1 < kLanes; ++i)
        a = _mm_xor_si128(a, Fold(acc[i], Constant(kFoldRest[kLanes - 2 - i])));
    const __m128i k128 = Constant(kFold128);
    while (n >= 16) {
        a = _mm_xor_si128(Fold(a, k128), Load(p, reverse));
        p += 16;
        n -= 16;
    }
    // (a * x^16) mod P: the high half times x^80 mod P plus the low half
    // moved up 16 bits leaves at most 80 bits; their top 16 times x^64 mod P
    // leaves 64 bits, which the tables reduce.
    const uint64_t high = static_cast<uint64_t>(_mm_extract_epi64(a, 1));
    const uint64_t low = static_cast<uint64_t>(_mm_cvtsi128_si64(a));
    const __m128i q = _mm_clmulepi64_si128(_mm_set_epi64x(0, static_cast<long long>(high)),
                                           _mm_set_epi64x(0, static_cast<long long>(kX80)), 0x00);
    const uint64_t bLow = static_cast<uint64_t>(_mm_cvtsi128_si64(q)) ^ (low << 16);
    const uint64_t bHigh = static_cast<uint64_t>(_mm_extract_epi64(q, 1)) ^ (low >> 48);
    const __m128i r = _mm_clmulepi64_si128(_mm_set_epi64x(0, static_cast<long long>(bHigh)),
                                           _mm_set_epi64x(0, static_cast<long long>(kX64)), 0x00);
    const uint64_t c = bLow ^ static_cast<uint64_t>(_mm_cvtsi128_si64(r));
    uint8_t bytes[6];
    for (int i = 0; i < 6; ++i)
        bytes[i] = static_cast<uint8_t>(c >> (56 - 8 * i));
    return static_cast<uint16_t>(UpdateTables(0, bytes, 6) ^ (c & 0xFFFF));
}

// The register (preset included) after the first n bytes, n a multiple of
// 16 and at least 128.
__attribute__((target("pclmul,ssse3,sse4.1"))) uint16_t FoldBlocks(const uint8_t* p, size_t n)
{
    const __m128i reverse = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m128i preset = _mm_set_epi64x(static_cast<long long>(0xFFFF000000000000ull), 0);
    __m128i acc[kLanes];
#pragma GCC unroll 8
    for (size_t i = 0; i < kLanes; ++i)
        acc[i] = Load(p + 16 * i, reverse);
    acc[0] = _mm_xor_si128(acc[0], preset);
    p += 16 * kLanes;
    n -= 16 * kLanes;
    const __m128i kLane = Constant(kFoldLanes);
    while (n >= 16 * kLanes) {
#pragma GCC unroll 8
        for (size_t i = 0; i < kLanes; ++i)
            acc[i] = _mm_xor_si128(Fold(acc[i], kLane), Load(p + 16 * i, reverse));
        p += 16 * kLanes;
        n -= 16 * kLanes;
    }
    return FinishLanes(acc, p, n);
}

// The same with 256-bit carry-less multiplies: four registers of two
// blocks each are the eight accumulators, folded 1024 bits at a time.
__attribute__((target("vpclmulqdq,avx2,pclmul,ssse3,sse4.1"))) uint16_t FoldBlocksWide(const uint8_t* p, size_t n)
{
    const __m256i reverse = _mm256_broadcastsi128_si256(
        _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
    const __m256i kLane = _mm256_broadcastsi128_si256(Constant(kFoldLanes));
    __m256i acc[kLanes / 2];
    for (size_t i = 0; i < kLanes / 2; ++i)
        acc[i] = _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * i)), reverse);
    acc[0] = _mm256_xor_si256(acc[0], _mm256_set_epi64x(0, 0, static_cast<long long>(0xFFFF000000000000ull), 0));
    const uint8_t* at = p + 16 * kLanes;
    size_t rest = n - 16 * kLanes;
    while (rest >= 16 * kLanes) {
#pragma GCC unroll 4
        for (size_t i = 0; i < kLanes / 2; ++i) {
            const __m256i block =
                _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 32 * i)), reverse);
            acc[i] = _mm256_xor_si256(_mm256_xor_si256(_mm256_clmulepi64_epi128(acc[i], kLane, 0x11),
                                                       _mm256_clmulepi64_epi128(acc[i], kLane, 0x00)),
                                      block);
        }
        at += 16 * kLanes;
        rest -= 16 * kLanes;
    }
    // Block 2i sits in the low half of register i, block 2i + 1 in the high.
    __m128i lanes[kLanes];
    for (size_t i = 0; i < kLanes / 2; ++i) {
        lanes[2 * i] = _mm256_castsi256_si128(acc[i]);
        lanes[2 * i + 1] = _mm256_extracti128_si256(acc[i], 1);
    }
    return FinishLanes(lanes, at, rest);
}

bool HaveCarrylessMultiply()
{
    static const bool have = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("ssse3")
                             && __builtin_cpu_supports("sse4.1");
    return have;
}

bool HaveWideCarrylessMultiply()
{
    static const bool have = HaveCarrylessMultiply() && __builtin_cpu_supports("vpclmulqdq")
                             && __builtin_cpu_supports("avx2");
    return have;
}

#endif

} // namespace

uint16_t Crc16Tables(const uint8_t* data, size_t length)
{
    return static_cast<uint16_t>(UpdateTables(0xFFFF, data, length) ^ 0xFFFF);
}

uint16_t Crc16(const uint8_t* data, size_t length)
{
#if defined(__x86_64__)
    if (length >= 16 * kLanes && HaveCarrylessMultiply()) {
        const size_t folded = length & ~size_t(15);
        const uint16_t reg = HaveWideCarrylessMultiply() ? FoldBlocksWide(data, folded) : FoldBlocks(data, folded);
        return static_cast<uint16_t>(UpdateTables(reg, data + folded, length - folded) ^ 0xFFFF);
    }
#endif
    return Crc16Tables(data, length);
}

bool Crc16Accelerated()
{
#if defined(__x86_64__)
    return HaveCarrylessMultiply();
#else
    return false;
#endif
}

} // namespace dab
