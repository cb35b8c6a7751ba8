/* Browsing context, its icon cache folder and the thread's default objects. */
#define _DEFAULT_SOURCE
#include <errno.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "browseio.h"
#include "kload_protocol.h"
#include "kload_settings.h"
#include "kplatform.h"

/* Holds the browsing settings, prepares the icon cache folder and keeps a default context, listing
   job and load job for each thread. Asking for the load job sets up the listing job, which in turn
   sets up the context, so each object is ready before another points to it. Setting up a context
   also creates the cache folders; a failure there clears cacheEnabled and the context stays
   usable. The plain functions at the end act on the calling thread's context. */
#define CACHE_FOLDER_NAME ".kiconsI"

/* Thread-local, so a setting made on one thread is not seen by another and no lock is needed. A
   pointer to one of these must not be used after its thread has ended. */
static _Thread_local BrowseIO defaultBrowseIO;
static _Thread_local BrowseIOLoadDirJob defaultLoadDirJob;
static _Thread_local BrowseIOLoadJob defaultLoadJob;
/* The flags start at zero in every new thread, which makes the first request on that thread do the
   setup. */
static _Thread_local unsigned char defaultBrowseIOReady;
static _Thread_local unsigned char defaultLoadDirJobReady;
static _Thread_local unsigned char defaultLoadJobReady;

static pthread_key_t threadEndKey;
static pthread_once_t threadEndOnce = PTHREAD_ONCE_INIT;

/* Runs when a thread that set up default jobs ends. */
static void freeThreadDefaults(void *unused)
{
    (void)unused;
    /* The load job goes first because it points to the listing job. Clearing the flags lets a
       later request in the same ending thread set the jobs up again instead of using released
       ones. */
    if (defaultLoadJobReady) {
        browseIOLoadJob_cleanup(&defaultLoadJob);
        defaultLoadJobReady = 0;
    }
    if (defaultLoadDirJobReady) {
        browseIOLoadDirJob_cleanup(&defaultLoadDirJob);
        defaultLoadDirJobReady = 0;
    }
}

static void makeThreadEndKey(void)
{
    pthread_key_create(&threadEndKey, freeThreadDefaults);
}

static void freeAtThreadEnd(void)
{
    /* One key serves the whole process; whichever thread comes first creates it. */
    pthread_once(&threadEndOnce, makeThreadEndKey);
    /* The destructor runs only for threads whose key value is not null. The address merely
       provides such a value, and freeThreadDefaults ignores it. */
    pthread_setspecific(threadEndKey, &defaultLoadDirJob);
}

BrowseIO *kiconioDefaultBrowseIO(void)
{
    if (!defaultBrowseIOReady) {
        /* The flag is set only after the init, which reads it to decide where the icon size comes
           from. */
        browseIO_init(&defaultBrowseIO);
        defaultBrowseIOReady = 1;
    }
    return &defaultBrowseIO;
}

BrowseIOLoadDirJob *kiconioDefaultLoadDirJob(void)
{
    if (!defaultLoadDirJobReady) {
        browseIOLoadDirJob_init(&defaultLoadDirJob, kiconioDefaultBrowseIO());
        defaultLoadDirJobReady = 1;
        freeAtThreadEnd();
    }
    return &defaultLoadDirJob;
}

BrowseIOLoadJob *kiconioDefaultLoadJob(void)
{
    if (!defaultLoadJobReady) {
        browseIOLoadJob_init(&defaultLoadJob, kiconioDefaultLoadDirJob());
        defaultLoadJobReady = 1;
        freeAtThreadEnd();
    }
    return &defaultLoadJob;
}

/* ---- icon cache folder ------------------------------------------------------ */

