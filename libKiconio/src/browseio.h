/* Browsing context record and the calling thread's default one. */
#ifndef KICONIO_BROWSEIO_H
#define KICONIO_BROWSEIO_H

#define KICONIO_TEXT_MAX 260

typedef int (*BrowseProgressFunc)(int count);
typedef int (*BrowseProgressUserDataFunc)(int count, void *userData);

typedef struct BrowseIO {
    unsigned char debug;
    unsigned char debugOtherFiles;
    int loaderCount;
    int iconSize;
    unsigned char cacheEnabled;
    int iconCacheDays;
    char iconCachePath[KICONIO_TEXT_MAX];
    char browsePath[KICONIO_TEXT_MAX];
    char browseFile[KICONIO_TEXT_MAX];
    unsigned char includeSubDirs;
    BrowseProgressFunc progress;
    BrowseProgressUserDataFunc progressWithUserData;
    void *progressUserData;
} BrowseIO;

/* The calling thread's default context, zero-filled on first use. */
BrowseIO *kiconioDefaultBrowseIO(void);

#endif
