/* Nested loads, and the drape project loader: a drape project carries one
 * embedded image file, which is copied out and read by the raster loaders. */
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "nested_p.h"
#include "raster_p.h"

static _Thread_local NestedState nested;
static _Thread_local NestedBeginFunc nestedBegin;
static _Thread_local NestedBandFunc nestedBand;
static _Thread_local NestedEndFunc nestedEnd;

static const unsigned char allRasterLoaders[] = {4, 2, 5, 6, 1, 3};
static const unsigned char pngLoader[] = {2};

NestedState *nestedState(void)
{
    return &nested;
}

static void freeHeld(void)
{
    free(nested.rows);
    nested.rows = NULL;
    nested.rowsSize = 0;
    nested.delivered = 0;
}

static void releaseAtExit(void *unused)
{
    (void)unused;
    freeHeld();
}

/* Held rows outlive the callbacks: make sure a thread that ends gives them back. */
static int registerRelease(void)
{
    static _Thread_local int registered;
    if (!registered) {
        if (kl_at_thread_exit(releaseAtExit, NULL) != 0)
            return 0;
        registered = 1;
    }
    return 1;
}

int nestedBeginDefault(unsigned char type, int width, int height, int xres, int yres, int mulX, int mulY,
                       unsigned char bottomUp, unsigned char *cmap, unsigned char **rows, int *stride,
                       int *rowsPerBand)
{
    (void)xres; (void)yres; (void)mulX; (void)mulY; (void)bottomUp; (void)cmap;
    freeHeld();
    if (width < 1 || height < 1)
        return KLOAD_BAD_DATA;
    int64_t s;
    switch (type) {
    case KLOAD_TYPE_BILEVEL: s = ((int64_t)width + 7) / 8; break;
    case KLOAD_TYPE_CMAP: s = width; break;
    case KLOAD_TYPE_RGB: s = 3LL * width; break;
    case KLOAD_TYPE_RGBA: s = 4LL * width; break;
    default: return KLOAD_BAD_DATA;
    }
    if (s > INT32_MAX || (uint64_t)s * (uint64_t)height > KL_NESTED_MAX_BYTES || !registerRelease())
        return KLOAD_NO_MEMORY;
    size_t bytes = (size_t)s * (size_t)height;
    nested.rows = malloc(bytes);
    if (!nested.rows)
        return KLOAD_NO_MEMORY;
    nested.rowsSize = bytes;
    *rows = nested.rows;
    *stride = (int)s;
    *rowsPerBand = height;
    return KLOAD_OK;
}

int nestedBandDefault(unsigned char *rows, int count, int stride, int firstRow)
{
    (void)rows; (void)count; (void)stride; (void)firstRow;
    return KLOAD_OK;
}

void nestedEndDefault(int status)
{
    if (status != KLOAD_OK)
        freeHeld();
}

static void runBands(LoadBandFunc band, EndLoadFunc end, unsigned char *rows)
{
    int perBand = nested.rowsPerBand > 0 ? nested.rowsPerBand : nested.height;
    for (int r = 0; nested.status == KLOAD_OK && r < nested.height;) {
        int n = nested.height - r < perBand ? nested.height - r : perBand;
        nested.status = band(rows, n, nested.stride);
        if (nested.status == KLOAD_OK)
            nested.status = nestedBand(rows, n, nested.stride, r);
        r += n;
    }
    end();
    nestedEnd(nested.status);
    if (nested.status > 1)
        printf("llib drape load error %d\n", nested.status);
    nested.busy = 0;
}

int loadNestedImage(const char *path, NestedBeginFunc begin, NestedBandFunc band, NestedEndFunc end,
                    unsigned char requestedType, int pngOnly)
{
    if (nested.busy)
        return KLOAD_BUSY;
    nestedBegin = begin;
    nestedBand = band;
    nestedEnd = end;
    nested.status = KLOAD_OK;
    const unsigned char *list = pngOnly ? pngLoader : allRasterLoaders;
    size_t count = pngOnly ? sizeof pngLoader : sizeof allRasterLoaders;
    if (!path || access(path, R_OK) != 0) {
        nested.status = KLOAD_CANNOT_OPEN;
    } else {
        for (size_t i = 0; i < count; i++) {
            nested.busy = 1;
            returnLoaderFunctions(list[i], path);
            TryLoadFunc tryLoad = getTryLoad();
            LoadBandFunc loadBand = getLoadBand();
            EndLoadFunc endLoad = getEndLoad();
            unsigned char firstPart = 1;
            nested.type = requestedType;
            nested.bottomUp = 0;
            nested.description[0] = 0;
            memset(nested.cmap, 0, sizeof nested.cmap);
            nested.status = tryLoad(path, &nested.type, &nested.width, &nested.height, &nested.xres, &nested.yres,
                                    &nested.mulX, &nested.mulY, nested.cmap, nested.description, &nested.bottomUp,
                                    &firstPart, KLOAD_MODE_FULL);
            if (nested.status == KLOAD_OK) {
                unsigned char *rows = NULL;
                nested.stride = 0;
                nested.rowsPerBand = 0;
                nested.status = nestedBegin(nested.type, nested.width, nested.height, nested.xres, nested.yres,
                                            nested.mulX, nested.mulY, nested.bottomUp, nested.cmap, &rows,
                                            &nested.stride, &nested.rowsPerBand);
                if (nested.status == KLOAD_OK && !rows)
                    nested.status = KLOAD_NO_MEMORY;
                if (nested.status != KLOAD_OK)
                    endLoad();
                else
                    runBands(loadBand, endLoad, rows);
                break;
            }
            if (nested.status == KLOAD_STOP)
                break;
        }
    }
    if (nested.status != KLOAD_OK) {
        printf("llib drape load error %d\n", nested.status);
        nested.busy = 0;
    }
    return nested.status;
}

