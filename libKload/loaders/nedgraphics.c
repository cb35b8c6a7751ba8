/* Nedgraphics designs: .pat (a 1536-byte header with a three-plane colour
 * map, then plain rows) and the chunked .des ("NIFF" "DSGN") with its
 * resolution, picture header, palette and run-length packed pixels. */
#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include "frame_p.h"
#include "kl_context.h"
#include "kl_header.h"
#include "raster_p.h"

#define PAT_HEADER 1536
/* A tag of four bytes, a flag byte at offset 4 that is zero for containers, and the little-endian
   content length at offset 8. */
#define DES_CHUNK_HEADER 12
/* The four-byte entry count plus 256 entries of four bytes: 4 + 256 * 4 = 1028. */
#define DES_MAX_PALETTE_CHUNK 1028
/* Caps the unpacked picture at 1 GiB, row padding included. */
#define DES_MAX_IMAGE ((int64_t)1 << 30)

/* One state per thread, shared by both loaders. The .pat loader streams its rows from file, while
   the .des loader closes the file early and serves rows from desImage. */
typedef struct {
    FILE *file;
    /* For .des this is the width rounded up to a multiple of four, the distance between rows in
       desImage. */
    int rowLength;
    int patWidth;
    /* Owned here: desUnpack allocates it and nedRelease frees it. NULL means there are no .des
       pixels to read. */
    unsigned char *desImage;
    int64_t desImageSize;
    /* Byte offset in desImage of the next row to deliver, carried from one band to the next. */
    int64_t desReadOffset;
} NedState;

/* Clearing the pointer and size after the free lets this run again without harm, and makes a later
   .des row read fail instead of touching freed memory. */
static void nedRelease(void *state)
{
    NedState *s = state;
    kl_close_file(&s->file, 0);
    free(s->desImage);
    s->desImage = NULL;
    s->desImageSize = 0;
}

/* The calling thread's state; NULL out of memory. */
KL_STATE_GETTER(NedState, nedState, KL_SLOT_NEDGRAPHICS, nedRelease)

/* Closes the file; the status passes through. */
static void standardOutputs(KlHeader *hd)
{
    /* Both formats deliver one palette index per byte. */
    hd->type = KLOAD_TYPE_CMAP;
    hd->mulX = hd->mulY = 1;
    hd->firstPart = 1;
}

/* ---- .pat ----------------------------------------------------------------- */

/* Resolution code: digit groups counting tens of dots per inch. */
static void patResolution(unsigned c, int *xres, int *yres)
{
    /* The results are in thousandths of a dot per inch. Code 25 splits into 2 and 5, giving 20000
       and 50000; code 1015 splits into 10 and 15, giving 100000 and 150000. Codes up to 10 give no
       resolution. */
    if (c <= 10) {
        *xres = *yres = 0;
    } else if (c <= 99) {
        *xres = (int)(c / 10) * 10000;
        *yres = (int)(c % 10) * 10000;
    } else {
        *xres = (int)(c / 100) * 10000;
        *yres = (int)(c % 100) * 10000;
    }
}

/* Recognises the file from its name, fixed header bytes and size, then reads the whole header for
   the colour map. The file stays open on success, because the rows are read from it later. */
