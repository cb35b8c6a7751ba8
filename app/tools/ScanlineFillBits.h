// Which of 64 pixels in a row pass a fill test, as the bits of one word
// (bit k for pixel k), for the tests that have a vector form. The vector
// forms are picked once, by what the processor offers; the plain loops
// give the same bits everywhere.
#pragma once

#include <cstdint>

// An 8-bit pixel passes when its table entry is nonzero. The table folded
// into two rows of sixteen bytes: bit j of low[i] is entry (j << 4) | i,
// bit j of high[i] entry ((j + 8) << 4) | i.
struct FillTableBits {
    uint8_t low[16] = {}, high[16] = {};
    explicit FillTableBits(const uint8_t table[256]);
};
// Best: the vector form where there is one; Plain: the plain loop.
enum class FillBitsForm { Best, Plain };

uint64_t fillTablePasses64(const FillTableBits &t, const uint8_t *p, FillBitsForm form = FillBitsForm::Best);

// Pixels of 3 (4) bytes whose first three bytes are r, g, b (and, of 4,
// whose fourth byte is not 0); rgb holds r | g << 8 | b << 16. The 3-byte
// form reads 4 bytes past the 64 pixels.
uint64_t fillRgb24Equal64(const uint8_t *p, uint32_t rgb, FillBitsForm form = FillBitsForm::Best);
uint64_t fillRgb32Equal64(const uint8_t *p, uint32_t rgb, FillBitsForm form = FillBitsForm::Best);
constexpr int kFillRgb24Overread = 4;
