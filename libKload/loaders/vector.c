/* Vector documents (PDF, EPS, SVG, SVGZ) and Photoshop files, rendered to a
 * PNG by the configured converter and read through a nested PNG load. */
#include <stdlib.h>
#include <string.h>

#include "frame_p.h"
#include "archive_p.h"
#include "kl_context.h"
#include "nested_p.h"
#include "raster_p.h"

/* Turns vector documents and Photoshop files into pictures by running an outside converter and
   loading the PNG it writes. fillVectorPreview picks files by extension and then checks their
   first bytes, while fillPSD goes by the Photoshop header alone. Both hand over to convertAndLoad,
   which makes a work folder, runs the command, reads the PNG by a nested load and has nestedHeader
   fill the caller's header. With no command set, both refuse the file as not their format. The
   vector preview mode and the Photoshop header mode are answered without running the converter. */
enum { KIND_NONE, KIND_PDF, KIND_EPS, KIND_SVG, KIND_SVGZ };

static int vectorKind(const char *path)
{
    size_t n = path ? strlen(path) : 0;
    /* The length tests ask for at least one character before the extension, so a file named just
       ".pdf" is KIND_NONE. They also keep a null path, whose length counts as 0, away from the
       comparison. */
    if (n > 4 && kl_ends_with_nocase(path, ".pdf")) return KIND_PDF;
    if (n > 4 && kl_ends_with_nocase(path, ".eps")) return KIND_EPS;
    if (n > 4 && kl_ends_with_nocase(path, ".svg")) return KIND_SVG;
    if (n > 5 && kl_ends_with_nocase(path, ".svgz")) return KIND_SVGZ;
    return KIND_NONE;
}

/* The converter only gets files whose first bytes are of the kind named. */
static int vectorMagic(int kind, const unsigned char *h)
{
    switch (kind) {
    case KIND_PDF: return memcmp(h, "%PDF", 4) == 0;
    case KIND_EPS: return memcmp(h, "%!PS", 4) == 0 || memcmp(h, "\xC5\xD0\xD3\xC6", 4) == 0;
    case KIND_SVGZ: return h[0] == 0x1F && h[1] == 0x8B;
    case KIND_SVG: {
        int i = memcmp(h, "\xEF\xBB\xBF", 3) == 0 ? 3 : 0;
        /* The search for the first "<" stops at the file's end or at 256 bytes, whichever is less.
           With a byte order mark and two line feeds, i goes from 3 to 5 and h[5] has to be "<". */
        int limit = loadImgLastFilesize() < 256 ? loadImgLastFilesize() : 256;
        while (i < limit && (h[i] == ' ' || h[i] == '\t' || h[i] == '\r' || h[i] == '\n'))
            i++;
        return i < limit && h[i] == '<';
    }
    default: return 0;
    }
}

/* Photoshop header checks; the type the header gives, or -1. */
static int psdHeaderType(const unsigned char *h, int *width, int *height)
{
    if (memcmp(h, "8BPS", 4) != 0 || h[4] != 0 || (h[5] != 1 && h[5] != 2))
        return -1;
    /* The six reserved bytes after the version have to be zero. */
    for (int i = 6; i < 12; i++)
        if (h[i])
            return -1;
    uint32_t channels = kl_get16be(h + 12);
    uint32_t rows = kl_get32be(h + 14) & 0xFFFFFF, columns = kl_get32be(h + 18) & 0xFFFFFF;
    uint32_t depth = kl_get16be(h + 22), colourMode = kl_get16be(h + 24);
    /* Version 1 files go up to 30000 pixels a side; version 2, the large document format, goes up
       to the library's own limit. */
    uint32_t limit = h[5] == 1 ? 30000 : KL_MAX_DIMENSION;
    if (channels < 1 || channels > 56 || rows < 1 || rows > limit || columns < 1 || columns > limit)
        return -1;
    if ((depth != 1 && depth != 8 && depth != 16 && depth != 32) || colourMode >= 10 || colourMode == 7)
        return -1;
    *width = (int)columns;
    *height = (int)rows;
    /* Only 8-bit indexed and 1-bit bitmap files keep a type of their own; the other accepted mixes
       of depth and colour mode count as RGBA. */
    if (depth == 8 && colourMode == 2) return KLOAD_TYPE_CMAP;
    if (depth == 1 && colourMode == 0) return KLOAD_TYPE_BILEVEL;
    return KLOAD_TYPE_RGBA;
}

/* Runs the converter on path into a PNG in a folder of this load, then reads
 * the PNG (mode 0: its header) by a nested load. The folder is gone on return. */
