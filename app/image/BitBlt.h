// Rectangle blits and blends between images of any type, and the 32-bit
// pixel writers of the view buffer.
#pragma once

#include <QImage>

#include <cstdint>

class KanvoxImage;

// Copies a width x height rectangle of src at (sx, sy) to (dx, dy) of dst;
// a negative width or height means the whole source. The mask (1-bit, least
// significant bit first) is addressed in source coordinates. dstProtected
// marks destination indices that must not change, srcTransparent source
// indices that are not copied, dstTransparency the destination's transparent
// indices. alphaMode for RGBA sources: 0 composite, 1 copy, other: nothing.
void bitBlt(KanvoxImage* dst, const uint8_t* dstTransparency, int dx, int dy, const KanvoxImage* src,
            int sx = 0, int sy = 0, int width = -1, int height = -1, bool keepIndices = false,
            bool useMask = false, const QImage& mask = QImage(), const uint8_t* dstProtected = nullptr,
            const uint8_t* srcTransparent = nullptr, int alphaMode = 0);

// Blends src into dst: blendType 1 mix, 2 add, 3 difference. With two
// indexed images and pairStride >= 0 the indices are combined as
// d + pairStride * (s + 1) modulo 256.
void blendRect(KanvoxImage* dst, const uint8_t* dstTransparency, int dx, int dy, const KanvoxImage* src,
               int sx, int sy, int width, int height, bool useMask, const QImage& mask,
               const uint8_t* dstProtected, const uint8_t* srcTransparent, int pairStride, int blendType);

// Write one colour into the 0xAARRGGBB pixel at the cursor and advance it.
// mode 0 replace, 1 mix, 2 add, other difference; coverage 0 to 255.
void writeArgbPixel(uint32_t*& pixel, int r, int g, int b, int mode, bool destHasAlpha);
void blendArgbPixel(uint32_t*& pixel, int r, int g, int b, int coverage, int mode, bool destHasAlpha);