static int fillNedgraphicsPAT(const char *path, KlHeader *hd, int mode)
{
    (void)mode;
    NedState *s = nedState();
    /* Drops whatever an earlier load on this thread left behind, of either format, before the
       state is reused. */
    if (s) nedRelease(s);
    const unsigned char *h = path && strlen(path) > 4 && kl_has_suffix3(path, "pat") ? loadImgCheckHeader(path) : NULL;
    if (!h) return KLOAD_NOT_FORMAT;
    uint32_t w = kl_get16be(h), ht = kl_get16be(h + 2);
    if (w == 0 || ht == 0 || w > KL_MAX_DIMENSION || ht > KL_MAX_DIMENSION) return KLOAD_NOT_FORMAT;
    /* Besides the fixed bytes at 4 to 7 and 16 to 17, width and height must appear a second time
       at offset 8. */
    if (h[4] != 0 || h[5] != 1 || h[6] != 0 || h[7] != 1 || h[16] != 0 || h[17] != 0 || memcmp(h, h + 8, 4) != 0)
        return KLOAD_NOT_FORMAT;
    /* The file must hold the header and every pixel: a 100 x 50 design needs at least 5000 + 1536
       = 6536 bytes, so 6535 is refused. */
    if ((int64_t)w * ht + 1535 >= (int64_t)loadImgLastFilesize()) return KLOAD_NOT_FORMAT;
    /* Tested only after the format checks, so this status means a recognised design that is too
       large. */
    if (!kl_within_limits(w, ht, (int64_t)w * ht)) return KLOAD_NO_MEMORY;
    unsigned code = kl_get16be(h + 18);
    unsigned char head[PAT_HEADER];
    /* Taking all 1536 bytes leaves the stream at the first pixel row, where readRowsNedgraphicsPAT
       goes on. A missing state is passed on as NULL and s is used unchecked below, so the open has
       to fail in that case. */
    int status =
        kl_try_open(path, NULL, s ? &s->file : NULL, KL_SLOT_COUNT, head, sizeof head, KLOAD_NOT_FORMAT, NULL);
    if (status != KLOAD_OK) return status;
    /* The planes are not stored in map order: the first component starts at 768, the second at
       512, the third at 1024. Entry 5 is built from bytes 773, 517 and 1029. */
    for (int i = 0; i < 256; i++) {
        hd->cmap[3 * i] = head[768 + i];
        hd->cmap[3 * i + 1] = head[512 + i];
        hd->cmap[3 * i + 2] = head[1024 + i];
    }
    patResolution(code, &hd->xres, &hd->yres);
    /* Rows in a .pat have no padding, so the stored row length is the width itself. */
    s->rowLength = s->patWidth = (int)w;
    standardOutputs(hd);
    hd->width = (int)w;
    hd->height = (int)ht;
    hd->bottomUp = 0;
    kl_set_description(hd->description, "Nedgraphics PAT");
    return KLOAD_OK;
}

KL_TRY_LOAD(readHeaderNedgraphicsPAT, fillNedgraphicsPAT)

static int readRowsNedgraphicsPAT(unsigned char *rows, int count, int stride)
{
    /* Clearing first gives defined contents to stride padding and to rows that cannot be read. */
    memset(rows, 0, (size_t)count * (size_t)stride);
    NedState *s = nedState();
    if (!s || !s->file) return KLOAD_BAD_DATA;
    /* The file position is the only record of progress, so bands have to be fetched in order. */
    return kl_read_stored_rows(s->file, rows, count, stride, s->patWidth) ? KLOAD_OK : KLOAD_BAD_DATA;
}

static int releaseNedgraphicsPAT(void)
{
    NedState *s = nedState();
    return s ? kl_close_file(&s->file, KLOAD_OK) : KLOAD_OK;
}

KL_LOADER(NedgraphicsPAT, readHeaderNedgraphicsPAT, readRowsNedgraphicsPAT, releaseNedgraphicsPAT)

/* ---- .des ----------------------------------------------------------------- */

/* Reads a chunk header into header; the content length (0 on a short read)
 * and whether the chunk is a container. */
static uint32_t readDesChunkHeader(FILE *f, unsigned char header[DES_CHUNK_HEADER], int *container)
{
    /* Callers cannot tell a short read from a stored length of zero by the result alone;
       fillNedgraphicsDES asks feof for that. On a short read container keeps its old value. */
    if (fread(header, 1, DES_CHUNK_HEADER, f) != DES_CHUNK_HEADER) return 0;
    *container = header[4] == 0;
    /* The length does not count these 12 header bytes, so parents add them when they do their
       sums. */
    return kl_get32le(header + 8);
}

/* What one .des load collects while walking the chunks. It lives on the stack of
   fillNedgraphicsDES, and the results reach the header only after the walk has succeeded. */
typedef struct {
    NedState *s;
    FILE *f;
    /* Zero for a header-only load, in which palette and pixel chunks are skipped. */
    int full;
    uint32_t width, height;
    /* Thousandths of a dot per inch, kept in 64 bits until clampResolution narrows them. */
    int64_t xres, yres;
    unsigned char *cmap;
} DesLoad;

static int isTag(const unsigned char *header, const char *tag)
{
    /* Compares bytes, since the tag in the header has no terminating zero. */
    return memcmp(header, tag, 4) == 0;
}

static int skipBytes(FILE *f, int64_t n)
{
    /* A seek beyond the end of the file also succeeds, so success does not prove that the bytes
       exist. */
    return n == 0 || fseeko(f, n, SEEK_CUR) == 0;
}

/* Reads n bytes that must be in the file; 0 on a short read. */
static int readExact(FILE *f, unsigned char *out, size_t n)
{
    return fread(out, 1, n, f) == n;
}

