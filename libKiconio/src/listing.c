/* The folder listing job: sub-folders, image records and, optionally, the
 * images of every sub-folder in one flat list. */
#define _DEFAULT_SOURCE
#include <dirent.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "browseio.h"

static long long (*_Atomic listingClock)(void);

void browseIO_setListingClock(long long (*now)(void))
{
    listingClock = now;
}

static long long listingNow(void)
{
    long long (*now)(void) = listingClock;
    return now ? now() : (long long)time(NULL);
}

#define FIRST_IMAGE_CAPACITY 1000
#define FIRST_TABLE_CAPACITY 100
#define DEPTH_MAX 64
#define SUB_DIR_INDEX_MAX 65535

/* ---- what a listing learnt by reading its images ------------------------------------ */

/* The records a listing made by reading images rather than from cache files
 * (small images, whose icons the cache does not keep) are remembered by
 * path, with the status of the file then and a digest of the record. The
 * next listing of the same folder takes back those of the caller's records
 * that still match their digest, and hands one out again while its file's
 * status is unchanged and the cache has nothing for it, instead of reading
 * the image again. Only records whose making wrote no cache file are kept,
 * so that the next listing leaves the cache as a fresh one would; nor is a
 * file changed in the second in which it was read, since its status could
 * not show a second change within that second. */

typedef struct {
    dev_t dev;
    ino_t ino;
    off_t size;
    mode_t mode;
    struct timespec modified, changed;
} FileStatus;

typedef struct {
    char *path;
    uint64_t hash;
    FileStatus status;
    uint64_t digest;  /* of the record as it was handed out */
    imageInfo record; /* the caller's record taken back, when holding */
    int holding;
    int from; /* where in the caller's array it was taken from */
} Remembered;

typedef struct {
    Remembered **slots; /* open addressing, a power of two */
    size_t capacity, count;
    char *folder;
    int iconSize;
    unsigned char cacheEnabled;
    int loaderCount;
} RememberedTable;

/* Marks the slot of an entry handed on to the next listing's table. */
static Remembered handedOn;

static uint64_t mix(uint64_t h, uint64_t v)
{
    h ^= v;
    h *= 0x9E3779B97F4A7C15ull;
    return h ^ (h >> 29);
}

static uint64_t mixBytes(uint64_t h, const unsigned char *p, size_t n)
{
    h = mix(h, n);
    for (; n >= 8; p += 8, n -= 8) {
        uint64_t v;
        memcpy(&v, p, 8);
        h = mix(h, v);
    }
    uint64_t rest = 0;
    memcpy(&rest, p, n);
    return mix(h, rest);
}

static uint64_t pathHash(const char *path)
{
    return mixBytes(0, (const unsigned char *)path, strlen(path));
}

/* Everything of a record but what each listing sets anew: the file's time,
 * size and sub-folder, and the viewer's mark. */
static uint64_t recordDigest(const imageInfo *r)
{
    uint64_t h = mix(1, (uint64_t)(uint32_t)r->width << 32 | (uint32_t)r->height);
    h = mix(h, (uint64_t)(uint32_t)r->xResolution << 32 | (uint32_t)r->yResolution);
    h = mix(h, (uint64_t)r->iconDataLength << 48 | (uint64_t)r->repeatX << 32 | (uint64_t)r->repeatY << 16 |
                   r->loader << 8 | r->colorCount);
    h = mix(h, (uint64_t)r->iconWidth << 48 | (uint64_t)r->iconHeight << 40 | (uint64_t)r->multiplierX << 32 |
                   (uint64_t)r->multiplierY << 24 | (uint64_t)r->imageType << 16 | (uint64_t)r->iconState << 8 |
                   r->colorMapCount);
    h = mix(h, (uint64_t)(r->name != NULL) << 2 | (uint64_t)(r->iconData != NULL) << 1 | (r->colorMap != NULL));
    if (r->name)
        h = mixBytes(h, (const unsigned char *)r->name, strlen(r->name));
    if (r->iconData)
        h = mixBytes(h, r->iconData, r->iconDataLength);
    if (r->colorMap)
        h = mixBytes(h, r->colorMap, 768);
    return h;
}

