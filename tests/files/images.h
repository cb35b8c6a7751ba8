// Test images of every KanvoxImage type and ways to compare them.
#pragma once

#include "image/KanvoxImage.h"

#include <string>

enum class Kind { Bilevel, Mapped2, Mapped16, Mapped256, Grey, Rgb, Rgba };

const char *kindName(Kind k);
// 64 x 48 (16 colours: 64 x 64, 256 colours: 256 x 256), every colour used;
// colours in 16 x 16 tiles or smooth gradients, so lossy writers keep them well.
KanvoxImage makeImage(Kind k);

// Pixel x, y as the colour a viewer shows (bilevel: set bit black).
QRgb colourAt(const KanvoxImage &image, int x, int y);
// Empty when every pixel has the same colour (alpha compared when withAlpha);
// otherwise where the first difference is.
std::string firstDifference(const KanvoxImage &a, const KanvoxImage &b, bool withAlpha);
// Peak signal-to-noise ratio over R, G, B (and A when withAlpha), in dB.
double psnr(const KanvoxImage &a, const KanvoxImage &b, bool withAlpha);
