/* Icon cache files: one small file per image path with its description and,
 * for reduced icons, the icon pixels; and their ageing. */
#define _DEFAULT_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "browseio.h"
#include "kplatform.h"

#define HEADER_SIZE 39
#define CACHE_VERSION 6
#define IMAGE_SIDE_MAX 262140
#define LOADER_LIMIT 78
#define SECONDS_PER_DAY 86400

static const char magic[5] = {'K', 'i', 'c', 'o', 'n'};

/* ---- paths ------------------------------------------------------------------------ */

int kiconioJoin(char *out, const char *a, const char *b)
{
    size_t la = strlen(a), lb = strlen(b);
    int slash = la == 0 || a[la - 1] != '/';
    if (la + (size_t)slash + lb >= KICONIO_TEXT_MAX)
        return 0;
    memcpy(out, a, la);
    if (slash)
        out[la++] = '/';
    memcpy(out + la, b, lb + 1);
    return 1;
}

int kiconioImagePath(char *out, const BrowseIOLoadDirJob *job, const char *folder, const imageInfo *info)
{
    if (!info->name)
        return 0;
    if (info->subDirIndex == 0)
        return kiconioJoin(out, folder, info->name);
    if (!job || !job->subDirs.entries || info->subDirIndex >= job->subDirs.count)
        return 0;
    char sub[KICONIO_TEXT_MAX];
    return kiconioJoin(sub, folder, job->subDirs.entries[info->subDirIndex].name) &&
           kiconioJoin(out, sub, info->name);
}

/* d1 d2 '/' d4 d4 d5 ... d32 of the key's digest: the cache file's name below
 * iconCachePath. */
static int cacheFileRelative(const BrowseIO *ctx, const char *key, char relative[34])
{
    return ctx->iconCachePath[0] && insertHexDir(md5string(key, strlen(key)), relative) != NULL;
}

/* iconCachePath '/' d1 d2 '/' d4 d4 d5 ... d32 of the key's digest. */
static int cacheFileName(const BrowseIO *ctx, const char *key, char *out)
{
    char relative[34];
    return cacheFileRelative(ctx, key, relative) && kiconioJoin(out, ctx->iconCachePath, relative);
}

static _Thread_local CacheFolder heldCache = {NULL, NULL, -1};