static FileStatus statusOf(const struct stat *st)
{
    FileStatus f;
    memset(&f, 0, sizeof f);
    f.dev = st->st_dev;
    f.ino = st->st_ino;
    f.size = st->st_size;
    f.mode = st->st_mode;
    f.modified = st->st_mtim;
    f.changed = st->st_ctim;
    return f;
}

static int sameStatus(const FileStatus *a, const FileStatus *b)
{
    return a->dev == b->dev && a->ino == b->ino && a->size == b->size && a->mode == b->mode &&
           a->modified.tv_sec == b->modified.tv_sec && a->modified.tv_nsec == b->modified.tv_nsec &&
           a->changed.tv_sec == b->changed.tv_sec && a->changed.tv_nsec == b->changed.tv_nsec;
}

static void dropRemembered(Remembered *r)
{
    if (!r)
        return;
    if (r->holding)
        freeImageI(&r->record);
    free(r->path);
    free(r);
}

static void freeTable(RememberedTable *t)
{
    if (!t)
        return;
    for (size_t i = 0; i < t->capacity; i++)
        if (t->slots[i] != &handedOn)
            dropRemembered(t->slots[i]);
    free(t->slots);
    free(t->folder);
    free(t);
}

void kiconioForgetListing(BrowseIOLoadDirJob *job)
{
    if (!job)
        return;
    freeTable(job->remembered);
    job->remembered = NULL;
}

static RememberedTable *newTable(const BrowseIO *ctx, const char *folder)
{
    RememberedTable *t = calloc(1, sizeof *t);
    if (!t)
        return NULL;
    t->folder = strdup(folder);
    if (!t->folder) {
        free(t);
        return NULL;
    }
    t->iconSize = ctx->iconSize;
    t->cacheEnabled = ctx->cacheEnabled;
    t->loaderCount = ctx->loaderCount;
    return t;
}

/* Adds r (its path not yet in t); 0 when out of memory. */
static int addRemembered(RememberedTable *t, Remembered *r)
{
    if (2 * (t->count + 1) > t->capacity) {
        size_t cap = t->capacity ? 2 * t->capacity : 256;
        Remembered **slots = calloc(cap, sizeof *slots);
        if (!slots)
            return 0;
        for (size_t i = 0; i < t->capacity; i++) {
            Remembered *e = t->slots[i];
            if (!e || e == &handedOn)
                continue;
            size_t j = (size_t)e->hash & (cap - 1);
            while (slots[j])
                j = (j + 1) & (cap - 1);
            slots[j] = e;
        }
        free(t->slots);
        t->slots = slots;
        t->capacity = cap;
    }
    size_t j = (size_t)r->hash & (t->capacity - 1);
    while (t->slots[j])
        j = (j + 1) & (t->capacity - 1);
    t->slots[j] = r;
    t->count++;
    return 1;
}

/* The slot of path's entry, or null. */
static Remembered **findRemembered(const RememberedTable *t, const char *path, uint64_t hash)
{
    if (!t || !t->capacity)
        return NULL;
    for (size_t j = (size_t)hash & (t->capacity - 1); t->slots[j]; j = (j + 1) & (t->capacity - 1)) {
        Remembered *e = t->slots[j];
        if (e != &handedOn && e->hash == hash && strcmp(e->path, path) == 0)
            return t->slots + j;
    }
    return NULL;
}

/* The table of the job's last listing when it still holds for a listing of
 * folder by ctx, else null (and the table is gone). */
static RememberedTable *takeRemembered(BrowseIOLoadDirJob *job, const char *folder)
{
    RememberedTable *t = job->remembered;
    const BrowseIO *ctx = job->browse;
    job->remembered = NULL;
    /* with debugging on, every file is read again and says so */
    if (t && (ctx->debug || t->iconSize != ctx->iconSize || t->cacheEnabled != ctx->cacheEnabled ||
              t->loaderCount != ctx->loaderCount || strcmp(t->folder, folder) != 0)) {
        freeTable(t);
        t = NULL;
    }
    return t;
}

