/* Nested loads, and the drape project loader: a drape project carries one
 * embedded image file, which is copied out and read by the raster loaders. */
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "frame_p.h"
#include "kl_context.h"
#include "nested_p.h"
#include "raster_p.h"

/* The thread's nested load: what it reported and the caller's steps. */
typedef struct NestedSlot {
    /* nestedState hands out a pointer to this member, so it lives as long as the thread's slot. */
    NestedState state;
    NestedBeginFunc begin;
    NestedBandFunc band;
    NestedEndFunc end;
} NestedSlot;

/* Loaders are tried in this order and the first to accept the file wins. Elements must stay one
   byte wide, because sizeof is used as the count. */
static const unsigned char allRasterLoaders[] = {KL_LOADER_JPEG, KL_LOADER_PNG,  KL_LOADER_TIFF,
                                                  KL_LOADER_WebP, KL_LOADER_GIF, KL_LOADER_PCX};
static const unsigned char pngLoader[] = {KL_LOADER_PNG};

/* Resets pointer, size and progress together, so it can be called repeatedly and readRowsDrape
   then finds nothing to deliver. */
static void freeHeld(NestedState *ns)
{
    free(ns->rows);
    ns->rows = NULL;
    ns->rowsSize = 0;
    ns->delivered = 0;
}

/* Held rows outlive the callbacks: a thread that ends gives them back. */
static void releaseNested(void *state)
{
    freeHeld(&((NestedSlot *)state)->state);
}

KL_STATE_GETTER(NestedSlot, nestedSlot, KL_SLOT_NESTED, releaseNested)

NestedState *nestedState(void)
{
    NestedSlot *slot = nestedSlot();
    return slot ? &slot->state : NULL;
}

/* Holds the whole image in one buffer: by asking for a band as high as the picture, it makes the
   loader decode straight into ns->rows in one go. */
int nestedBeginDefault(unsigned char type, int width, int height, int xres, int yres, int mulX, int mulY,
                       unsigned char bottomUp, unsigned char *cmap, unsigned char **rows, int *stride,
                       int *rowsPerBand)
{
    (void)xres; (void)yres; (void)mulX; (void)mulY; (void)bottomUp; (void)cmap;
    NestedState *ns = nestedState();
    if (!ns)
        return KLOAD_NO_MEMORY;
    /* Done before any check, so a refused image does not leave the previous picture's rows behind. */
    freeHeld(ns);
    if (width < 1 || height < 1)
        return KLOAD_BAD_DATA;
    int64_t s;
    /* Bytes per row without padding: 17 bilevel pixels take (17 + 7) / 8 = 3 bytes, 100 RGB pixels
       take 300. */
    switch (type) {
    case KLOAD_TYPE_BILEVEL: s = ((int64_t)width + 7) / 8; break;
    case KLOAD_TYPE_CMAP: s = width; break;
    case KLOAD_TYPE_RGB: s = 3LL * width; break;
    case KLOAD_TYPE_RGBA: s = 4LL * width; break;
    default: return KLOAD_BAD_DATA;
    }
    /* The row length is tested first, which keeps the 64-bit products after it from overflowing. */
    if (s > INT32_MAX || (uint64_t)s * (uint64_t)height > KL_NESTED_MAX_BYTES ||
        !kl_within_limits(width, height, s * height))
        return KLOAD_NO_MEMORY;
    size_t bytes = (size_t)s * (size_t)height;
    ns->rows = malloc(bytes);
    if (!ns->rows)
        return KLOAD_NO_MEMORY;
    ns->rowsSize = bytes;
    *rows = ns->rows;
    *stride = (int)s;
    *rowsPerBand = height;
    return KLOAD_OK;
}

/* Nothing to do, since the loader has already written into the held buffer. It only suits a begin
   step that asks for the full height, as nestedBeginDefault does. */
