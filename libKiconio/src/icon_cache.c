/* Icon cache file. */
#include "browseio.h"

int writeIconCacheFile(BrowseIOLoadDirJob *job, imageInfo *info, const char *folder)
{
    /* No cache files are written yet. */
    (void)job;
    (void)info;
    (void)folder;
    return 0;
}