/* Takes back the caller's records that are as the last listing handed them
 * out, leaving empty records in their place. */
static void takeBackRecords(RememberedTable *t, const BrowseIOLoadDirJob *job, const char *folder,
                            imageInfo *images, int count)
{
    char path[KICONIO_TEXT_MAX];
    for (int i = 0; t && images && i < count; i++) {
        imageInfo *r = images + i;
        if (!r->name || !kiconioImagePath(path, job, folder, r))
            continue;
        Remembered **slot = findRemembered(t, path, pathHash(path));
        if (!slot || (*slot)->holding || recordDigest(r) != (*slot)->digest)
            continue;
        (*slot)->record = *r;
        (*slot)->holding = 1;
        (*slot)->from = i;
        memset(r, 0, sizeof *r);
    }
}

/* Puts the records taken back where they were: the listing did not start. */
static void giveBackRecords(RememberedTable *t, imageInfo *images)
{
    for (size_t i = 0; t && i < t->capacity; i++) {
        Remembered *e = t->slots[i];
        if (e && e != &handedOn && e->holding) {
            images[e->from] = e->record;
            e->holding = 0;
        }
    }
}

/* Folders entered by one listing with sub-folders. */
typedef struct {
    dev_t *dev;
    ino_t *ino;
    int count, capacity;
} Visited;

typedef struct {
    BrowseIOLoadDirJob *job;
    BrowseIOLoadJob *loadJob;
    imageInfo **images;
    int n;
    int stop;
    Visited visited;
    RememberedTable *before; /* what the last listing learnt, or null */
    RememberedTable *now;    /* what this one learns, or null */
} Listing;

/* 1 when the folder holds no ".nomedia"; paths of any length. */
static int noMedia(const char *folder)
{
    char path[KICONIO_TEXT_MAX];
    return !kiconioJoin(path, folder, ".nomedia") || access(path, F_OK) != 0;
}

static int visitOnce(Visited *v, const struct stat *st)
{
    for (int i = 0; i < v->count; i++)
        if (v->dev[i] == st->st_dev && v->ino[i] == st->st_ino)
            return 0;
    if (v->count == v->capacity) {
        int cap = v->capacity ? 2 * v->capacity : 64;
        dev_t *dev = realloc(v->dev, sizeof *dev * (size_t)cap);
        if (dev)
            v->dev = dev;
        ino_t *ino = dev ? realloc(v->ino, sizeof *ino * (size_t)cap) : NULL;
        if (ino)
            v->ino = ino;
        if (!dev || !ino)
            return 0;
        v->capacity = cap;
    }
    v->dev[v->count] = st->st_dev;
    v->ino[v->count] = st->st_ino;
    v->count++;
    return 1;
}

/* Empties a table, giving it its first entries array when it has none. */
static int resetTable(directoryInfo *t)
{
    if (!t->entries) {
        t->entries = calloc(FIRST_TABLE_CAPACITY, sizeof *t->entries);
        if (!t->entries)
            return 0;
        t->capacity = FIRST_TABLE_CAPACITY;
    }
    for (int i = 0; i < t->count; i++) {
        free(t->entries[i].name);
        t->entries[i].name = NULL;
    }
    t->count = 0;
    t->regularFileCount = 0;
    return 1;
}

/* Appends a copy of name; the new entry, or null when out of memory. */
static DirEntry *appendEntry(directoryInfo *t, const char *name)
{
    if (t->count == t->capacity) {
        int cap = t->capacity ? 2 * t->capacity : FIRST_TABLE_CAPACITY;
        DirEntry *grown = realloc(t->entries, sizeof *grown * (size_t)cap);
        if (!grown)
            return NULL;
        memset(grown + t->capacity, 0, sizeof *grown * (size_t)(cap - t->capacity));
        t->entries = grown;
        t->capacity = cap;
    }
    char *copy = strdup(name);
    if (!copy)
        return NULL;
    DirEntry *e = t->entries + t->count++;
    e->name = copy;
    e->subDirCount = 0;
    e->fileCount = 0;
    return e;
}

