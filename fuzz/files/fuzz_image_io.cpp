// Loads arbitrary bytes as an image file through the program's image IO:
// identification, the loader chain and the conversions after a load; once
// as they are, once named by their first byte as any loader expects.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "files/ImageFiles.h"
#include "files/KanvoxImageIO.h"
#include "fuzz_support.h"
#include "kplatform.h"

namespace {

// Larger images are skipped: the allocation alone would exhaust the fuzzer.
constexpr int64_t maxPixels = int64_t(1) << 22;

std::string &workDir()
{
    static std::string dir = [] {
        char *d = kp_make_temp_dir("fuzz-io-");
        std::string s = d ? d : "/tmp/";
        std::free(d);
        return s;
    }();
    return dir;
}

void loadAs(KanvoxImageIO &io, const std::string &path, const uint8_t *data, size_t size)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    int w = 0, h = 0;
    uint8_t index = 0, first = 0;
    if (*io.identifyImageFile(path.c_str(), &w, &h, &index, &first) && int64_t(w) * h <= maxPixels &&
        io.loadImage(path.c_str(), false)) {
        const KanvoxImage img = io.currentImage();
        if (img.isNull() || img.width() < 1 || img.height() < 1 || img.xResolution() <= 0 || img.xMultiplier() < 1)
            std::abort();
        if (img.type() == CMAP && (img.numColors() < 1 || img.numColors() > 256))
            std::abort();
        volatile uint32_t sink = img.pixel(img.width() - 1, img.height() - 1);
        (void)sink;
        if (img.type() == CMAP)
            (void)toTwoColours(img);
    }
    std::remove(path.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static KanvoxImageIO io;
    static const bool commandsSet = (fuzzSetLoaderCommands(), true);
    (void)commandsSet;
    loadAs(io, workDir() + "input", data, size);
    // The first byte names the suffix, as the loader protocol target reads it.
    if (size > 1)
        loadAs(io, workDir() + "input" + fuzzSuffixFor(data[0]), data + 1, size - 1);
    return 0;
}
