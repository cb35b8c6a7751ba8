// The window's image utility: caption and colour-legend images for printed
// pages, and the raster filters' view of the window.
#pragma once

#include "image/KanvoxImage.h"
#include "image/LayerFilter.h"

#include <QString>

#include <cstdint>
#include <functional>

class KanvoxApp;  // layering: the image owner, only passed on
class QFont;
class QImage;
class QPixmap;

class KanvoxImageUtil : public LayerFilterHost {
public:
    explicit KanvoxImageUtil(KanvoxApp* window);

    // What the filters ask of the window; the window installs both.
    std::function<BrushLibrary*()> brushLibraryHook;
    std::function<bool(int&, int&)> tileCountsHook;
    BrushLibrary* brushLibrary() override;
    bool currentLayerTileCounts(int& tilesX, int& tilesY) override;

    // Sets the image pixels under the set bits of a width x height bitmap,
    // placed at pixel column x of the row starting at byteOffset: index
    // images take colour's low byte, RGB its red, green and blue, RGBA also
    // its alpha (colour is 0xAARRGGBB). False for a null bitmap, one of
    // another size, or a place not wholly inside the image.
    static bool drawBitmap(const QPixmap& bitmap, KanvoxImage& image, int x, int byteOffset, int width, int height,
                           uint32_t colour);
    // The same for the bitmap's pixels: mono images as their bits stand
    // (LSB-first or MSB-first), other images set where they are dark.
    static bool drawBitmap(const QImage& bitmap, KanvoxImage& image, int x, int byteOffset, int width, int height,
                           uint32_t colour);
    // The text left aligned and vertically centred on the background, as an
    // RGB image. With antialias the font is the one for a four times larger
    // bitmap, and each result pixel averages a 4 x 4 block of it.
    static KanvoxImage renderText(KanvoxApp* window, int width, int height, const QFont& font, const QString& text,
                                  uint32_t background, uint32_t textColour, bool antialias);
    // Black text on white.
    static KanvoxImage renderCaption(KanvoxApp* window, int width, int height, const QFont& font,
                                     const QString& text, bool antialias);
    // One cell per colour of the image, most used first, each showing its
    // share of the pixels ("12.50%") on the colour itself.
    static KanvoxImage colourLegend(const KanvoxImage& image, const QFont& font, int width, int height);

private:
    KanvoxApp* window;
};
