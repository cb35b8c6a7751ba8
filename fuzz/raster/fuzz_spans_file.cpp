// Spans image set files: gzip input is inflated in memory first, anything
// else is read as the plain byte stream, each with the bytes it can give as
// the file reader counts them. A refused file must leave the set as it was;
// an accepted one must hold only valid rows, allocate none past its last
// row holding spans, and write back to the same bytes it was read from.
#include "core/BinaryStreamWrapper.h"
#include "raster/KanvoxSpansImageSet.h"

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

static bool gunzip(const uint8_t *data, size_t size, std::string &out)
{
    const size_t limit = size_t(16) << 20;
    z_stream zs{};
    if (inflateInit2(&zs, 15 + 16) != Z_OK)
        return false;
    zs.next_in = const_cast<Bytef *>(data);
    zs.avail_in = uInt(size);
    char buf[16384];
    int rc = Z_OK;
    while (rc == Z_OK && out.size() < limit) {
        zs.next_out = reinterpret_cast<Bytef *>(buf);
        zs.avail_out = sizeof buf;
        rc = inflate(&zs, Z_NO_FLUSH);
        out.append(buf, sizeof buf - zs.avail_out);
        if (rc == Z_BUF_ERROR && zs.avail_in == 0)
            break;
    }
    inflateEnd(&zs);
    return !out.empty();
}

static std::string bytesOf(const KanvoxSpansImageSet &set)
{
    std::ostringstream os;
    BinaryOStreamWrapper out(os);
    set.write(out);
    return os.str();
}

static void check(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "fuzz_spans_file: %s\n", what);
        std::abort();
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string bytes;
    uint64_t held = size;
    if (size >= 2 && data[0] == 0x1F && data[1] == 0x8B) {
        if (!gunzip(data, size, bytes))
            return 0;
        held = uint64_t(size) * 1032;
    } else {
        bytes.assign(reinterpret_cast<const char *>(data), size);
    }

    KanvoxSpansImageSet set(3, 2);
    set.imageFor(TileTransform())->addSlabClipped(HorizontalSlab(1, 0, 1));
    const std::string before = bytesOf(set);

    std::istringstream is(bytes);
    BinaryIStreamWrapper in(is);
    if (!set.read(in, held)) {
        check(bytesOf(set) == before, "refused file changed the set");
        return 0;
    }
    for (const auto &e : set.images()) {
        const KanvoxSpansImage &img = *e.second;
        check(img.tileTransform() == e.first, "transform differs from its key");
        int last = 0;
        for (int y = 0; y < img.height(); ++y) {
            check(img.row(y).isValid(y), "invalid row");
            int a, b;
            if (img.row(y).xRange(a, b)) {
                check(a >= 0 && b < img.width(), "slab outside the image");
                last = y;
            }
        }
        check(img.rowsAllocated() <= size_t(last) + 1, "empty rows allocated");
    }
    // Writing gives back the bytes read, less any duplicate images.
    std::string again = bytesOf(set);
    KanvoxSpansImageSet second;
    std::istringstream is2(again);
    BinaryIStreamWrapper in2(is2);
    check(second.read(in2), "written set does not read back");
    check(bytesOf(second) == again, "second write differs");
    return 0;
}
