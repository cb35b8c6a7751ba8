/*
 * Splits the colours of an indexed image into dark and light ones, with entries 0 and 1 flagged as
 * opposites and setting the threshold for the rest.
 */
#include "image/DarkColours.h"

#include "image/KanvoxImage.h"

#include <algorithm>
#include <cstring>

namespace {

// HSL lightness, 0 to 1.
double lightness(QRgb c)
{
    const int hi = std::max({qRed(c), qGreen(c), qBlue(c)});
    const int lo = std::min({qRed(c), qGreen(c), qBlue(c)});
    return (hi + lo) / 510.0;
}

} // namespace

void darkColourIndices(const KanvoxImage& image, uint8_t dark[256])
{
    std::memset(dark, 0, 256);
    const int n = std::min(image.numColors(), 256);
    if (n < 2)
        return;
    const double l0 = lightness(image.color(0)), l1 = lightness(image.color(1));
    // With equal lightness entry 1 is the dark one.
    dark[0] = l0 < l1 ? 1 : 0;
    dark[1] = 1 - dark[0];
    // Lightness 0.2 and 0.4 give 0.3.
    const double t = (l0 < 0.5) != (l1 < 0.5) ? 0.5 : (l0 + l1) / 2;
    for (int i = 2; i < n; ++i)
        dark[i] = lightness(image.color(i)) < t ? 1 : 0;
}
