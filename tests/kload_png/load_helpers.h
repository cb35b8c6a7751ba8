// Drives a loader of libKload through the three-callback protocol.
#pragma once

#include <string>
#include <vector>

#include "Fixtures.h"

struct Loaded {
    int status = -1;     // of the first callback
    int bandStatus = -1; // of the band callback (when the first succeeded)
    unsigned char type = 0;
    int width = 0, height = 0, xres = -1, yres = -1, mulX = -1, mulY = -1;
    unsigned char cmap[768];
    std::string description;
    unsigned char bottomUp = 9, firstPart = 9;
    int stride = 0;
    std::vector<unsigned char> pixels;

    // Pixel x, y as R, G, B, A whatever the delivered type.
    void rgba(int x, int y, unsigned char out[4]) const;
    std::vector<unsigned char> allRgba() const;
};

// Writes the named fixture to a temporary file and returns its path.
std::string fixturePath(const std::string &name);
std::string writeTemp(const std::string &name, const fixtures::Bytes &bytes);

// mode 0: header only (no band call); otherwise a full load.
Loaded loadFile(int loader, const std::string &path, unsigned char typeIn = 2, int mode = 1);

// Open descriptors of this process.
int openDescriptors();

// Reference decodes made by the libraries alone.
std::vector<unsigned char> pngReferenceRgba(const fixtures::Bytes &file, int &width, int &height);
// Output in the colour space libjpeg proposes (grey, RGB or CMYK); comps set.
std::vector<unsigned char> jpegReference(const fixtures::Bytes &file, int &width, int &height, int &comps);