static int growImageArray(Listing *l)
{
    BrowseIOLoadDirJob *job = l->job;
    if (job->imageCapacity > INT32_MAX / 2)
        return 0;
    int cap = 2 * job->imageCapacity;
    imageInfo *grown = realloc(*l->images, sizeof *grown * (size_t)cap);
    if (!grown)
        return 0;
    memset(grown + job->imageCapacity, 0, sizeof *grown * (size_t)(cap - job->imageCapacity));
    *l->images = grown;
    job->imageCapacity = cap;
    return 1;
}

/* Gives a described record the entry's name when it has none; 0, the record
 * emptied, when out of memory. */
static int nameRecord(imageInfo *info, const char *name)
{
    if (!info->name)
        info->name = strdup(name);
    if (info->name)
        return 1;
    freeImageI(info);
    return 0;
}

/* Describes a regular file as browseIOLoadJob_loadImageI does, and names the
 * record; with the record the last listing made when the file is unchanged
 * and the cache has nothing for it. 1 when it is an image. */
static int describeFile(Listing *l, const char *path, const char *name, const struct stat *st, imageInfo *info)
{
    if (readIconCacheFile(l->job->browse, path, info))
        return nameRecord(info, name);
    const FileStatus status = statusOf(st);
    const uint64_t hash = pathHash(path);
    Remembered **slot = findRemembered(l->before, path, hash);
    if (slot && (*slot)->holding && sameStatus(&(*slot)->status, &status)) {
        Remembered *known = *slot;
        const imageInfo fresh = *info;
        *info = known->record;
        info->modifiedTime = fresh.modifiedTime;
        info->fileSize = fresh.fileSize;
        info->subDirIndex = fresh.subDirIndex;
        info->visible = 0;
        known->holding = 0;
        memset(&known->record, 0, sizeof known->record);
        /* handed on to this listing's table, or gone with the last one */
        if (l->now && addRemembered(l->now, known))
            *slot = &handedOn;
        return 1;
    }
    const unsigned long writes = kiconioCacheWrites();
    const long long started = listingNow();
    if (!kiconioDescribeUncached(l->loadJob, path, info, 1) || !nameRecord(info, name))
        return 0;
    if (l->now && kiconioCacheWrites() == writes && started != -1 && (long long)status.changed.tv_sec < started &&
        (!info->iconData || info->iconDataLength > 0)) {
        Remembered *r = calloc(1, sizeof *r);
        if (r && (r->path = strdup(path)) != NULL) {
            r->hash = hash;
            r->status = status;
            r->digest = recordDigest(info);
            if (addRemembered(l->now, r))
                r = NULL;
        }
        dropRemembered(r);
    }
    return 1;
}

/* One regular file of the listing; folder is the open folder that holds it
 * under name, path its full path. */
static void listFile(Listing *l, int folder, const char *path, const char *name, const struct stat *st, int index)
{
    BrowseIOLoadDirJob *job = l->job;
    const BrowseIO *ctx = job->browse;
    job->dirs.regularFileCount++;
    if (faccessat(folder, name, R_OK, 0) != 0)
        return;
    imageInfo *info = *l->images + l->n;
    /* nothing left over from a file that was no image */
    freeImageI(info);
    memset(info, 0, sizeof *info);
    info->modifiedTime = (int64_t)st->st_mtime;
    info->fileSize = (uint32_t)st->st_size;
    info->subDirIndex = (uint16_t)index;
    if (describeFile(l, path, name, st, info)) {
        l->n++;
        if (hasBrowseIconProgress(ctx))
            l->stop = callBrowseIconProgress(ctx, l->n, 0);
    } else if (ctx->debugOtherFiles) {
        printf("not an image: %s\n", path);
    }
}