/* Expands one block and continues at *out, so the picture runs on across blocks. FF 03 07 writes
   three bytes of 7, FF 00 07 writes 256 of them, and any other byte stands for itself. */
static int desUnpackBlock(NedState *s, const unsigned char *in, int64_t packed, int64_t unpacked, int64_t *out)
{
    unsigned char *desImage = s->desImage;
    const int64_t desImageSize = s->desImageSize;
    int64_t ip = 0, op = *out;
    while (packed != 0 && unpacked != 0) {
        /* A run needs three bytes; an FF with fewer than two bytes after it is taken as a plain
           pixel. */
        if (in[ip] == 0xFF && packed > 2) {
            int64_t n = in[ip + 1] ? in[ip + 1] : 256;
            /* A run that would cross the end of the image is dropped whole, yet op still advances
               so that the position stays in step with the data. */
            if (op + n <= desImageSize) memset(desImage + op, in[ip + 2], (size_t)n);
            op += n;
            unpacked -= n;
            packed -= 3;
            ip += 3;
        } else {
            if (op >= 0 && op < desImageSize) desImage[op] = in[ip];
            op++;
            ip++;
            unpacked--;
            packed--;
        }
    }
    *out = op;
    return KLOAD_OK;
}

/* Unpacks a pixel chunk: one leading word that is read but not used, then blocks with a packed
   size, an unpacked size and the packed bytes. The picture header must have come first, as it
   gives the size. On failure the image stays in the state for fillNedgraphicsDES to release. */
static int desUnpack(DesLoad *d, int64_t length)
{
    if (d->width < 1 || d->width > KL_MAX_DIMENSION || d->height < 1 || d->height > KL_MAX_DIMENSION)
        return KLOAD_NOT_FORMAT;
    /* Rounds up to a multiple of four: width 101 gives (101 + 3) & ~3 = 104. */
    int64_t rowLength = ((int64_t)d->width + 3) & ~(int64_t)3;
    int64_t size = rowLength * d->height;
    if (size > DES_MAX_IMAGE) return KLOAD_NOT_FORMAT;
    if (!kl_within_limits(d->width, d->height, size)) return KLOAD_NO_MEMORY;
    NedState *s = d->s;
    /* An image from an earlier load or pixel chunk is replaced, not leaked. */
    free(s->desImage);
    /* Zeroed memory means pixels that no block reaches read as index 0. */
    s->desImage = calloc((size_t)size, 1);
    s->desImageSize = s->desImage ? size : 0;
    if (!s->desImage) return KLOAD_NO_MEMORY;
    s->rowLength = (int)rowLength;
    unsigned char word[8];
    if (length < 4 || !readExact(d->f, word, 4)) return KLOAD_NOT_FORMAT;
    length -= 4;
    int64_t out = 0;
    while (length >= 1) {
        if (length < 8 || !readExact(d->f, word, 8)) return KLOAD_NOT_FORMAT;
        length -= 8;
        uint32_t packed = kl_get32le(word), unpacked = kl_get32le(word + 4);
        if (packed == 0 || unpacked == 0 || packed > length) return KLOAD_NOT_FORMAT;
        int64_t left = kl_bytes_left(d->f);
        /* A negative count means the remaining size is unknown and the test is passed over.
           Checking before malloc keeps a false size from causing a huge allocation. */
        if (left >= 0 && packed > left) return KLOAD_NOT_FORMAT;
        unsigned char *block = malloc(packed);
        if (!block) return KLOAD_NOT_FORMAT;
        if (!readExact(d->f, block, packed)) {
            free(block);
            return KLOAD_NOT_FORMAT;
        }
        length -= packed;
        desUnpackBlock(d->s, block, packed, unpacked, &out);
        free(block);
    }
    return KLOAD_OK;
}

/* The caller has checked that length lies between 4 and DES_MAX_PALETTE_CHUNK, which the fixed
   buffer and the subtraction below depend on. */
static int desPalette(DesLoad *d, uint32_t length)
{
    unsigned char buffer[DES_MAX_PALETTE_CHUNK];
    if (!readExact(d->f, buffer, length)) return KLOAD_NOT_FORMAT;
    uint32_t n = kl_get32le(buffer);
    /* Entries the chunk can really hold: a length of 68 has room for (68 - 4) / 4 = 16, whatever
       count it claims. */
    uint32_t room = (length - 4) / 4;
    if (n > room) {
        printf(".DES palette too big: %u\n", n);
        n = room;
    }
    /* Entries hold the components in reverse order plus a fourth byte that is ignored. Entry 2
       starts at byte 12 and yields bytes 14, 13, 12. */
    for (uint32_t i = 0; i < n && i < 256; i++) {
        d->cmap[3 * i] = buffer[4 + 4 * i + 2];
        d->cmap[3 * i + 1] = buffer[4 + 4 * i + 1];
        d->cmap[3 * i + 2] = buffer[4 + 4 * i];
    }
    return KLOAD_OK;
}

