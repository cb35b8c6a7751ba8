// Runs of bits of 1-bit rows (bilevel images, masks), read and written up to
// 57 bits at a time, in either bit order of a byte.
#pragma once

#include <algorithm>
#include <cstdint>

namespace bitruns {

// Bits [p, p + k) of a row as the low k bits of the result, k from 1 to 57.
// Lsb: the row's bytes hold their bits least significant first, and bit p
// is the result's lowest; else most significant first, and bit p is the
// result's highest. Reads only the bytes that hold them.
template <bool Lsb>
inline uint64_t loadBits(const uint8_t* row, int64_t p, int k)
{
    const uint8_t* b = row + (p >> 3);
    const int shift = int(p & 7), bytes = (shift + k + 7) >> 3;
    uint64_t v = 0;
    if (Lsb) {
        for (int i = 0; i < bytes; ++i)
            v |= uint64_t(b[i]) << (8 * i);
        return (v >> shift) & ((uint64_t(1) << k) - 1);
    }
    for (int i = 0; i < bytes; ++i)
        v = v << 8 | b[i];
    return (v >> (8 * bytes - shift - k)) & ((uint64_t(1) << k) - 1);
}

// Bits [q, q + k) of a row set to v as loadBits gives them; the row's other
// bits stay. Touches only the bytes that hold them.
template <bool Lsb>
inline void storeBits(uint8_t* row, int64_t q, int k, uint64_t v)
{
    uint8_t* b = row + (q >> 3);
    const int shift = int(q & 7), bytes = (shift + k + 7) >> 3;
    const uint64_t ones = (uint64_t(1) << k) - 1;
    const int at = Lsb ? shift : 8 * bytes - shift - k;
    const uint64_t m = ones << at, bits = (v & ones) << at;
    for (int i = 0; i < bytes; ++i) {
        const int s = Lsb ? 8 * i : 8 * (bytes - 1 - i);
        b[i] = uint8_t((b[i] & ~uint8_t(m >> s)) | uint8_t(bits >> s));
    }
}

// Bits [q, q + k) of a row, all clear, set to v as loadBits gives them.
// Cheaper than storeBits where the row was cleared first.
template <bool Lsb>
inline void orBits(uint8_t* row, int64_t q, int k, uint64_t v)
{
    uint8_t* b = row + (q >> 3);
    const int shift = int(q & 7), bytes = (shift + k + 7) >> 3;
    const int at = Lsb ? shift : 8 * bytes - shift - k;
    const uint64_t bits = (v & ((uint64_t(1) << k) - 1)) << at;
    for (int i = 0; i < bytes; ++i)
        b[i] = uint8_t(b[i] | uint8_t(bits >> (Lsb ? 8 * i : 8 * (bytes - 1 - i))));
}

// Bits at a time of a run copy.
constexpr int kBitsAtOnce = 56;

// out[dx + i] = in[sx + i] for i in [0, n); the other bits of out stay.
template <bool Lsb>
inline void copyBitRun(const uint8_t* in, int64_t sx, uint8_t* out, int64_t dx, int64_t n)
{
    for (int64_t i = 0; i < n; i += kBitsAtOnce) {
        const int k = int(std::min<int64_t>(kBitsAtOnce, n - i));
        storeBits<Lsb>(out, dx + i, k, loadBits<Lsb>(in, sx + i, k));
    }
}

// The same into a run of out whose bits are all clear.
template <bool Lsb>
inline void copyBitRunIntoClear(const uint8_t* in, int64_t sx, uint8_t* out, int64_t dx, int64_t n)
{
    for (int64_t i = 0; i < n; i += kBitsAtOnce) {
        const int k = int(std::min<int64_t>(kBitsAtOnce, n - i));
        orBits<Lsb>(out, dx + i, k, loadBits<Lsb>(in, sx + i, k));
    }
}

}  // namespace bitruns