/* Lists subDirs entry index below folder and, depth first, its sub-folders. */
static void listSubFolderImages(Listing *l, const char *folder, int index, int depth)
{
    BrowseIOLoadDirJob *job = l->job;
    char sub[KICONIO_TEXT_MAX];
    if (!kiconioJoin(sub, folder, job->subDirs.entries[index].name) || !noMedia(sub))
        return;
    DIR *dir = opendir(sub);
    if (!dir)
        return;
    char path[KICONIO_TEXT_MAX], relative[KICONIO_TEXT_MAX];
    const int fd = dirfd(dir);
    struct dirent *e;
    while (!l->stop && (e = readdir(dir)) != NULL) {
        if (l->n == job->imageCapacity && !growImageArray(l)) {
            l->stop = 1;
            break;
        }
        if (e->d_name[0] == '.' || !kiconioJoin(path, sub, e->d_name))
            continue;
        /* names looked up from the open folder, not walked from the root */
        struct stat st;
        if (fstatat(fd, e->d_name, &st, 0) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            if (faccessat(fd, e->d_name, R_OK, 0) != 0 || depth >= DEPTH_MAX || job->subDirs.count > SUB_DIR_INDEX_MAX)
                continue;
            if (!kiconioJoin(relative, job->subDirs.entries[index].name, e->d_name) || !visitOnce(&l->visited, &st))
                continue;
            if (!appendEntry(&job->subDirs, relative)) {
                l->stop = 1;
                break;
            }
            listSubFolderImages(l, folder, job->subDirs.count - 1, depth + 1);
        } else if (S_ISREG(st.st_mode)) {
            listFile(l, fd, path, e->d_name, &st, index);
        }
    }
    closedir(dir);
}

static void releaseImages(imageInfo **images, int *count)
{
    if (*images) {
        for (int i = 0; i < *count; i++)
            freeImageI(*images + i);
        free(*images);
    }
    *images = NULL;
    *count = 0;
}

int browseIOLoadDirJob_loadImageIcons(BrowseIOLoadDirJob *job, BrowseIOLoadJob *loadJob, const char *folder,
                                      imageInfo **images, int *count, directoryInfo **tableOut,
                                      BrowseColorEntry *colors, int flags)
{
    if (!job || !job->browse || !loadJob || !images || !count)
        return 0;
    const BrowseIO *ctx = job->browse;
    if (!folder)
        folder = "";
    loadJob->iconColorMap = colors;
    /* taken back before the sub-folder table, which names their paths, is
     * emptied; given back when the listing cannot start */
    RememberedTable *before = takeRemembered(job, folder);
    takeBackRecords(before, job, folder, *images, *count);
    const int started = resetTable(&job->dirs) &&
                        (!ctx->includeSubDirs || (resetTable(&job->subDirs) && appendEntry(&job->subDirs, "")));
    if (!started) {
        giveBackRecords(before, *images);
        job->remembered = before;
        return 0;
    }
    releaseImages(images, count);
    *images = calloc(FIRST_IMAGE_CAPACITY, sizeof **images);
    job->imageCapacity = *images ? FIRST_IMAGE_CAPACITY : 0;
    if (tableOut)
        *tableOut = &job->dirs;
    if (!*images) {
        freeTable(before);
        return 0;
    }

    Listing l = {job, loadJob, images, 0, 0, {NULL, NULL, 0, 0}, before, NULL};
    if (!ctx->debug)
        l.now = newTable(ctx, folder);
    const char *open = folder[0] ? folder : "/";
    DIR *dir = noMedia(open) ? opendir(open) : NULL;
    struct stat self;
    if (dir && ctx->includeSubDirs && stat(open, &self) == 0)
        visitOnce(&l.visited, &self);
    char path[KICONIO_TEXT_MAX];
    const int fd = dir ? dirfd(dir) : -1;
    CacheFolder cacheBefore;
    enterCacheFolder(ctx, &cacheBefore);
    struct dirent *e;
    while (dir && !l.stop && (e = readdir(dir)) != NULL) {
        if (l.n == job->imageCapacity && !growImageArray(&l))
            break;
        if (e->d_name[0] == '.')
            continue;
        /* a path that does not fit would name another file */
        if (!kiconioJoin(path, folder, e->d_name))
            continue;
        struct stat st;
        if (fstatat(fd, e->d_name, &st, 0) != 0) {
            perror("iolib stat() failed");
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            if (faccessat(fd, e->d_name, R_OK, 0) != 0)
                continue;
            if (ctx->includeSubDirs) {
                if (job->subDirs.count > SUB_DIR_INDEX_MAX || !visitOnce(&l.visited, &st))
                    continue;
                if (!appendEntry(&job->subDirs, e->d_name))
                    break;
                listSubFolderImages(&l, folder, job->subDirs.count - 1, 1);
            } else {
                DirEntry *entry = appendEntry(&job->dirs, e->d_name);
                if (!entry)
                    break;
                if (flags & KICONIO_LIST_COUNTS)
                    countDirFiles(path, &entry->subDirCount, &entry->fileCount);
            }
        } else if (S_ISREG(st.st_mode)) {
            listFile(&l, fd, path, e->d_name, &st, 0);
        }
    }
    leaveCacheFolder(&cacheBefore);
    if (dir)
        closedir(dir);
    free(l.visited.dev);
    free(l.visited.ino);
    freeTable(l.before);
    job->remembered = l.now;

    if (l.n > 0) {
        imageInfo *trimmed = realloc(*images, sizeof *trimmed * (size_t)l.n);
        if (trimmed) {
            *images = trimmed;
            job->imageCapacity = l.n;
        }
    } else {
        free(*images);
        *images = NULL;
        job->imageCapacity = 0;
    }
    *count = l.n;
    if (job->dirs.count > 1)
        qsort(job->dirs.entries, (size_t)job->dirs.count, sizeof *job->dirs.entries, dirBrowseCmp);
    return 1;
}