int nestedBandDefault(unsigned char *rows, int count, int stride, int firstRow)
{
    (void)rows; (void)count; (void)stride; (void)firstRow;
    return KLOAD_OK;
}

/* After success the rows are kept for readRowsDrape; only a failed load gives them back here. */
void nestedEndDefault(int status)
{
    NestedState *ns = status != KLOAD_OK ? nestedState() : NULL;
    if (ns)
        freeHeld(ns);
}

/* Decodes band after band into the same buffer, so the caller's band step must use or copy the
   rows before it returns. */
static void runBands(NestedSlot *slot, LoadBandFunc band, EndLoadFunc end, unsigned char *rows)
{
    NestedState *ns = &slot->state;
    /* A begin step that leaves the band height at zero gets the whole picture at once. */
    int perBand = ns->rowsPerBand > 0 ? ns->rowsPerBand : ns->height;
    for (int r = 0; ns->status == KLOAD_OK && r < ns->height;) {
        /* The last band may be shorter: 100 rows in bands of 32 come as 32, 32, 32 and 4. */
        int n = ns->height - r < perBand ? ns->height - r : perBand;
        ns->status = band(rows, n, ns->stride);
        if (ns->status == KLOAD_OK)
            ns->status = slot->band(rows, n, ns->stride, r);
        r += n;
    }
    /* Both end steps run after a failure too, the loader's before the caller's. */
    end();
    slot->end(ns->status);
    if (ns->status > 1)
        printf("llib drape load error %d\n", ns->status);
    /* Cleared last, so a nested load started from one of the callbacks is still refused as busy. */
    ns->busy = 0;
}

/* Offers the file to each loader in turn; the one that accepts it is driven through the caller's
   begin, band and end steps. All of this happens before the function returns, so path need not
   exist afterwards. */
int loadNestedImage(const char *path, NestedBeginFunc begin, NestedBandFunc band, NestedEndFunc end,
                    unsigned char requestedType, int pngOnly)
{
    NestedSlot *slot = nestedSlot();
    if (!slot)
        return KLOAD_NO_MEMORY;
    NestedState *ns = &slot->state;
    /* One nested load per thread. The test comes before the callbacks are stored, so a refused
       call cannot replace those of the running load. */
    if (ns->busy)
        return KLOAD_BUSY;
    slot->begin = begin;
    slot->band = band;
    slot->end = end;
    ns->status = KLOAD_OK;
    const unsigned char *list = pngOnly ? pngLoader : allRasterLoaders;
    size_t count = pngOnly ? sizeof pngLoader : sizeof allRasterLoaders;
    if (!path || access(path, R_OK) != 0) {
        ns->status = KLOAD_CANNOT_OPEN;
    } else {
        int refused = 0, taken = 0;
        for (size_t i = 0; i < count; i++) {
            ns->busy = 1;
            /* The getters report the current selection, so the three functions are copied out at
               once. */
            returnLoaderFunctions(list[i], path);
            TryLoadFunc tryLoad = getTryLoad();
            LoadBandFunc loadBand = getLoadBand();
            EndLoadFunc endLoad = getEndLoad();
            unsigned char firstPart = 1;
            /* The type goes in as the request and comes back as the loader's answer, so it is set
               anew for each attempt. */
            ns->type = requestedType;
            ns->bottomUp = 0;
            ns->description[0] = 0;
            memset(ns->cmap, 0, sizeof ns->cmap);
            ns->status = tryLoad(path, &ns->type, &ns->width, &ns->height, &ns->xres, &ns->yres, &ns->mulX,
                                 &ns->mulY, ns->cmap, ns->description, &ns->bottomUp, &firstPart, KLOAD_MODE_FULL);
            if (ns->status == KLOAD_OK) {
                /* From here on no other loader is tried, even if the begin step or a band fails. */
                taken = 1;
                unsigned char *rows = NULL;
                ns->stride = 0;
                ns->rowsPerBand = 0;
                ns->status = slot->begin(ns->type, ns->width, ns->height, ns->xres, ns->yres, ns->mulX, ns->mulY,
                                         ns->bottomUp, ns->cmap, &rows, &ns->stride, &ns->rowsPerBand);
                /* A begin step that reports success without giving a buffer is treated as out of
                   memory. */
                if (ns->status == KLOAD_OK && !rows)
                    ns->status = KLOAD_NO_MEMORY;
                /* The loader has accepted the file and must be ended, but the caller's end step is
                   not called when its begin failed. A begin step therefore has to clean up after
                   itself. */
                if (ns->status != KLOAD_OK)
                    endLoad();
                else
                    runBands(slot, loadBand, endLoad, rows);
                break;
            }
            if (ns->status == KLOAD_STOP)
                break;
            refused = refused || ns->status == KLOAD_NO_MEMORY;
        }
        /* When no loader took the file, one that knew it but found it
         * beyond the limits speaks for it, whatever the loaders after it said. */
        if (!taken && ns->status != KLOAD_STOP && refused)
            ns->status = KLOAD_NO_MEMORY;
    }
    /* Covers the paths that never reach runBands, which would otherwise leave the thread busy. */
    if (ns->status != KLOAD_OK) {
        printf("llib drape load error %d\n", ns->status);
        ns->busy = 0;
    }
    return ns->status;
}

