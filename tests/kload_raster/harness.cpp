/*
 * Runs an image loader from start to end and keeps what it reported, so that tests can check it.
 * loadFixture builds a named fixture, tempFile writes it to a shared temporary directory, and
 * loadPath selects the loader, tries the file, reads the pixels in bands and ends the load.
 * Load::rgba then turns a stored pixel of any row format into four bytes.
 */
#include "harness.h"

#include "kload.h"
#include "testsupport.h"

#include <cstring>
#include <stdexcept>

void Load::rgba(int x, int y, unsigned char out[4]) const
{
    const unsigned char *r = row(y);
    out[3] = 255;
    switch (type) {
    case KLOAD_TYPE_BILEVEL:
        // The highest bit is the leftmost pixel and a set bit is black: x = 10 reads bit 5 of byte
        // 1.
        out[0] = out[1] = out[2] = ((r[x / 8] >> (7 - x % 8)) & 1) ? 0 : 255;
        break;
    case KLOAD_TYPE_CMAP:
        std::memcpy(out, cmap + 3 * r[x], 3);
        break;
    case KLOAD_TYPE_RGB:
        std::memcpy(out, r + 3 * x, 3);
        break;
    default:
        std::memcpy(out, r + 4 * x, 4);
        break;
    }
}

static testsupport::TempDir &dir()
{
    static testsupport::TempDir d;
    return d;
}

std::string tempFile(const std::string &name, const fixtures::Bytes &bytes)
{
    std::string p = dir().file(name);
    if (!testsupport::writeFile(p, bytes)) throw std::runtime_error("cannot write " + p);
    return p;
}

static int rowBytes(unsigned char type, int w)
{
    return type == KLOAD_TYPE_BILEVEL ? (w + 7) / 8 : type == KLOAD_TYPE_CMAP ? w : type == KLOAD_TYPE_RGB ? 3 * w : 4 * w;
}

Load loadPath(int loader, const std::string &path, int mode, int bands, unsigned char cmapFill)
{
    Load l;
    // Filled before the call, so a caller can tell which map bytes the loader left alone.
    std::memset(l.cmap, cmapFill, sizeof l.cmap);
    returnLoaderFunctions(loader, path.c_str());
    TryLoadFunc tryLoad = getTryLoad();
    char desc[500];
    std::memset(desc, 0, sizeof desc);
    l.type = 2;
    l.status = tryLoad(path.c_str(), &l.type, &l.width, &l.height, &l.xres, &l.yres, &l.mulX, &l.mulY, l.cmap, desc,
                       &l.bottomUp, &l.firstPart, mode);
    l.description = desc;
    // A nonzero status returns here, before any band is read or the end function is called.
    if (l.status != 0) return l;
    if (mode != 0) {
        l.stride = rowBytes(l.type, l.width);
        l.pixels.assign(size_t(l.stride) * size_t(l.height), 0xCD);
        LoadBandFunc band = getLoadBand();
        int done = 0;
        l.bandStatus = 0;
        for (int b = 0; b < bands && l.bandStatus == 0; b++) {
            // The last band takes the remainder: 10 rows in 3 bands are read as 3, 3 and 4.
            int n = b + 1 == bands ? l.height - done : l.height / bands;
            l.bandStatus = band(l.pixels.data() + size_t(done) * size_t(l.stride), n, l.stride);
            done += n;
        }
    }
    getEndLoad()();
    return l;
}

Load loadFixture(int loader, const std::string &name, int mode, int bands)
{
    fixtures::Bytes b = fixtures::make(name);
    if (b.empty()) throw std::runtime_error("no fixture " + name);
    return loadPath(loader, tempFile(name, b), mode, bands);
}
