/*
 * Builds pictures of known content for the tests and compares pictures pixel by pixel. makeImage
 * derives its pixels from their coordinates alone, so two calls with the same Kind give equal
 * images and a test can rebuild what it saved. firstDifference and psnr check the sizes first and
 * then read both images through colourAt, which turns bilevel bits into colours, so images of
 * different types can be compared.
 */
#include "images.h"

#include <cmath>
#include <sstream>

const char *kindName(Kind k)
{
    // In the order of Kind, whose value is the index, so a new kind goes into both lists at the
    // same place.
    static const char *const names[] = {"bilevel", "mapped2", "mapped16", "mapped256", "grey", "rgb", "rgba"};
    return names[int(k)];
}

KanvoxImage makeImage(Kind k)
{
    KanvoxImage img;
    const int w = k == Kind::Mapped256 ? 256 : 64, h = k == Kind::Mapped256 ? 256 : k == Kind::Mapped16 ? 64 : 48;
    switch (k) {
    case Kind::Bilevel:
        img.create(w, h, 1);
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                uint8_t &b = img.scanLine(y)[x / 8];
                if ((x / 16 + y / 16) % 2)
                    b |= uint8_t(0x80 >> (x % 8));
                else
                    b &= uint8_t(~(0x80 >> (x % 8)));
            }
        break;
    case Kind::Mapped2:
    case Kind::Mapped16:
    case Kind::Mapped256:
    case Kind::Grey: {
        const int n = k == Kind::Mapped2 ? 2 : k == Kind::Mapped16 ? 16 : 256;
        img.create(w, h, 8);
        QRgb table[256];
        // Two colours as ink on ground; more as a spread of hues.
        for (int i = 0; i < n; i++)
            table[i] = n == 2 ? (i ? qRgb(230, 225, 205) : qRgb(30, 35, 70))
                     : k == Kind::Grey ? qRgb(i, i, i) : qRgb(40 + i * 160 / (n - 1), 180 - i * 100 / (n - 1), 90 + i % 7 * 10);
        img.setColorTable(table, n);
        // Four tiles across in the 16-colour image: the tile at x 20, y 40 gets index 2 * 4 + 1 =
        // 9.
        const int tilesX = w / 16;
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                img.scanLine(y)[x] = k == Kind::Grey ? uint8_t(x * 2 + y) : uint8_t((y / 16 * tilesX + x / 16) % n);
        if (k == Kind::Grey)
            img.data()->type = GREYSCALE;
        break;
    }
    case Kind::Rgb:
    case Kind::Rgba:
        img.create(w, h, k == Kind::Rgb ? 24 : 32);
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                // x stops at 63 and y at 47, so the parts reach 252, 235 and 210 at most and none
                // spills into the next channel.
                const uint32_t c = uint32_t(x * 4) << 16 | uint32_t(y * 5) << 8 | uint32_t(100 + x + y);
                img.setPixel(x, y, k == Kind::Rgb ? c : c | uint32_t(255 - y * 3) << 24);
            }
        break;
    }
    img.setResolution(300000, 300000);
    return img;
}

QRgb colourAt(const KanvoxImage &image, int x, int y)
{
    if (image.type() == BILEVEL)
        return (image.scanLine(y)[x / 8] >> (7 - x % 8)) & 1 ? 0xFF000000u : 0xFFFFFFFFu;
    return image.pixel(x, y);
}

std::string firstDifference(const KanvoxImage &a, const KanvoxImage &b, bool withAlpha)
{
    if (a.width() != b.width() || a.height() != b.height())
        return "sizes differ";
    const QRgb mask = withAlpha ? 0xFFFFFFFFu : 0x00FFFFFFu;
    for (int y = 0; y < a.height(); y++)
        for (int x = 0; x < a.width(); x++) {
            const QRgb p = colourAt(a, x, y), q = colourAt(b, x, y);
            if ((p & mask) != (q & mask)) {
                std::ostringstream s;
                s << "pixel " << x << "," << y << ": " << std::hex << p << " != " << q;
                return s.str();
            }
        }
    return {};
}

double psnr(const KanvoxImage &a, const KanvoxImage &b, bool withAlpha)
{
    if (a.width() != b.width() || a.height() != b.height())
        return 0;
    double sum = 0;
    long n = 0;
    for (int y = 0; y < a.height(); y++)
        for (int x = 0; x < a.width(); x++) {
            const QRgb p = colourAt(a, x, y), q = colourAt(b, x, y);
            // Shifts 0, 8 and 16 pick blue, green and red; 24 adds alpha.
            for (int shift = 0; shift < (withAlpha ? 32 : 24); shift += 8) {
                const double d = double((p >> shift) & 255) - double((q >> shift) & 255);
                sum += d * d;
                n++;
            }
        }
    // Equal images have no finite ratio, and empty ones would divide by zero below. For scale, a
    // difference of 1 in every sample gives about 48.1 dB.
    if (sum == 0)
        return 99;
    return 10 * std::log10(255.0 * 255.0 / (sum / double(n)));
}