/* Reads only the header and returns the loader's description, or an empty string when no loader
   takes the file. The text lies in the thread's state and is overwritten by the next probe or
   load. */
const char *probeNestedImage(const char *path, int *width, int *height, unsigned char *firstPart, int pngOnly)
{
    size_t n = path ? strlen(path) : 0;
    NestedState *ns = nestedState();
    /* A running load is left alone because the probe writes to the same state. A trailing slash is
       refused as it names a folder, which access may well report as readable. */
    if (!ns || ns->busy || n == 0 || access(path, R_OK) != 0 || path[n - 1] == '/')
        return "";
    const unsigned char *list = pngOnly ? pngLoader : allRasterLoaders;
    size_t count = pngOnly ? sizeof pngLoader : sizeof allRasterLoaders;
    for (size_t i = 0; i < count; i++) {
        returnLoaderFunctions(list[i], path);
        ns->type = 4;
        ns->bottomUp = 0;
        ns->description[0] = 0;
        int status = getTryLoad()(path, &ns->type, width, height, &ns->xres, &ns->yres, &ns->mulX,
                                  &ns->mulY, ns->cmap, ns->description, &ns->bottomUp, firstPart,
                                  KLOAD_MODE_HEADER);
        if (status == KLOAD_OK) {
            /* No rows will be read, so the loader is ended at once. */
            getEndLoad()();
            return ns->description;
        }
        if (status == KLOAD_STOP)
            return "";
    }
    return "";
}

int readRowsDrape(unsigned char *rows, int count, int stride)
{
    NestedState *ns = nestedState();
    if (!ns)
        return KLOAD_NO_MEMORY;
    /* With no rows held, as after a header-only load, the call succeeds and leaves the buffer
       untouched. */
    if (!rows || count <= 0 || stride <= 0 || !ns->rows)
        return KLOAD_OK;
    /* Rows follow on from the last call, so fetching in several bands works too. */
    size_t rowBytes = (size_t)(stride < ns->stride ? stride : ns->stride);
    /* Stops at the picture's height: for 100 rows fetched in bands of 64, the second call copies
       36 and leaves the other 28 as they were. */
    for (int i = 0; i < count && ns->delivered < ns->height; i++, ns->delivered++)
        memcpy(rows + (size_t)i * (size_t)stride, ns->rows + (size_t)ns->delivered * (size_t)ns->stride,
               rowBytes);
    return KLOAD_OK;
}

int releaseDrape(void)
{
    NestedState *ns = nestedState();
    if (ns)
        freeHeld(ns);
    return KLOAD_OK;
}

