/*
 * Takes over the library's loader selection on a thread with an active Synthetic and answers it
 * from small text files. Selecting a loader stores its number in current and registers the same
 * three functions whatever the number, so these know which loader they play only from that
 * variable. A successful try-load restarts the row counter that the band calls then advance. The
 * three functions log themselves in the active object, where tried() and count() look them up.
 */
#include "synthetic_loaders.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstring>

#include "kload_protocol.h"

namespace {

thread_local Synthetic *active;
thread_local int current; // loader selected on this thread
thread_local int bandRow;

struct Header {
    int loader = 0, width = 0, height = 0, type = 2, bottomUp = 0, firstPart = 1;
    char kind = 0; // 'S' synthetic, 'T' text, 0 other
};

// Kind stays 0 for a file that cannot be opened and for a text without all six numbers. A short
// text may still have changed some fields, so callers look at kind first.
Header readHeader(const char *path)
{
    Header h;
    FILE *f = fopen(path, "rb");
    if (!f)
        return h;
    char text[128] = {0};
    size_t n = fread(text, 1, sizeof text - 1, f);
    fclose(f);
    text[n] = 0;
    if (!strncmp(text, "TXT", 3))
        h.kind = 'T';
    else if (sscanf(text, "SYN %d %d %d %d %d %d", &h.loader, &h.width, &h.height, &h.type, &h.bottomUp,
                    &h.firstPart) == 6)
        h.kind = 'S';
    return h;
}

thread_local Header loading;

int synthTry(const char *path, unsigned char *type, int *width, int *height, int *xres, int *yres, int *mulX,
             int *mulY, unsigned char *cmap, char *description, unsigned char *bottomUp, unsigned char *firstPart,
             int mode)
{
    // Logged before any check, so refused attempts show up in tried() too.
    active->calls.push_back({current, 't', mode});
    auto forced = active->forced.find(current);
    if (forced != active->forced.end() && forced->second != KLOAD_OK)
        return forced->second;
    Header h = readHeader(path);
    if (h.kind != 'S' || h.loader != current)
        return KLOAD_NOT_FORMAT;
    loading = h;
    bandRow = 0;
    *type = (unsigned char)h.type;
    *width = mode == KLOAD_MODE_VECTOR_PREVIEW ? 0 : h.width;
    *height = mode == KLOAD_MODE_VECTOR_PREVIEW ? 0 : h.height;
    *xres = *yres = 0;
    *mulX = *mulY = 1;
    // Entry 10 becomes 10, 245, 7: the three channels differ in form, so a swapped channel or a
    // shifted entry shows.
    for (int i = 0; i < 256; i++) {
        cmap[3 * i] = (unsigned char)i;
        cmap[3 * i + 1] = (unsigned char)(255 - i);
        cmap[3 * i + 2] = 7;
    }
    snprintf(description, 260, "synthetic %d", current);
    *bottomUp = (unsigned char)h.bottomUp;
    *firstPart = (unsigned char)h.firstPart;
    return KLOAD_OK;
}

// Row r as delivered holds the byte r + 1.
int synthBand(unsigned char *rows, int count, int stride)
{
    active->calls.push_back({current, 'b', count});
    // After a first band of 4 rows, the next band starts with the byte 5. Row 255 wraps to 0.
    for (int r = 0; r < count; r++)
        memset(rows + (size_t)r * stride, (bandRow + r + 1) & 0xFF, (size_t)stride);
    bandRow += count;
    return KLOAD_OK;
}

int synthEnd(void)
{
    active->calls.push_back({current, 'e', 0});
    return 0;
}

using SelectFunc = int (*)(int, const char *);

SelectFunc realSelect()
{
    // RTLD_NEXT skips the definition below and finds the next one, the library's; the lookup is
    // done once.
    static SelectFunc real = reinterpret_cast<SelectFunc>(dlsym(RTLD_NEXT, "returnLoaderFunctions"));
    return real;
}

} // namespace

// Takes the place of the library's selection for the whole test program.
extern "C" int returnLoaderFunctions(int k, const char *path)
{
    if (!active || k < 0)
        return realSelect()(k, path);
    if (k > KLOAD_NUM_LOADERS)
        return KLOAD_LOOP_END;
    if (k == KLOAD_DETECT) {
        Header h = readHeader(path);
        if (h.kind == 'T')
            return KLOAD_NOT_IMAGE;
        if (h.kind != 'S' || h.loader < 1 || h.loader > KLOAD_NUM_LOADERS)
            return KLOAD_NO_LOADER;
        k = h.loader;
        current = k;
        registerLoader(synthTry, synthBand, synthEnd);
        return k;
    }
    // Here the file is not looked at; synthTry decides whether it belongs to this loader.
    current = k;
    registerLoader(synthTry, synthBand, synthEnd);
    return KLOAD_LOOP_END;
}

Synthetic::Synthetic()
{
    // One object at a time per thread: the destructor clears the pointer and does not bring back
    // an earlier object.
    active = this;
}

Synthetic::~Synthetic()
{
    active = nullptr;
}

std::vector<int> Synthetic::tried() const
{
    std::vector<int> out;
    for (const auto &c : calls)
        if (c.what == 't')
            out.push_back(c.loader);
    return out;
}

int Synthetic::count(char what) const
{
    int n = 0;
    for (const auto &c : calls)
        n += c.what == what;
    return n;
}

std::string synthFile(int loader, int width, int height, int type, int bottomUp, int firstPart)
{
    char text[128];
    snprintf(text, sizeof text, "SYN %d %d %d %d %d %d\n", loader, width, height, type, bottomUp, firstPart);
    return text;
}