int loadImageIcons(const char *folder, imageInfo **images, int *count, directoryInfo **tableOut,
                   BrowseColorEntry *colors, int flags)
{
    return browseIOLoadDirJob_loadImageIcons(kiconioDefaultLoadDirJob(), kiconioDefaultLoadJob(), folder, images,
                                             count, tableOut, colors, flags);
}

int dirBrowseCmp(const void *a, const void *b)
{
    const DirEntry *x = a, *y = b;
    return strcmpbynum(x->name ? x->name : "", y->name ? y->name : "");
}

/* ---- tables ----------------------------------------------------------------------- */

const char *browseIOLoadDirJob_getImageDir(BrowseIOLoadDirJob *job, int i)
{
    if (!job || i < 0 || i >= job->dirs.count || !job->dirs.entries) {
        printf("browseio: dir out of bounds %d\n", i);
        return "";
    }
    return job->dirs.entries[i].name;
}

int browseIOLoadDirJob_getImageDirNum(BrowseIOLoadDirJob *job)
{
    return job ? job->dirs.count : 0;
}

const char *browseIOLoadDirJob_getImageSubDir(BrowseIOLoadDirJob *job, int i)
{
    if (!job || i < 0 || i >= job->subDirs.count || !job->subDirs.entries) {
        printf("browseio: subdir out of bounds %d\n", i);
        return "";
    }
    return job->subDirs.entries[i].name;
}

int browseIOLoadDirJob_getImageSubDirNum(BrowseIOLoadDirJob *job)
{
    return job ? job->subDirs.count : 0;
}

const char *getImageDir(int i)
{
    return browseIOLoadDirJob_getImageDir(kiconioDefaultLoadDirJob(), i);
}

int getImageDirNum(void)
{
    return browseIOLoadDirJob_getImageDirNum(kiconioDefaultLoadDirJob());
}

const char *getImageSubDir(int i)
{
    return browseIOLoadDirJob_getImageSubDir(kiconioDefaultLoadDirJob(), i);
}

int getImageSubDirNum(void)
{
    return browseIOLoadDirJob_getImageSubDirNum(kiconioDefaultLoadDirJob());
}