/* Passes the inner image off as the outer file's own; its multipliers and description are not
   handed on. */
void nestedHeader(const NestedState *ns, KlHeader *hd, int mode)
{
    hd->type = ns->type;
    hd->width = ns->width;
    hd->height = ns->height;
    hd->xres = ns->xres;
    hd->yres = ns->yres;
    hd->mulX = hd->mulY = 1;
    hd->bottomUp = ns->bottomUp;
    hd->firstPart = 1;
    setBlankDescription(hd->description);
    /* A probe does not clear ns->cmap, so the map is copied only after a full load: 256 entries of
       three bytes. */
    if (mode != KLOAD_MODE_HEADER && ns->type == KLOAD_TYPE_CMAP)
        memcpy(hd->cmap, ns->cmap, 768);
}

/* ---- drape project ---------------------------------------------------------- */

#define DRAPE_LINE 1000

/* The decimal after the first '=', as atoi reads it but without overflow. */
static int64_t drapeValue(char *line)
{
    const char *p = removeHead(line);
    while (*p == ' ' || *p == '\t')
        p++;
    int negative = *p == '-';
    if (*p == '-' || *p == '+')
        p++;
    int64_t v = 0;
    /* Stopping once the value reaches 2^40 keeps it below about 1.1e13, so the caller's
       multiplication by 4 cannot overflow. Text without digits gives 0. */
    while (*p >= '0' && *p <= '9' && v < ((int64_t)1 << 40))
        v = v * 10 + (*p++ - '0');
    return negative ? -v : v;
}

static int startsWith(const char *line, const char *key)
{
    return strncmp(line, key, strlen(key)) == 0;
}

/* Finds "#START_IMAGE=" and reads the embedded file into *data. */
static int drapeReadEmbedded(FILE *f, unsigned char **data, size_t *length)
{
    /* Binary data follows these lines, and the bytes to skip are value * factor + extra:
       "#HVECT=10" skips 40, "#TEXTURE_START=10" skips 11. */
    static const struct {
        const char *key;
        int64_t factor, extra;
    } blocks[] = {{"#CPOINTS=", 4, 0}, {"#HVECT=", 4, 0}, {"#VVECT=", 4, 0}, {"#TEXTURE_START=", 1, 1}};
    char line[DRAPE_LINE];
    while (fgets(line, sizeof line, f)) {
        /* A line that does not begin with '#' means the reader is out of step with the binary
           blocks. The tail of a line too long for the buffer normally ends here too. */
        if (line[0] != '#')
            return KLOAD_BAD_DATA;
        /* Measured after the line has been read, so it counts only what follows it. */
        int64_t left = kl_bytes_left(f);
        if (startsWith(line, "#START_IMAGE=")) {
            int64_t n = drapeValue(line);
            /* The size is held against the rest of the file before it is allocated; an unknown
               remainder is refused as well. */
            if (n <= 0 || left < 0 || n > left)
                return KLOAD_BAD_DATA;
            *data = malloc((size_t)n);
            if (!*data)
                return KLOAD_NO_MEMORY;
            /* On a short read *data stays allocated and the caller frees it. */
            if (fread(*data, 1, (size_t)n, f) != (size_t)n)
                return KLOAD_BAD_DATA;
            *length = (size_t)n;
            return KLOAD_OK;
        }
        /* A '#' line that matches no key is passed over and the next line is read. */
        for (size_t b = 0; b < sizeof blocks / sizeof blocks[0]; b++) {
            if (!startsWith(line, blocks[b].key))
                continue;
            int64_t n = drapeValue(line);
            if (n < 0)
                return KLOAD_BAD_DATA;
            int64_t skip = n * blocks[b].factor + blocks[b].extra;
            if (left < 0 || skip > left || fseeko(f, (off_t)skip, SEEK_CUR) != 0)
                return KLOAD_BAD_DATA;
            break;
        }
    }
    return KLOAD_BAD_DATA;
}

