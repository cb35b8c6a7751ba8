// Drives a loader of libKload through its three callbacks, writes fixtures
// to temporary files, and decodes reference images with the libraries alone.
#pragma once

#include <string>
#include <vector>

#include "Fixtures.h"

struct Load {
    int status = -1;     // of the first callback
    int bandStatus = -1; // of the band callbacks, when the first succeeded in a full load
    unsigned char type = 0;
    int width = 0, height = 0, xres = -1, yres = -1, mulX = -1, mulY = -1;
    unsigned char cmap[768];
    std::string description;
    unsigned char bottomUp = 9, firstPart = 9;
    int stride = 0;
    std::vector<unsigned char> pixels;

    const unsigned char *row(int y) const { return pixels.data() + size_t(y) * size_t(stride); }
    // R, G, B, A of pixel x, y whatever the type (bilevel: set bit black).
    void rgba(int x, int y, unsigned char out[4]) const;
    // All pixels as R, G, B, A, rows in the order delivered.
    std::vector<unsigned char> allRgba() const;
};

// Writes bytes to a temporary file called name; returns its path.
std::string tempFile(const std::string &name, const fixtures::Bytes &bytes);
// Writes the named fixture to a temporary file and returns its path.
std::string fixturePath(const std::string &name);

// mode 0 probes the header only; bands > 1 asks for the rows in that many
// calls. typeIn is the type preset before the first callback; the colour map
// starts filled with cmapFill and the rows with 0xCD.
Load loadPath(int loader, const std::string &path, int mode = 1, int bands = 1, unsigned char typeIn = 2,
              unsigned char cmapFill = 0xAB);
Load loadFixture(int loader, const std::string &name, int mode = 1, int bands = 1);
// Writes a set's files into one fresh folder and loads the member named.
Load loadSet(int loader, const fixtures::Set &set, const std::string &member, int mode = 1, int bands = 1);
// The same for a registered set.
Load loadSet(int loader, const std::string &setName, const std::string &member, int mode = 1, int bands = 1);

// Open descriptors of this process.
int openDescriptors();

// Reference decodes made by the libraries alone.
std::vector<unsigned char> pngReferenceRgba(const fixtures::Bytes &file, int &width, int &height);
// Output in the colour space libjpeg proposes (grey, RGB or CMYK); comps set.
std::vector<unsigned char> jpegReference(const fixtures::Bytes &file, int &width, int &height, int &comps);
