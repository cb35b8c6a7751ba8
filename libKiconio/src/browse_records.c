/* Image records and the lifecycle of the load and listing jobs. */
#include <stdlib.h>
#include <string.h>

#include "browseio.h"

/* Frees what image records own and sets up or tears down the listing and load jobs. Each job can
   sit in storage of the caller through init and cleanup, or on the heap through new and delete,
   which wrap that pair. A load job borrows its listing job and copies the context pointer from it,
   so deleting the load job frees neither. */
imageInfo *freeImageI(imageInfo *info)
{
    if (!info)
        return info;
    free(info->iconData);
    free(info->colorMap);
    free(info->name);
    info->iconData = NULL;
    info->colorMap = NULL;
    info->name = NULL;
    return info;
}

void swapImageIcon(imageInfo *a, imageInfo *b)
{
    if (!a || !b || a == b)
        return;
    /* The whole record moves, not just the icon, so ownership of the three buffers goes with it
       and nothing is copied or freed. */
    imageInfo t = *a;
    *a = *b;
    *b = t;
}

/* ---- listing job ------------------------------------------------------------ */

void directoryInfo_cleanup(directoryInfo *table)
{
    if (!table)
        return;
    if (table->entries) {
        for (int i = 0; i < table->count; i++)
            free(table->entries[i].name);
        free(table->entries);
    }
    /* With the pointer null and the counts zero, a second cleanup finds nothing to free. */
    table->entries = NULL;
    table->count = 0;
    table->capacity = 0;
    table->regularFileCount = 0;
}

void browseIOLoadDirJob_init(BrowseIOLoadDirJob *job, BrowseIO *ctx)
{
    if (!job)
        return;
    /* Overwrites without freeing, so a job already in use needs its cleanup first or its tables
       leak. */
    memset(job, 0, sizeof *job);
    job->browse = ctx;
}

BrowseIOLoadDirJob *browseIOLoadDirJob_new(BrowseIO *ctx)
{
    BrowseIOLoadDirJob *job = malloc(sizeof *job);
    if (job)
        browseIOLoadDirJob_init(job, ctx);
    return job;
}

void browseIOLoadDirJob_cleanup(BrowseIOLoadDirJob *job)
{
    if (!job)
        return;
    directoryInfo_cleanup(&job->dirs);
    directoryInfo_cleanup(&job->subDirs);
    kiconioForgetListing(job);
}

void browseIOLoadDirJob_delete(BrowseIOLoadDirJob *job)
{
    if (!job)
        return;
    browseIOLoadDirJob_cleanup(job);
    free(job);
}

/* ---- load job ------------------------------------------------------------------ */

void browseIOLoadJob_init(BrowseIOLoadJob *job, BrowseIOLoadDirJob *dirJob)
{
    if (!job)
        return;
    memset(job, 0, sizeof *job);
    job->dirJob = dirJob;
    /* Without a listing job the context stays null. */
    job->browse = dirJob ? dirJob->browse : NULL;
}

BrowseIOLoadJob *browseIOLoadJob_new(BrowseIOLoadDirJob *dirJob)
{
    BrowseIOLoadJob *job = malloc(sizeof *job);
    if (job)
        browseIOLoadJob_init(job, dirJob);
    return job;
}

void browseIOLoadJob_cleanup(BrowseIOLoadJob *job)
{
    if (!job)
        return;
    free(job->imageData);
    job->imageData = NULL;
    kiconioReleasePacker(job);
}

void browseIOLoadJob_delete(BrowseIOLoadJob *job)
{
    if (!job)
        return;
    browseIOLoadJob_cleanup(job);
    free(job);
}