const char *probeNestedImage(const char *path, int *width, int *height, unsigned char *firstPart, int pngOnly)
{
    size_t n = path ? strlen(path) : 0;
    if (nested.busy || n == 0 || access(path, R_OK) != 0 || path[n - 1] == '/')
        return "";
    const unsigned char *list = pngOnly ? pngLoader : allRasterLoaders;
    size_t count = pngOnly ? sizeof pngLoader : sizeof allRasterLoaders;
    for (size_t i = 0; i < count; i++) {
        returnLoaderFunctions(list[i], path);
        nested.type = 4;
        nested.bottomUp = 0;
        nested.description[0] = 0;
        int status = getTryLoad()(path, &nested.type, width, height, &nested.xres, &nested.yres, &nested.mulX,
                                  &nested.mulY, nested.cmap, nested.description, &nested.bottomUp, firstPart,
                                  KLOAD_MODE_HEADER);
        if (status == KLOAD_OK) {
            getEndLoad()();
            return nested.description;
        }
        if (status == KLOAD_STOP)
            return "";
    }
    return "";
}

int loadBandDrape(unsigned char *rows, int count, int stride)
{
    if (!rows || count <= 0 || stride <= 0 || !nested.rows)
        return KLOAD_OK;
    /* Rows follow on from the last call, so fetching in several bands works too. */
    size_t rowBytes = (size_t)(stride < nested.stride ? stride : nested.stride);
    for (int i = 0; i < count && nested.delivered < nested.height; i++, nested.delivered++)
        memcpy(rows + (size_t)i * (size_t)stride, nested.rows + (size_t)nested.delivered * (size_t)nested.stride,
               rowBytes);
    return KLOAD_OK;
}

int endLoadDrape(void)
{
    freeHeld();
    return KLOAD_OK;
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
    static const struct {
        const char *key;
        int64_t factor, extra;
    } blocks[] = {{"#CPOINTS=", 4, 0}, {"#HVECT=", 4, 0}, {"#VVECT=", 4, 0}, {"#TEXTURE_START=", 1, 1}};
    char line[DRAPE_LINE];
    while (fgets(line, sizeof line, f)) {
        if (line[0] != '#')
            return KLOAD_BAD_DATA;
        int64_t left = kl_bytes_left(f);
        if (startsWith(line, "#START_IMAGE=")) {
            int64_t n = drapeValue(line);
            if (n <= 0 || left < 0 || n > left)
                return KLOAD_BAD_DATA;
            *data = malloc((size_t)n);
            if (!*data)
                return KLOAD_NO_MEMORY;
            if (fread(*data, 1, (size_t)n, f) != (size_t)n)
                return KLOAD_BAD_DATA;
            *length = (size_t)n;
            return KLOAD_OK;
        }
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

static int tryLoadDrape(const char *path, unsigned char *type, int *width, int *height, int *xres, int *yres,
                        int *mulX, int *mulY, unsigned char *cmap, char *description, unsigned char *bottomUp,
                        unsigned char *firstPart, int mode)
{
    size_t n = path ? strlen(path) : 0;
    if (n <= 6 || !(kl_ends_with_nocase(path, ".drape") || kl_ends_with_nocase(path, ".drp")))
        return KLOAD_NOT_FORMAT;
    const unsigned char *h = loadImgCheckHeader(path);
    if (!h || memcmp(h, "#NEW_REGION", 11) != 0 || h[11] == '\r')
        return KLOAD_NOT_FORMAT;
    FILE *f = fopen(path, "rb");
    if (!f)
        return KLOAD_CANNOT_OPEN;
    unsigned char *data = NULL;
    size_t length = 0;
    int status = drapeReadEmbedded(f, &data, &length);
    fclose(f);
    if (status != KLOAD_OK) {
        free(data);
        return status;
    }

    /* The embedded file goes to a folder of this load alone, gone before we return. */
    char *dir = kl_make_work_dir("drape");
    char *tmp = NULL;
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
    while (done < length) {
        ssize_t w = write(fd, data + done, length - done);
        if (w <= 0)
            break;
        done += (size_t)w;
    }
    free(data);
    if (close(fd) != 0 || done != length) {
        kp_remove_tree(dir);
        free(dir);
        free(tmp);
        return KLOAD_CANNOT_OPEN;
    }

    if (mode != KLOAD_MODE_HEADER) {
        status = loadNestedImage(tmp, nestedBeginDefault, nestedBandDefault, nestedEndDefault, KLOAD_TYPE_RGBA, 0);
    } else {
        const char *d = probeNestedImage(tmp, &nested.width, &nested.height, firstPart, 0);
        status = *d && nested.width >= 1 && nested.width <= KL_MAX_DIMENSION && nested.height >= 1 &&
                         nested.height <= KL_MAX_DIMENSION
                     ? KLOAD_OK
                     : KLOAD_NOT_FORMAT;
    }
    kp_remove_tree(dir);
    free(dir);
    free(tmp);
    if (status != KLOAD_OK)
        return KLOAD_NOT_FORMAT;
    *type = nested.type;
    *width = nested.width;
    *height = nested.height;
    *xres = nested.xres;
    *yres = nested.yres;
    *mulX = *mulY = 1;
    *bottomUp = nested.bottomUp;
    *firstPart = 1;
    setBlankDescription(description);
    if (mode != KLOAD_MODE_HEADER && nested.type == KLOAD_TYPE_CMAP)
        memcpy(cmap, nested.cmap, 768);
    nested.delivered = 0;
    registerLoadDrape();
    return KLOAD_OK;
}

int registerLoadDrape(void)
{
    return registerLoader(tryLoadDrape, loadBandDrape, endLoadDrape);
}