/* The container being walked, which decides the tags that count. The last three are entered only
   from IN_CPAT and open no further container, so the recursion stays shallow. */
enum { IN_CPAT, IN_CPAP, IN_CRPI, IN_CDIB };

static int desWalk(DesLoad *d, int64_t length, int where);

/* One sub-chunk of a container; status. */
static int desSubChunk(DesLoad *d, const unsigned char *header, int container, uint32_t length, int where)
{
    unsigned char buffer[32];
    /* A known tag with an unexpected length leaves the switch and is skipped like an unknown one. */
    switch (where) {
    case IN_CPAT:
        if (container && isTag(header, "CPAP")) return desWalk(d, length, IN_CPAP);
        if (container && isTag(header, "CRPI") && d->full) return desWalk(d, length, IN_CRPI);
        if (container && isTag(header, "CDIB")) return desWalk(d, length, IN_CDIB);
        break;
    case IN_CPAP:
        if (isTag(header, "PAP0") && length == 8) {
            if (!readExact(d->f, buffer, 8)) return KLOAD_NOT_FORMAT;
            /* Read as signed and widened before multiplying, so 300 becomes 300000 and a negative
               value survives until it is clamped to 0. */
            d->xres = (int64_t)(int32_t)kl_get32le(buffer) * 1000;
            d->yres = (int64_t)(int32_t)kl_get32le(buffer + 4) * 1000;
            return KLOAD_OK;
        }
        break;
    case IN_CRPI:
        if (isTag(header, "RPI0") && length == 32) return readExact(d->f, buffer, 32) ? KLOAD_OK : KLOAD_NOT_FORMAT;
        break;
    case IN_CDIB:
        if (isTag(header, "DHDR") && length == 18) {
            if (!readExact(d->f, buffer, 18)) return KLOAD_NOT_FORMAT;
            /* Stored without a range check; desUnpack and the end of fillNedgraphicsDES each check
               before using them. */
            d->width = kl_get32le(buffer);
            d->height = kl_get32le(buffer + 4);
            return KLOAD_OK;
        }
        if (isTag(header, "DPAL") && d->full && length >= 4 && length <= DES_MAX_PALETTE_CHUNK)
            return desPalette(d, length);
        if (isTag(header, "DDAT") && d->full) return desUnpack(d, length);
        break;
    default: break;
    }
    return skipBytes(d->f, length) ? KLOAD_OK : KLOAD_NOT_FORMAT;
}

static int desWalk(DesLoad *d, int64_t length, int where)
{
    unsigned char header[DES_CHUNK_HEADER];
    /* Running out of file between two chunks ends the walk without an error, even if the container
       claims more. */
    while (length > 0 && kl_bytes_left(d->f) != 0) {
        int container = 0;
        uint32_t n = readDesChunkHeader(d->f, header, &container);
        /* A child must fit with its own header: with 40 bytes left, a content length of 28 is the
           largest accepted. */
        if (n == 0 || n > INT32_MAX || (int64_t)n + DES_CHUNK_HEADER > length) return KLOAD_NOT_FORMAT;
        /* Counted off in advance, so each successful branch of desSubChunk must consume exactly n
           bytes. */
        length -= (int64_t)n + DES_CHUNK_HEADER;
        int status = desSubChunk(d, header, container, n, where);
        if (status != KLOAD_OK) return status;
    }
    return KLOAD_OK;
}

static int clampResolution(int64_t v)
{
    /* 3000000 dots per inch would be 3000000000 in thousandths, beyond int, and becomes INT_MAX. */
    return v < 0 ? 0 : v > INT_MAX ? INT_MAX : (int)v;
}

