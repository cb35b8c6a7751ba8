// Drives the writers through their callbacks and reads their files back with
// the format libraries (or small readers of the formats' own layouts).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "kprint.h"

namespace kpt {

using Bytes = std::vector<uint8_t>;

struct Image {
    int type = 3;
    int width = 0, height = 0;
    int bytesPerRow = 0;
    Bytes pixels;
    Bytes map; // 768 bytes or empty (no colour map given)
};

// An image of the given type filled with a deterministic pattern.
Image pattern(int type, int width, int height, unsigned seed = 1);

// Selects the writer, registers dest (remove flag 1), writes the image in
// bands of bandRows rows (0: one band) with init type initType (-1: the
// image's type) and returns the first failing status or end's result.
int save(int writer, const std::string &dest, const Image &img, int xRes = 100000, int yRes = 100000,
         int bandRows = 0, int initType = -1);

// RGB(A) value of pixel x, y of an image as the writers turn it into colour:
// bilevel set = black.
void colourOf(const Image &img, int x, int y, uint8_t rgba[4]);

struct Decoded {
    bool ok = false;
    int width = 0, height = 0, channels = 0; // channels: 1 index/grey, 3 RGB, 4 RGBA
    int bitDepth = 8;
    std::vector<Bytes> rows;        // as stored (bilevel: packed bits)
    Bytes palette;                  // RGB triplets
    double xDpi = 0, yDpi = 0;
    std::map<std::string, std::string> text;
    int compression = 0, photometric = 0, extraSample = -1;
    std::string comment;            // JPEG comment marker
    Bytes exif;                     // WebP EXIF chunk
    int densityUnit = -1;
};

Decoded readPng(const std::string &path);
Decoded readTiff(const std::string &path);
Decoded readJpeg(const std::string &path);
// The JPEG image a PDF of the PDF writer holds.
Decoded readPdfJpeg(const std::string &path);
// The image a PDF of the PDF writer holds, JPEG or Flate, as RGB rows;
// text["colourSpace"] names a Flate image's colour space.
Decoded readPdf(const std::string &path);
Decoded readWebp(const std::string &path);
Decoded readGif(const std::string &path);
Decoded readBmp(const std::string &path);
Decoded readPnm(const std::string &path);

std::vector<std::string> listDir(const std::string &dir);

} // namespace kpt
