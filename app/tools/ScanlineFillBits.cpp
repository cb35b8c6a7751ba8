/*
 * Turns 64 consecutive pixels into one word of pass bits, either by looking bytes up in a table or
 * by comparing colours. Each public function at the end asks vectors() which body to run and hands
 * its arguments on unchanged, so a caller sees no difference but speed. The table test needs a
 * FillTableBits built beforehand, which packs 256 yes/no entries into 32 bytes, small enough for a
 * byte shuffle to look up.
 */
#include "tools/ScanlineFillBits.h"

#include <cstring>
#include <immintrin.h>

FillTableBits::FillTableBits(const uint8_t table[256])
{
    for (int v = 0; v < 256; ++v) {
        if (!table[v])
            continue;
        // For example, entry 0xB3 has hi 11 and lo 3, so it sets bit 3 of high[3]. Any nonzero
        // entry counts the same.
        const int hi = v >> 4, lo = v & 15;
        if (hi < 8)
            low[lo] |= uint8_t(1u << hi);
        else
            high[lo] |= uint8_t(1u << (hi - 8));
    }
}

namespace {

uint64_t tablePassesPlain(const FillTableBits &t, const uint8_t *p)
{
    uint64_t out = 0;
    for (int k = 0; k < 64; ++k) {
        const uint8_t v = p[k];
        // Undoes the constructor's folding: 0xB3 has its top bit set, so it reads high[3] and then
        // tests bit (0xB3 >> 4) & 7 = 3.
        const uint8_t row = v & 0x80 ? t.high[v & 15] : t.low[v & 15];
        out |= uint64_t((row >> ((v >> 4) & 7)) & 1) << k;
    }
    return out;
}

uint64_t rgb24EqualPlain(const uint8_t *p, uint32_t rgb)
{
    uint64_t out = 0;
    for (int k = 0; k < 64; ++k, p += 3)
        out |= uint64_t(uint32_t(p[0] | p[1] << 8 | p[2] << 16) == rgb) << k;
    return out;
}

uint64_t rgb32EqualPlain(const uint8_t *p, uint32_t rgb)
{
    uint64_t out = 0;
    for (int k = 0; k < 64; ++k, p += 4)
        out |= uint64_t(p[3] != 0 && uint32_t(p[0] | p[1] << 8 | p[2] << 16) == rgb) << k;
    return out;
}

// 32 pixels a step: the low nibble picks a byte of each row, the top bit
// the row, the other three bits of the high nibble the bit in it.
__attribute__((target("avx2"))) uint64_t tablePassesAvx2(const FillTableBits &t, const uint8_t *p)
{
    // The shuffle looks up within each 128-bit lane, so both lanes need their own copy of the row.
    const __m256i low = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(t.low)));
    const __m256i high = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(t.high)));
    // Maps an index 0..7 to the byte 1 << index; -128 is the byte 0x80, for bit 7.
    const __m256i bitOf = _mm256_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 4, 8, 16, 32,
                                           64, -128, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m256i nibble = _mm256_set1_epi8(0x0F), three = _mm256_set1_epi8(7);
    uint64_t out = 0;
    for (int h = 0; h < 2; ++h) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 32 * h));
        const __m256i lo = _mm256_and_si256(v, nibble);
        // There is no shift by bytes, so the 16-bit shift drags in bits of the neighbouring byte.
        // The mask drops those and the pixel's own top bit, which the blend below reads from v
        // instead.
        const __m256i hi = _mm256_and_si256(_mm256_srli_epi16(v, 4), three);
        const __m256i row = _mm256_blendv_epi8(_mm256_shuffle_epi8(low, lo), _mm256_shuffle_epi8(high, lo), v);
        const __m256i hit = _mm256_and_si256(row, _mm256_shuffle_epi8(bitOf, hi));
        // The tested bit can stand anywhere in its byte, so movemask can't read it directly.
        // Comparing with zero gives a full byte for each miss, and the inversion stays 32 bits
        // wide before it is widened.
        const uint32_t miss = uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(hit, _mm256_setzero_si256())));
        out |= uint64_t(~miss) << (32 * h);
    }
    return out;
}

// 8 pixels a step: four from each half, each widened to 32 bits.
__attribute__((target("avx2"))) uint64_t rgb24EqualAvx2(const uint8_t *p, uint32_t rgb)
{
    // An index of -1 writes a zero byte, so each pixel becomes r | g << 8 | b << 16 with a clear
    // top byte, as in rgb.
    const __m256i widen = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1, 0, 1, 2, -1, 3, 4,
                                           5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m256i want = _mm256_set1_epi32(int(rgb));
    uint64_t out = 0;
    for (int k = 0; k < 8; ++k, p += 24) {
        // Each load reads 16 bytes and uses 12. In the last round p is 168 bytes in, so the second
        // load covers bytes 180 to 195, 4 past the 192 of the pixels.
        const __m256i v = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p))),
            _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 12)), 1);
        const __m256i eq = _mm256_cmpeq_epi32(_mm256_shuffle_epi8(v, widen), want);
        out |= uint64_t(unsigned(_mm256_movemask_ps(_mm256_castsi256_ps(eq)))) << (8 * k);
    }
    return out;
}

__attribute__((target("avx2"))) uint64_t rgb32EqualAvx2(const uint8_t *p, uint32_t rgb)
{
    const __m256i colour = _mm256_set1_epi32(0x00FFFFFF), alpha = _mm256_set1_epi32(int(0xFF000000u));
    const __m256i want = _mm256_set1_epi32(int(rgb)), zero = _mm256_setzero_si256();
    uint64_t out = 0;
    for (int k = 0; k < 8; ++k, p += 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
        const __m256i eq = _mm256_cmpeq_epi32(_mm256_and_si256(v, colour), want);
        const __m256i clear = _mm256_cmpeq_epi32(_mm256_and_si256(v, alpha), zero);
        // andnot inverts its first operand, so this keeps pixels that are equal and not clear.
        out |= uint64_t(unsigned(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_andnot_si256(clear, eq))))) << (8 * k);
    }
    return out;
}

bool vectors(FillBitsForm form)
{
    // Worked out on the first call and kept. The AVX2 bodies must not run without this check, as
    // an unsupported instruction would end the process.
    static const bool haveAvx2 = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
    return form == FillBitsForm::Best && haveAvx2;
}

} // namespace

uint64_t fillTablePasses64(const FillTableBits &t, const uint8_t *p, FillBitsForm form)
{
    return vectors(form) ? tablePassesAvx2(t, p) : tablePassesPlain(t, p);
}

uint64_t fillRgb24Equal64(const uint8_t *p, uint32_t rgb, FillBitsForm form)
{
    return vectors(form) ? rgb24EqualAvx2(p, rgb) : rgb24EqualPlain(p, rgb);
}

uint64_t fillRgb32Equal64(const uint8_t *p, uint32_t rgb, FillBitsForm form)
{
    return vectors(form) ? rgb32EqualAvx2(p, rgb) : rgb32EqualPlain(p, rgb);
}