/* Copies the embedded image to a temporary file, has it decoded or probed there, then reports it
   as the drape's own picture. In a full load the decoded rows stay in the thread's state for
   readRowsDrape. */
static int fillDrape(const char *path, KlHeader *hd, int mode)
{
    size_t n = path ? strlen(path) : 0;
    if (n <= 6 || !(kl_ends_with_nocase(path, ".drape") || kl_ends_with_nocase(path, ".drp")))
        return KLOAD_NOT_FORMAT;
    const unsigned char *h = loadImgCheckHeader(path);
    /* A carriage return straight after the key is refused. */
    if (!h || memcmp(h, "#NEW_REGION", 11) != 0 || h[11] == '\r')
        return KLOAD_NOT_FORMAT;
    NestedState *ns = nestedState();
    FILE *f = NULL;
    int status = kl_try_open(path, NULL, ns ? &f : NULL, KL_SLOT_COUNT, NULL, 0, KLOAD_OK, NULL);
    if (status != KLOAD_OK)
        return status;
    unsigned char *data = NULL;
    size_t length = 0;
    status = drapeReadEmbedded(f, &data, &length);
    fclose(f);
    if (status != KLOAD_OK) {
        free(data);
        return status;
    }

    /* The embedded file goes to a folder of this load alone, gone before we return. */
    char *dir = kl_make_work_dir("drape");
    char *tmp = NULL;
    /* A missing folder and a failed file both end up as -1 and share one way out. */
    int fd = dir ? kp_make_temp_file(dir, "drape-", "", &tmp) : -1;
    if (fd < 0) {
        fprintf(stderr, "iolib drape loader: failed to make a temporary file: %s\n", strerror(errno));
        free(data);
        if (dir)
            kp_remove_tree(dir);
        free(dir);
        return KLOAD_CANNOT_OPEN;
    }
    size_t done = 0;
    /* write may take only part of the data, so the loop goes on from where it stopped; an error
       shows up below as done != length. */
    while (done < length) {
        ssize_t w = write(fd, data + done, length - done);
        if (w <= 0)
            break;
        done += (size_t)w;
    }
    free(data);
    /* close is checked too, because some write errors are only reported then. */
    if (close(fd) != 0 || done != length) {
        kp_remove_tree(dir);
        free(dir);
        free(tmp);
        return KLOAD_CANNOT_OPEN;
    }

    if (mode != KLOAD_MODE_HEADER) {
        status = loadNestedImage(tmp, nestedBeginDefault, nestedBandDefault, nestedEndDefault, KLOAD_TYPE_RGBA, 0);
    } else {
        const char *d = probeNestedImage(tmp, &ns->width, &ns->height, &hd->firstPart, 0);
        /* The probe answers with text rather than a status, so an empty string means failure, and
           the size is checked here. */
        status = *d && ns->width >= 1 && ns->width <= KL_MAX_DIMENSION && ns->height >= 1 &&
                         ns->height <= KL_MAX_DIMENSION
                     ? KLOAD_OK
                     : KLOAD_NOT_FORMAT;
    }
    /* The file can go already: a full load has every row in memory, since nestedBeginDefault asks
       for the whole height, and a probe needs no rows. */
    kp_remove_tree(dir);
    free(dir);
    free(tmp);
    /* A picture beyond the thread's limits is refused as such. */
    if (status != KLOAD_OK)
        return status == KLOAD_NO_MEMORY ? KLOAD_NO_MEMORY : KLOAD_NOT_FORMAT;
    nestedHeader(ns, hd, mode);
    /* Starts delivery at the first row, whichever mode was used. */
    ns->delivered = 0;
    /* The nested load selected another loader's functions, so the drape's own are registered again
       before returning. */
    registerLoadDrape();
    return KLOAD_OK;
}

KL_TRY_LOAD(readHeaderDrape, fillDrape)

KL_LOADER(Drape, readHeaderDrape, readRowsDrape, releaseDrape)