static int convertAndLoad(const char *path, KlHeader *hd, int mode)
{
    NestedState *ns = nestedState();
    if (!ns)
        return KLOAD_NO_MEMORY;
    char *dir = kl_make_work_dir("vector");
    char *dirAbs = dir ? kl_absolute_path(dir) : NULL;
    char *source = kl_absolute_path(path);
    char *page = source ? kl_strprintf("%s[0]", source) : NULL;
    /* No separator is added here, so dirAbs has to end in one for the PNG to land inside the work
       folder. */
    char *png = dirAbs ? kl_strprintf("%spreview.png", dirAbs) : NULL;
    /* This stays the answer when a path could not be built or the command returns anything but 0. */
    int status = KLOAD_NOT_FORMAT;
    if (page && png) {
        const char *args[] = {page, png, NULL};
        if (kl_run_command(llibGetVectorPreviewCommand(), args, dirAbs, "/dev/null") == 0) {
            if (mode != KLOAD_MODE_HEADER) {
                /* A picture beyond the thread's limits is refused as such. */
                status = loadNestedImage(png, nestedBeginDefault, nestedBandDefault, nestedEndDefault,
                                         KLOAD_TYPE_RGBA, 1);
                /* Other failures concern the PNG rather than the caller's file, so they become
                   "not this format"; running out of memory is passed on. */
                if (status != KLOAD_OK && status != KLOAD_NO_MEMORY)
                    status = KLOAD_NOT_FORMAT;
            } else {
                /* An empty description means that the probe failed. The size is checked too, since
                   ns gives the header its width and height. */
                const char *d = probeNestedImage(png, &ns->width, &ns->height, &hd->firstPart, 1);
                status = *d && ns->width >= 1 && ns->width <= KL_MAX_DIMENSION && ns->height >= 1 &&
                                 ns->height <= KL_MAX_DIMENSION
                             ? KLOAD_OK
                             : KLOAD_NOT_FORMAT;
            }
        }
    }
    /* The folder can go only now, as the nested load or probe above needs the PNG; dir is freed
       after it because it names the folder. */
    if (dir)
        kp_remove_tree(dir);
    free(dir);
    free(dirAbs);
    free(source);
    free(page);
    free(png);
    if (status != KLOAD_OK)
        return status;
    nestedHeader(ns, hd, mode);
    return KLOAD_OK;
}

static int hasCommand(void)
{
    const char *c = llibGetVectorPreviewCommand();
    return c && *c;
}

static int fillVectorPreview(const char *path, KlHeader *hd, int mode)
{
    int kind = vectorKind(path);
    if (!hasCommand() || kind == KIND_NONE)
        return KLOAD_NOT_FORMAT;
    /* Answered from the extension alone: the file is not opened here, and the size of 0 by 0 says
       that none is known yet. */
    if (mode == KLOAD_MODE_VECTOR_PREVIEW) {
        hd->type = KLOAD_TYPE_RGB;
        hd->width = hd->height = 0;
        hd->xres = hd->yres = 0;
        hd->mulX = hd->mulY = 1;
        hd->bottomUp = 0;
        hd->firstPart = 1;
        setBlankDescription(hd->description);
        return KLOAD_OK;
    }
    const unsigned char *h = loadImgCheckHeader(path);
    if (!h || !vectorMagic(kind, h))
        return KLOAD_NOT_FORMAT;
    int status = convertAndLoad(path, hd, mode);
    if (status == KLOAD_OK)
        registerLoadVectorPreview();
    return status;
}

static int fillPSD(const char *path, KlHeader *hd, int mode)
{
    const unsigned char *h = loadImgCheckHeader(path);
    if (!h || !hasCommand())
        return KLOAD_NOT_FORMAT;
    int w = 0, ht = 0;
    int headerType = psdHeaderType(h, &w, &ht);
    if (headerType < 0)
        return KLOAD_NOT_FORMAT;
    /* Checked on the header's own numbers, so a picture that is too large is refused before the
       converter is started. */
    if (!kl_picture_within_limits(headerType, w, ht))
        return KLOAD_NO_MEMORY;
    if (mode == KLOAD_MODE_HEADER) {
        hd->type = (unsigned char)headerType;
        hd->width = w;
        hd->height = ht;
        hd->xres = hd->yres = 0;
        hd->mulX = hd->mulY = 1;
        hd->bottomUp = 0;
        hd->firstPart = 1;
        setBlankDescription(hd->description);
        return KLOAD_OK;
    }
    int status = convertAndLoad(path, hd, KLOAD_MODE_FULL);
    if (status == KLOAD_OK)
        registerLoadPSD();
    return status;
}

KL_TRY_LOAD(readHeaderVectorPreview, fillVectorPreview)
KL_TRY_LOAD(readHeaderPSD, fillPSD)

KL_LOADER(VectorPreview, readHeaderVectorPreview, readRowsDrape, releaseDrape)

KL_LOADER(PSD, readHeaderPSD, readRowsDrape, releaseDrape)
