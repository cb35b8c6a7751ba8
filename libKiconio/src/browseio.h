/* Internal parts of the browsing context and the thread's default objects. */
#ifndef KICONIO_BROWSEIO_H
#define KICONIO_BROWSEIO_H

#include "kiconio.h"

/* The calling thread's default objects, each set up on first use (the
 * listing job on the context, the load job on the listing job). */
BrowseIO *kiconioDefaultBrowseIO(void);
BrowseIOLoadDirJob *kiconioDefaultLoadDirJob(void);
BrowseIOLoadJob *kiconioDefaultLoadJob(void);

/* Makes the icon cache folder and its 256 sub-folders; clears
 * cacheEnabled on any failure. */
void makeIconCacheFolder(BrowseIO *ctx);

/* Writes the cache file of a record whose image lies in folder; 1 when
 * written. */
int writeIconCacheFile(BrowseIOLoadDirJob *job, imageInfo *info, const char *folder);

#endif