static int fillNedgraphicsDES(const char *path, KlHeader *hd, int mode)
{
    NedState *s = nedState();
    const unsigned char *h = loadImgCheckHeader(path);
    if (!h || memcmp(h, "NIFF", 4) != 0) return KLOAD_NOT_FORMAT;
    int status = kl_try_open(path, ".des", s ? &s->file : NULL, KL_SLOT_NEDGRAPHICS, NULL, 0, KLOAD_OK, NULL);
    if (status != KLOAD_OK) return status;
    FILE *nedFile = s->file;
    unsigned char header[DES_CHUNK_HEADER], form[4];
    int container = 0;
    uint32_t n = readDesChunkHeader(nedFile, header, &container);
    /* The opening chunk contains only the four form bytes; the other chunks follow it rather than
       sit inside it. */
    if (n != 4 || !isTag(header, "NIFF") || header[4] != 1 || header[5] || header[6] || header[7] ||
        !readExact(nedFile, form, 4) || memcmp(form, "DSGN", 4) != 0)
        return kl_close_file(&s->file, KLOAD_NOT_FORMAT);
    hd->width = hd->height = hd->xres = hd->yres = 0;
    /* The values follow the field order of DesLoad, so the two must change together. */
    DesLoad d = {s, nedFile, mode != KLOAD_MODE_HEADER, 0, 0, 0, 0, hd->cmap};
    while (n != 0 && kl_bytes_left(nedFile) != 0) {
        n = readDesChunkHeader(nedFile, header, &container);
        if (n == 0) {
            /* A short read at the end of the file is the normal way out; a zero length anywhere
               else is an error. */
            if (feof(nedFile)) break;
            return kl_close_file(&s->file, KLOAD_NOT_FORMAT);
        }
        if (n > INT32_MAX) return kl_close_file(&s->file, KLOAD_NOT_FORMAT);
        int status = KLOAD_OK;
        if (isTag(header, "DINF") || isTag(header, "CMSE") || isTag(header, "UCRD") || isTag(header, "GDLN")) {
            int64_t left = kl_bytes_left(nedFile);
            if (left >= 0 && n > left) status = KLOAD_NOT_FORMAT;
            else if (!skipBytes(nedFile, n)) status = KLOAD_NOT_FORMAT;
        } else if (isTag(header, "CPAT") && container) {
            status = desWalk(&d, n, IN_CPAT);
        } else if (!skipBytes(nedFile, n)) {
            status = KLOAD_NOT_FORMAT;
        }
        if (status != KLOAD_OK) {
            /* Also frees an image that was only partly unpacked. */
            nedRelease(s);
            return status;
        }
    }
    kl_close_file(&s->file, KLOAD_OK);
    /* Without a picture header both sizes are still zero, and the file is refused here. */
    if (d.width < 1 || d.width > KL_MAX_DIMENSION || d.height < 1 || d.height > KL_MAX_DIMENSION) {
        nedRelease(s);
        return KLOAD_NOT_FORMAT;
    }
    /* A header-only load never ran desUnpack, so the limits have to be checked here as well. */
    if (!kl_within_limits(d.width, d.height, (((int64_t)d.width + 3) & ~(int64_t)3) * d.height)) {
        nedRelease(s);
        return KLOAD_NO_MEMORY;
    }
    standardOutputs(hd);
    hd->width = (int)d.width;
    hd->height = (int)d.height;
    hd->xres = clampResolution(d.xres);
    hd->yres = clampResolution(d.yres);
    hd->bottomUp = 1;
    s->rowLength = (int)(((int64_t)d.width + 3) & ~(int64_t)3);
    s->desReadOffset = 0;
    kl_set_description(hd->description, "Nedgraphics DES");
    return KLOAD_OK;
}

KL_TRY_LOAD(readHeaderNedgraphicsDES, fillNedgraphicsDES)

static int readRowsNedgraphicsDES(unsigned char *rows, int count, int stride)
{
    memset(rows, 0, (size_t)count * (size_t)stride);
    NedState *s = nedState();
    if (!s || !s->desImage) return KLOAD_BAD_DATA;
    const int nedRowLength = s->rowLength;
    /* Copies the shorter of the two lengths: padding is cut off for a narrow stride, and a wide
       one keeps its zeros. */
    size_t copy = (size_t)(stride < nedRowLength ? stride : nedRowLength);
    for (int y = 0; y < count; y++) {
        int64_t at = s->desReadOffset + (int64_t)y * nedRowLength;
        /* Rows past the stored image stay zero and the call still succeeds. */
        if (at + nedRowLength > s->desImageSize) break;
        memcpy(rows + (size_t)y * (size_t)stride, s->desImage + at, copy);
    }
    s->desReadOffset += (int64_t)count * nedRowLength;
    return KLOAD_OK;
}

KL_LOADER_SLOT(NedgraphicsDES, readHeaderNedgraphicsDES, readRowsNedgraphicsDES, KL_SLOT_NEDGRAPHICS)