static int isFolder(const char *path)
{
    struct stat st;
    /* stat follows links, so a link to a folder counts as a folder here. */
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

/* A real folder (no link) of the user's, closed to everyone else. */
static int isOwnPrivateFolder(const char *path)
{
    /* The caller reports the mkdir error with perror when this check fails, so lstat must not
       leave its own errno behind. */
    int saved = errno;
    struct stat st;
    /* lstat looks at the link itself, so a link to a folder is refused. The mask 077 covers the
       group and other bits: mode 0700 passes, while 0750 leaves 050 and is refused. */
    int own = lstat(path, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
    errno = saved;
    return own;
}

/* mkdir -p for the application-data folder, which a fresh account may lack. */
static void makeParents(const char *path)
{
    char work[KICONIO_TEXT_MAX];
    size_t n = strlen(path);
    if (n >= sizeof work)
        return;
    memcpy(work, path, n + 1);
    /* Starts at 1 so that a leading slash is not cut to an empty path. For "/a/b/c" it makes "/a"
       and "/a/b" and leaves the last part to the caller, whose own mkdir fails if a parent could
       not be made. */
    for (size_t i = 1; i < n; i++) {
        if (work[i] != '/')
            continue;
        work[i] = '\0';
        if (!isFolder(work))
            mkdir(work, 0700);
        work[i] = '/';
    }
}

/* Creates sub-folders from first upwards; with stopAtExisting, stops at the
 * first one that is there. Returns 0 after a failure. */
static int makeSubFolders(BrowseIO *ctx, int stopAtExisting)
{
    char sub[KICONIO_TEXT_MAX + 8];
    for (int i = 0; i < 256; i++) {
        /* Two hex digits name each sub-folder, from "00" to "ff"; i = 10 gives "0a". */
        snprintf(sub, sizeof sub, "%s/%02x", ctx->iconCachePath, i);
        /* In a cache that is already set up "00" exists, so the walk ends after a single check. */
        if (stopAtExisting && isFolder(sub))
            return 1;
        /* Another process may create the folder at the same time, so EEXIST is accepted, but only
           when the name really is a folder and not a file. */
        if (mkdir(sub, 0700) != 0 && !(errno == EEXIST && isFolder(sub))) {
            perror("iolib image icon subdir creation");
            ctx->cacheEnabled = 0;
            return 0;
        }
    }
    return 1;
}

void makeIconCacheFolder(BrowseIO *ctx)
{
    char *base = kp_app_data_dir();
    /* Emptied first, so the two early returns below leave no stale path in the context. */
    ctx->iconCachePath[0] = '\0';
    if (!base) {
        fprintf(stderr, "iolib failed to get app data dir\n");
        ctx->cacheEnabled = 0;
        return;
    }
    /* base ends with '/'; room for the name and "/xx" below it */
    if (strlen(base) + strlen(CACHE_FOLDER_NAME) + 4 >= KICONIO_TEXT_MAX) {
        fprintf(stderr, "iolib app data dir too long\n");
        free(base);
        ctx->cacheEnabled = 0;
        return;
    }
    /* The cache name has 8 characters, so a base of up to 4083 gets here (4083 + 8 + 4 = 4095) and
       neither this path nor a sub-folder's is cut short. */
    snprintf(ctx->iconCachePath, sizeof ctx->iconCachePath, "%s%s", base, CACHE_FOLDER_NAME);
    free(base);

    const char *path = ctx->iconCachePath;
    struct stat st;
    /* A dangling link also lands here: mkdir then answers EEXIST, isOwnPrivateFolder refuses the
       link, and the cache is turned off. */
    if (stat(path, &st) != 0) {
        makeParents(path);
        if (mkdir(path, 0700) == 0) {
            makeSubFolders(ctx, 0);
        } else if (errno == EEXIST && isOwnPrivateFolder(path)) {
            /* Another process started at the same moment made it and may
             * still be making its sub-folders: walk them all. */
            makeSubFolders(ctx, 0);
        } else {
            perror("iolib image icon dir creation");
            ctx->cacheEnabled = 0;
        }
    } else if (!S_ISDIR(st.st_mode)) {
        printf("Error: %s exists, but is not a directory!\n", path);
        ctx->cacheEnabled = 0;
    } else if (access(path, W_OK) != 0) {
        printf("Error: %s exists, but we do not have write permission!\n", path);
        ctx->cacheEnabled = 0;
    } else {
        makeSubFolders(ctx, 1);
    }
}

/* ---- lifecycle ------------------------------------------------------------------ */

BrowseIO *browseIO_new(void)
{
    /* Zeroed memory matters because browseIO_init leaves browsePath, browseFile and
       progressUserData untouched; a context in other storage should be zeroed by its owner. */
    BrowseIO *ctx = calloc(1, sizeof *ctx);
    if (ctx)
        browseIO_init(ctx);
    return ctx;
}

void browseIO_init(BrowseIO *ctx)
{
    if (!ctx)
        return;
    ctx->debug = 0;
    ctx->debugOtherFiles = 0;
    ctx->progress = NULL;
    ctx->progressWithUserData = NULL;
    /* Must come before makeIconCacheFolder, which clears it again when the folder cannot be used. */
    ctx->cacheEnabled = 1;
    ctx->iconCacheDays = 0;
    makeIconCacheFolder(ctx);
    ctx->includeSubDirs = 0;
    ctx->loaderCount = returnLoaderFunctions(-1, NULL);
    /* A further context inherits the icon size of the thread's default one if that is set up. The
       default context itself starts at 0, meaning not yet set. */
    if (ctx != &defaultBrowseIO && defaultBrowseIOReady)
        ctx->iconSize = defaultBrowseIO.iconSize;
    else
        ctx->iconSize = 0;
}

void browseIO_cleanup(BrowseIO *ctx)
{
    (void)ctx;
}

void browseIO_delete(BrowseIO *ctx)
{
    if (!ctx)
        return;
    browseIO_cleanup(ctx);
    free(ctx);
}

BrowseIO *initBrowseIO(void)
{
    return kiconioDefaultBrowseIO();
}

/* ---- settings -------------------------------------------------------------------- */

BrowseIO *browseIO_setImageIconSize(BrowseIO *ctx, int size)
{
    /* the cache header keeps the size in one byte */
    ctx->iconSize = size < 1 ? 1 : size > 255 ? 255 : size;
    return ctx;
}

int browseIO_getImageIconSize(BrowseIO *ctx)
{
    return ctx->iconSize;
}

BrowseIO *browseIO_setImageBrowseDebug(BrowseIO *ctx, int on)
{
    ctx->debug = (unsigned char)on;
    return ctx;
}

BrowseIO *browseIO_setImageBrowseDebugOtherFiles(BrowseIO *ctx, int on)
{
    ctx->debugOtherFiles = (unsigned char)on;
    return ctx;
}

BrowseIO *browseIO_setImageBrowseIncludeSubDir(BrowseIO *ctx, int on)
{
    ctx->includeSubDirs = (unsigned char)on;
    return ctx;
}

int *browseIO_getIconCacheDays(BrowseIO *ctx)
{
    /* Hands out the field itself, so writing through the pointer changes the setting. */
    return &ctx->iconCacheDays;
}

char *browseIO_getImageBrowsePath(BrowseIO *ctx)
{
    return ctx->browsePath;
}

char *browseIO_getImageBrowseFile(BrowseIO *ctx)
{
    return ctx->browseFile;
}

char *browseIO_getImageIconPath(BrowseIO *ctx)
{
    return ctx->iconCachePath;
}

BrowseIO *browseIO_setBrowsePath(BrowseIO *ctx, const char *path)
{
    if (!path)
        return ctx;
    size_t n = strlen(path);
    if (n >= KICONIO_TEXT_MAX)
        return ctx;
    char work[KICONIO_TEXT_MAX];
    /* Kept when the path is itself a folder: "/a" gives browsePath "/a" and browseFile "/a/bla".
       Only a readable path that is not a folder replaces it. */
    char suffix[KICONIO_TEXT_MAX + 1] = "/bla";
    memcpy(work, path, n + 1);
    /* The bound n > 1 keeps the root "/" from becoming empty. */
    while (n > 1 && work[n - 1] == '/') /* paths are joined with '/' */
        work[--n] = '\0';
    for (int step = 0; step < 10; step++) {
        struct stat st;
        if (access(work, R_OK) == 0 && stat(work, &st) == 0) {
            if (S_ISDIR(st.st_mode))
                break;
            /* Taken before work is cut to its parent. For a readable file "/p/x.png" the suffix
               becomes "/x.png", the climb gives "/p", and browseFile ends as "/p/x.png". */
            snprintf(suffix, sizeof suffix, "/%s", baseName(work));
        }
        const char *up = dirName(work);
        if (strlen(up) >= sizeof work)
            return ctx;
        /* memmove, since up may point into work and the two would then overlap. */
        memmove(work, up, strlen(up) + 1);
    }
    size_t wn = strlen(work), sn = strlen(suffix);
    /* Checked before the first write, so both fields change together or not at all. A joined
       length of 4095 still fits with its terminating zero. */
    if (wn + sn >= KICONIO_TEXT_MAX)
        return ctx;
    memcpy(ctx->browsePath, work, wn + 1);
    /* Copied without a terminating zero; the suffix copy that follows supplies it. */
    memcpy(ctx->browseFile, work, wn);
    memcpy(ctx->browseFile + wn, suffix, sn + 1);
    return ctx;
}

BrowseIO *browseIO_registerBrowseIconProgress(BrowseIO *ctx, BrowseProgressUserDataFunc fn, void *userData)
{
    /* callBrowseIconProgress tries the plain callback first, so one left here would hide the new
       one. Passing a null fn leaves no callback at all. */
    ctx->progress = NULL;
    ctx->progressWithUserData = fn;
    ctx->progressUserData = userData;
    return ctx;
}

int hasBrowseIconProgress(const BrowseIO *ctx)
{
    return ctx && (ctx->progress || ctx->progressWithUserData);
}

int callBrowseIconProgress(const BrowseIO *ctx, int count, int otherwise)
{
    if (!ctx)
        return otherwise;
    if (ctx->progress)
        return ctx->progress(count);
    if (ctx->progressWithUserData)
        return ctx->progressWithUserData(count, ctx->progressUserData);
    return otherwise;
}

/* ---- plain forms on the thread's default context ------------------------------------ */

BrowseIO *setImageIconSize(int size)
{
    /* The first plain call on a thread runs the whole context setup, so even a simple setter may
       create cache folders on disk. */
    return browseIO_setImageIconSize(kiconioDefaultBrowseIO(), size);
}

int getImageIconSize(void)
{
    return browseIO_getImageIconSize(kiconioDefaultBrowseIO());
}

BrowseIO *setImageBrowseDebug(int on)
{
    return browseIO_setImageBrowseDebug(kiconioDefaultBrowseIO(), on);
}

BrowseIO *setImageBrowseDebugOtherFiles(int on)
{
    return browseIO_setImageBrowseDebugOtherFiles(kiconioDefaultBrowseIO(), on);
}

BrowseIO *setImageBrowseIncludeSubDir(int on)
{
    return browseIO_setImageBrowseIncludeSubDir(kiconioDefaultBrowseIO(), on);
}

int *getIconCacheDays(void)
{
    return browseIO_getIconCacheDays(kiconioDefaultBrowseIO());
}

char *getImageBrowsePath(void)
{
    /* The buffer belongs to the calling thread's context, and the next successful setBrowsePath
       there overwrites it. */
    return browseIO_getImageBrowsePath(kiconioDefaultBrowseIO());
}

char *getImageBrowseFile(void)
{
    return browseIO_getImageBrowseFile(kiconioDefaultBrowseIO());
}

char *getImageIconPath(void)
{
    return browseIO_getImageIconPath(kiconioDefaultBrowseIO());
}

BrowseIO *setBrowsePath(const char *path)
{
    return browseIO_setBrowsePath(kiconioDefaultBrowseIO(), path);
}

BrowseIO *registerBrowseIconProgressWithUserData(BrowseProgressUserDataFunc fn, void *userData)
{
    return browseIO_registerBrowseIconProgress(kiconioDefaultBrowseIO(), fn, userData);
}

BrowseIO *registerBrowseIconProgress(BrowseProgressFunc fn)
{
    BrowseIO *ctx = kiconioDefaultBrowseIO();
    ctx->progress = fn;
    /* The old user data pointer may stay, because it is read only together with this callback. */
    ctx->progressWithUserData = NULL;
    return ctx;
}
