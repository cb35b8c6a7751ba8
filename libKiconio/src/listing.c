/* The folder listing job: sub-folders, image records and, optionally, the
 * images of every sub-folder in one flat list. */
#define _DEFAULT_SOURCE
#include <dirent.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "browseio.h"

#define FIRST_IMAGE_CAPACITY 1000
#define FIRST_TABLE_CAPACITY 100
#define DEPTH_MAX 64
#define SUB_DIR_INDEX_MAX 65535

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
    if (browseIOLoadJob_loadImageI(l->loadJob, path, info, 1)) {
        if (!info->name)
            info->name = strdup(name);
        if (!info->name) {
            freeImageI(info);
            return;
        }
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
    if (!resetTable(&job->dirs))
        return 0;
    if (ctx->includeSubDirs) {
        if (!resetTable(&job->subDirs) || !appendEntry(&job->subDirs, ""))
            return 0;
    }
    releaseImages(images, count);
    *images = calloc(FIRST_IMAGE_CAPACITY, sizeof **images);
    job->imageCapacity = *images ? FIRST_IMAGE_CAPACITY : 0;
    if (tableOut)
        *tableOut = &job->dirs;
    if (!*images)
        return 0;

    Listing l = {job, loadJob, images, 0, 0, {NULL, NULL, 0, 0}};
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
