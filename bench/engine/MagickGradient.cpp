/*
 * Makes a grey ramp with MagickCore, reduces it to black and white by one of two dithers, and
 * measures how much white each band of rows received. One State owns the library objects for the
 * life of a MagickGradient and keeps the current image between calls. A successful prepare() has
 * to come before dither(), which changes that image in place, and profile() then reads the result.
 */
#include "MagickGradient.h"

#include <magick/MagickCore.h>

struct MagickGradient::State {
    ExceptionInfo *ex = AcquireExceptionInfo();
    ImageInfo *info = AcquireImageInfo();
    QuantizeInfo *quantize = AcquireQuantizeInfo(info);
    Image *map = nullptr;
    Image *image = nullptr;
    PixelPacket white{}, black{};
    bool ordered = true;
};

void MagickGradient::startUp(const char *program)
{
    MagickCoreGenesis(program, MagickFalse);
    SetMagickResourceLimit(ThreadResource, 1);
}

void MagickGradient::shutDown()
{
    MagickCoreTerminus();
}

MagickGradient::MagickGradient(bool orderedDither) : d(new State)
{
    d->ordered = orderedDither;
    const unsigned char two[2] = {0, 255};
    d->map = ConstituteImage(2, 1, "I", CharPixel, two, d->ex);
    QueryColorDatabase("white", &d->white, d->ex);
    QueryColorDatabase("black", &d->black, d->ex);
    d->quantize->dither = MagickTrue;
    d->quantize->dither_method = FloydSteinbergDitherMethod;
}

MagickGradient::~MagickGradient()
{
    if (d->image)
        DestroyImage(d->image);
    if (d->map)
        DestroyImage(d->map);
    DestroyQuantizeInfo(d->quantize);
    DestroyImageInfo(d->info);
    DestroyExceptionInfo(d->ex);
}

bool MagickGradient::prepare()
{
    if (d->image)
        DestroyImage(d->image);
    d->image = AcquireImage(d->info);
    // The checks stop at the first failure, so the gradient is drawn only once the pixels have
    // their full size.
    return d->image && d->map && SetImageExtent(d->image, kSize, kSize) == MagickTrue &&
           GradientImage(d->image, LinearGradient, PadSpread, &d->white, &d->black) == MagickTrue;
}

bool MagickGradient::dither()
{
    if (d->ordered)
        return OrderedPosterizeImage(d->image, "o8x8", d->ex) == MagickTrue;
    return RemapImage(d->quantize, d->image, d->map) == MagickTrue;
}

std::vector<double> MagickGradient::profile(int strips)
{
    std::vector<unsigned char> grey(size_t(kSize) * kSize);
    if (strips <= 0 ||
        ExportImagePixels(d->image, 0, 0, kSize, kSize, "I", CharPixel, grey.data(), d->ex) != MagickTrue)
        return {};
    std::vector<double> share(size_t(strips), 0.0);
    // With 16 strips, rows 0 to 249 fall in strip 0 and row 250 opens strip 1; each sum is then
    // divided by 1,000,000 pixels.
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
            share[size_t(y * strips / kSize)] += grey[size_t(y) * kSize + x] >= 128;
    for (double &v : share)
        v /= double(kSize) * kSize / strips;
    return share;
}