void enterCacheFolder(const BrowseIO *ctx, CacheFolder *saved)
{
    *saved = heldCache;
    heldCache.ctx = NULL;
    heldCache.path = NULL;
    heldCache.fd = -1;
    if (!ctx || ctx->cacheEnabled != 1 || !ctx->iconCachePath[0])
        return;
    heldCache.path = strdup(ctx->iconCachePath);
    if (!heldCache.path)
        return;
    heldCache.fd = open(ctx->iconCachePath, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (heldCache.fd < 0) {
        free(heldCache.path);
        heldCache.path = NULL;
        return;
    }
    heldCache.ctx = ctx;
}

void leaveCacheFolder(const CacheFolder *saved)
{
    if (heldCache.fd >= 0)
        close(heldCache.fd);
    free(heldCache.path);
    heldCache = *saved;
}

/* Opens the cache file of key for reading: from the folder a listing holds
 * when it is ctx's, else by its whole name. A link in the cache is not
 * followed, and a pipe put in the cache's place does not block. */
static int openCacheFile(const BrowseIO *ctx, const char *key)
{
    const int flags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
    if (heldCache.fd >= 0 && heldCache.ctx == ctx && strcmp(heldCache.path, ctx->iconCachePath) == 0) {
        char relative[34];
        return cacheFileRelative(ctx, key, relative) ? openat(heldCache.fd, relative, flags) : -1;
    }
    char file[KICONIO_TEXT_MAX];
    return cacheFileName(ctx, key, file) ? open(file, flags) : -1;
}

/* ---- writing ----------------------------------------------------------------------- */

static void put16(unsigned char *p, uint32_t v)
{
    p[0] = (unsigned char)(v >> 8);
    p[1] = (unsigned char)v;
}

static void put32(unsigned char *p, uint32_t v)
{
    p[0] = (unsigned char)(v >> 24);
    p[1] = (unsigned char)(v >> 16);
    p[2] = (unsigned char)(v >> 8);
    p[3] = (unsigned char)v;
}

static int writeAll(int fd, const void *data, size_t length)
{
    const unsigned char *p = data;
    while (length) {
        ssize_t n = write(fd, p, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return 0;
        p += n;
        length -= (size_t)n;
    }
    return 1;
}

static _Thread_local unsigned long cacheWrites;

unsigned long kiconioCacheWrites(void)
{
    return cacheWrites;
}

int writeIconCacheFileForPath(BrowseIOLoadDirJob *job, imageInfo *info, const char *path)
{
    if (!job || !job->browse || !info || !path)
        return 0;
    const BrowseIO *ctx = job->browse;
    if (ctx->cacheEnabled != 1)
        return 0;
    cacheWrites++;
    char file[KICONIO_TEXT_MAX];
    if (!cacheFileName(ctx, path, file))
        return 0;

    const int64_t size = ctx->iconSize;
    const int count = info->colorMapCount;
    int pixels = info->iconData && info->iconDataLength > 0 &&
                 (info->iconState == ICON_STATE_CMAP || info->iconState == ICON_STATE_GREY) &&
                 (int64_t)info->width * info->height > (size * size) >> 2;
    /* 256 colours are stored as a count of 0, which no reader could size */
    if (info->iconState == ICON_STATE_CMAP && (count == 0 || !info->colorMap))
        pixels = 0;

    unsigned char h[HEADER_SIZE];
    memcpy(h, magic, sizeof magic);
    h[5] = CACHE_VERSION;
    h[6] = (unsigned char)ctx->iconSize;
    put32(h + 7, (uint32_t)info->width);
    put32(h + 11, (uint32_t)info->height);
    put32(h + 15, (uint32_t)info->xResolution);
    put32(h + 19, (uint32_t)info->yResolution);
    put16(h + 23, info->repeatX);
    put16(h + 25, info->repeatY);
    h[27] = info->colorCount;
    h[28] = info->loader;
    h[29] = info->iconWidth;
    h[30] = info->iconHeight;
    h[31] = info->multiplierX;
    h[32] = info->multiplierY;
    h[33] = info->imageType;
    h[34] = info->iconState;
    h[35] = info->colorMapCount;
    put16(h + 36, info->iconDataLength);
    h[38] = pixels ? 1 : 0;

    /* a temporary file beside the target, renamed over it: readers see the
     * old or the new file, never a part */
    char folder[KICONIO_TEXT_MAX];
    memcpy(folder, file, strlen(file) + 1);
    *strrchr(folder, '/') = '\0';
    char *tmp = NULL;
    int fd = kp_make_temp_file(folder, ".tmp-", NULL, &tmp);
    if (fd < 0)
        return 0;
    int ok = writeAll(fd, h, sizeof h);
    if (ok && pixels) {
        if (info->iconState == ICON_STATE_CMAP)
            ok = writeAll(fd, info->colorMap, 3 * (size_t)count);
        if (ok)
            ok = writeAll(fd, info->iconData, info->iconDataLength);
    }
    if (!ok) {
        close(fd);
        unlink(tmp);
        free(tmp);
        return 0;
    }
    ok = kp_commit_temp_file_nosync(fd, tmp, file) == 0;
    free(tmp);
    return ok;
}

int writeIconCacheFile(BrowseIOLoadDirJob *job, imageInfo *info, const char *folder)
{
    if (!job || !job->browse || job->browse->cacheEnabled != 1 || !info || !folder)
        return 0;
    char path[KICONIO_TEXT_MAX];
    if (!kiconioImagePath(path, job, folder, info))
        return 0;
    return writeIconCacheFileForPath(job, info, path);
}

/* ---- reading ---------------------------------------------------------------------- */

static uint32_t get16(const unsigned char *p)
{
    return (uint32_t)p[0] << 8 | p[1];
}

static uint32_t get32(const unsigned char *p)
{
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}

/* The longest cache file: the header, 255 colour-map triples and the
 * longest icon pixels. */
#define CACHE_FILE_MAX (HEADER_SIZE + 3 * 255 + 65535)

/* Reads up to capacity bytes, stopping at the end of the file; the count
 * read, or -1 on a read error. */
static ssize_t readToEnd(int fd, unsigned char *p, size_t capacity)
{
    size_t got = 0;
    while (got < capacity) {
        ssize_t n = read(fd, p + got, capacity - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        got += (size_t)n;
    }
    return (ssize_t)got;
}

/* The header's checks; *body gets the bytes that must follow it. */
static int headerValid(const unsigned char *h, int iconSize, size_t *body)
{
    if (memcmp(h, magic, sizeof magic) != 0 || h[5] != CACHE_VERSION || h[6] != iconSize)
        return 0;
    if (get32(h + 7) > IMAGE_SIDE_MAX || get32(h + 11) > IMAGE_SIDE_MAX || h[28] >= LOADER_LIMIT)
        return 0;
    const int type = h[33], form = h[34], count = h[35], pixels = h[38];
    if (type != 0 && type != 1 && type != 2 && type != 7 && type != KICONIO_TYPE_LARGE)
        return 0;
    if (form != ICON_STATE_BILEVEL && form != ICON_STATE_CMAP && form != ICON_STATE_RGB && form != ICON_STATE_GREY &&
        form != ICON_STATE_FAILED)
        return 0;
    if (pixels > 1)
        return 0;
    *body = 0;
    if (!pixels)
        return 1;
    const uint32_t length = get16(h + 36);
    if (form != ICON_STATE_CMAP && form != ICON_STATE_GREY)
        return 0;
    if (h[29] < 1 || h[29] > iconSize || h[30] < 1 || h[30] > iconSize || length < 1)
        return 0;
    if (form == ICON_STATE_CMAP && count < 1)
        return 0;
    *body = (form == ICON_STATE_CMAP ? 3 * (size_t)count : 0) + length;
    return 1;
}

/* The clock the file system stamps files with, in seconds. time() reads a
 * copy of it that is updated at the clock tick, and a file written just
 * before the tick can carry the next second while time() still gives the
 * last: such an image would date from the future. */
static int64_t fileClockSeconds(void)
{
    struct timespec ts;
    if (clock_gettime(CLOCK_REALTIME, &ts) != 0)
        return (int64_t)time(NULL);
    return (int64_t)ts.tv_sec;
}

int readIconCacheFile(BrowseIO *ctx, const char *path, imageInfo *info)
{
    if (!ctx || !path || !info || ctx->cacheEnabled != 1)
        return 0;
    /* one open and one status call */
    int fd = openCacheFile(ctx, path);
    if (fd < 0)
        return 0;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return 0;
    }
    /* current when the image dates from the future or from before the file */
    const int64_t now = fileClockSeconds();
    if (!(info->modifiedTime > now || info->modifiedTime < (int64_t)st.st_mtime) || st.st_size < HEADER_SIZE ||
        st.st_size > CACHE_FILE_MAX) {
        close(fd);
        return 0;
    }
    /* The whole file in one read into this thread's buffer, one byte more
     * than the longest file so that a file grown past its header's length
     * shows. */
    static _Thread_local unsigned char fileBytes[CACHE_FILE_MAX + 1];
    const ssize_t got = readToEnd(fd, fileBytes, sizeof fileBytes);
    close(fd);
    const unsigned char *h = fileBytes;
    size_t body = 0;
    if (got < HEADER_SIZE || !headerValid(h, ctx->iconSize, &body) || (size_t)got != HEADER_SIZE + body)
        return 0;
    const int form = h[34], count = h[35];
    const uint32_t length = get16(h + 36);
    unsigned char *map = NULL, *data = NULL;
    if (body) {
        data = malloc(length);
        if (form == ICON_STATE_CMAP)
            map = calloc(768, 1);
        if (!data || (form == ICON_STATE_CMAP && !map)) {
            free(data);
            free(map);
            return 0;
        }
        const unsigned char *p = h + HEADER_SIZE;
        if (map) {
            memcpy(map, p, 3 * (size_t)count);
            p += 3 * (size_t)count;
        }
        memcpy(data, p, length);
    }

    free(info->iconData);
    free(info->colorMap);
    info->iconData = data;
    info->colorMap = map;
    info->iconDataLength = data ? (uint16_t)length : 0;
    info->width = (int32_t)get32(h + 7);
    info->height = (int32_t)get32(h + 11);
    info->xResolution = (int32_t)get32(h + 15);
    info->yResolution = (int32_t)get32(h + 19);
    info->repeatX = (uint16_t)get16(h + 23);
    info->repeatY = (uint16_t)get16(h + 25);
    info->colorCount = h[27];
    info->loader = h[28];
    info->iconWidth = h[29];
    info->iconHeight = h[30];
    info->multiplierX = h[31];
    info->multiplierY = h[32];
    info->imageType = h[33];
    info->iconState = h[34];
    info->colorMapCount = h[35];
    return 1;
}

int browseIOLoadDirJob_loadImageIcon(BrowseIOLoadDirJob *job, imageInfo *info)
{
    if (!job || !job->browse || !info)
        return 0;
    char path[KICONIO_TEXT_MAX];
    if (!kiconioImagePath(path, job, job->browse->browsePath, info))
        return 0;
    free(info->iconData);
    free(info->colorMap);
    info->iconData = NULL;
    info->colorMap = NULL;
    return readIconCacheFile(job->browse, path, info);
}

int loadImageIcon(imageInfo *info)
{
    return browseIOLoadDirJob_loadImageIcon(kiconioDefaultLoadDirJob(), info);
}

int browseIOLoadDirJob_updateAndSaveImageIcon(BrowseIOLoadDirJob *job, imageInfo *info, const char *folder)
{
    if (!job || !info || !folder || !info->name)
        return 0;
    char path[KICONIO_TEXT_MAX];
    if (!kiconioJoin(path, folder, info->name))
        return 0;
    struct stat st;
    int rc = stat(path, &st);
    if (rc != 0)
        return rc;
    info->modifiedTime = (int64_t)st.st_mtime;
    info->fileSize = (uint32_t)st.st_size;
    return writeIconCacheFile(job, info, folder);
}

int updateAndSaveImageIcon(imageInfo *info, const char *folder)
{
    return browseIOLoadDirJob_updateAndSaveImageIcon(kiconioDefaultLoadDirJob(), info, folder);
}

/* ---- ageing ------------------------------------------------------------------------- */

/* Removes the writable regular files of a folder at least days old. */
static void ageFolder(const char *folder, int days)
{
    DIR *dir = opendir(folder);
    if (!dir)
        return;
    const int64_t now = (int64_t)time(NULL);
    char path[KICONIO_TEXT_MAX];
    struct dirent *e;
    while ((e = readdir(dir)) != NULL) {
        if (!kiconioJoin(path, folder, e->d_name))
            continue;
        struct stat st;
        if (stat(path, &st) != 0)
            break;
        if (!S_ISREG(st.st_mode))
            continue;
        if ((now - (int64_t)st.st_mtime) / SECONDS_PER_DAY >= days && access(path, W_OK) == 0)
            unlink(path);
    }
    closedir(dir);
}

/* Quiet: the caller is often a listing thread of a window, and the ageing
 * of one sub-folder is quick; standard output stays the program's own. */
void browseIO_clearIconCache(BrowseIO *ctx, const char *folder, const char *label, int days)
{
    (void)label;
    if (!ctx || !ctx->cacheEnabled || !folder || !folder[0])
        return;
    char sub[KICONIO_TEXT_MAX + 8];
    if (days != 0) {
        snprintf(sub, sizeof sub, "%s/%02x", folder, kp_rand() & 0xFF);
        ageFolder(sub, days);
    } else {
        for (int i = 0; i < 256; i++) {
            snprintf(sub, sizeof sub, "%s/%02x", folder, i);
            deleteAllFilesInDir(sub);
        }
    }
}

void clearIconCache(const char *folder, const char *label, int days)
{
    browseIO_clearIconCache(kiconioDefaultBrowseIO(), folder, label, days);
}

void browseIO_clearImageIconCache(BrowseIO *ctx, int days)
{
    if (!ctx)
        return;
    browseIO_clearIconCache(ctx, ctx->iconCachePath, "image icons", ((days % 256) + 256) % 256);
}

void clearImageIconCache(int days)
{
    browseIO_clearImageIconCache(kiconioDefaultBrowseIO(), days);
}

int browseIO_clearIconCacheSometimes(BrowseIO *ctx, const char *folder, const char *label, int sometimes)
{
    if (!ctx || !ctx->cacheEnabled)
        return 0;
    if (sometimes) {
        if ((kp_rand() & 0x0F) != 0)
            return 0;
        browseIO_clearIconCache(ctx, folder, label, ctx->iconCacheDays);
        return 1;
    }
    browseIO_clearIconCache(ctx, folder, label, 0);
    return 1;
}

int clearIconCacheSometimes(const char *folder, const char *label, int sometimes)
{
    return browseIO_clearIconCacheSometimes(kiconioDefaultBrowseIO(), folder, label, sometimes);
}
