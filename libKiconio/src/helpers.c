/* Path, folder and image-row helpers. */
#define _DEFAULT_SOURCE
#include <ctype.h>
#include <dirent.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "browseio.h"

/* Compares names, counts and deletes the files of a folder, mirrors image rows, repeats table
   patterns and spells cache file names. The routines share no state and can be called in any
   order. Those that walk a folder build full names through joinPath into a buffer of PATH_LIMIT +
   1 bytes, and an entry whose name would not fit is passed over. The mirroring routines work in
   place and leave the pixels as they were when memory is short. */
#define PATH_LIMIT 259

/* Compares runs of digits by value, so "img9" sorts before "img10". Leading zeros do not count:
   "a01" and "a1" give 0, so 0 does not prove that the texts are the same. */
int strcmpbynum(const char *a, const char *b)
{
    for (;;) {
        if (!*b)
            return *a ? 1 : 0;
        if (!*a)
            return -1;
        if (isdigit((unsigned char)*a) && isdigit((unsigned char)*b)) {
            char *endA, *endB;
            unsigned long na = strtoul(a, &endA, 10);
            unsigned long nb = strtoul(b, &endB, 10);
            if (na > nb)
                return 1;
            if (na < nb)
                return -1;
            a = endA;
            b = endB;
            continue;
        }
        /* Bytes compare as signed, so those from 128 up, as in UTF-8 letters, sort before ASCII. */
        if (*a != *b)
            return (int)(signed char)*a - (int)(signed char)*b;
        a++;
        b++;
    }
}

void reverseImageX(unsigned char *pixels, int type, int width, int height, int bytesPerLine)
{
    if (!pixels || width <= 0 || height <= 0 || bytesPerLine <= 0)
        return;
    if ((type == 0 || type == 1 || type == 2 || type == 7) &&
        !kiconioStrideHolds(bytesPerLine, kiconioRowBytes(type, width)))
        return;
    if (type == 0) {
        unsigned char *work = malloc((size_t)bytesPerLine);
        if (!work)
            return;
        for (int y = 0; y < height; y++) {
            unsigned char *row = pixels + (int64_t)y * bytesPerLine;
            memcpy(work, row, (size_t)bytesPerLine);
            /* Cleared because the loop below only sets bits. Pixel j is bit j & 7 counted from the
               low end: at width 10, pixel 0 moves to k = 9, which is byte 1, bit 1. */
            memset(row, 0, (size_t)bytesPerLine);
            for (int j = 0; j < width; j++) {
                if (work[j >> 3] & (1u << (j & 7))) {
                    int k = width - 1 - j;
                    row[k >> 3] |= (unsigned char)(1u << (k & 7));
                }
            }
        }
        free(work);
        return;
    }
    /* One loop per pixel size, each with the size fixed, so that it swaps
       whole pixels at a time. */
    for (int y = 0; y < height; y++) {
        unsigned char *row = pixels + (int64_t)y * bytesPerLine;
        if (type == 1) {
            unsigned char *l = row, *r = row + width - 1;
            for (; l < r; l++, r--) {
                unsigned char t = *l;
                *l = *r;
                *r = t;
            }
        } else if (type == 2) {
            unsigned char *l = row, *r = row + (int64_t)(width - 1) * 3;
            for (; l < r; l += 3, r -= 3) {
                unsigned char t0 = l[0], t1 = l[1], t2 = l[2];
                l[0] = r[0];
                l[1] = r[1];
                l[2] = r[2];
                r[0] = t0;
                r[1] = t1;
                r[2] = t2;
            }
        } else if (type == 7) {
            unsigned char *l = row, *r = row + (int64_t)(width - 1) * 4;
            for (; l < r; l += 4, r -= 4) {
                uint32_t a, b;
                memcpy(&a, l, 4);
                memcpy(&b, r, 4);
                memcpy(l, &b, 4);
                memcpy(r, &a, 4);
            }
        } else {
            return;
        }
    }
}

void reverseImageY(unsigned char *pixels, int height, int bytesPerLine)
{
    if (!pixels || height <= 1 || bytesPerLine <= 0)
        return;
    unsigned char *work = malloc((size_t)bytesPerLine);
    if (!work)
        return;
    /* At height 5, rows 0 and 4 and then 1 and 3 change places; row 2 stays. */
    for (int i = 0; i < height / 2; i++) {
        unsigned char *a = pixels + (int64_t)i * bytesPerLine;
        unsigned char *b = pixels + (int64_t)(height - 1 - i) * bytesPerLine;
        memcpy(work, a, (size_t)bytesPerLine);
        memcpy(a, b, (size_t)bytesPerLine);
        memcpy(b, work, (size_t)bytesPerLine);
    }
    free(work);
}

/* folder '/' name into out; 0 when it would pass the path limit. */
static int joinPath(char *out, const char *folder, const char *name)
{
    size_t lf = strlen(folder);
    /* An empty folder gets the slash too, so its entries are named from the root, in step with
       countDirFiles opening "/" for it. */
    int slash = lf == 0 || folder[lf - 1] != '/';
    size_t total = lf + (size_t)slash + strlen(name);
    if (total > PATH_LIMIT)
        return 0;
    snprintf(out, PATH_LIMIT + 1, "%s%s%s", folder, slash ? "/" : "", name);
    return 1;
}

/* The counts go out through the pointers, either of which may be null. The return value is 0 in
   every case; a folder that cannot be opened shows as two zero counts. */
int countDirFiles(const char *folder, int *subFolders, int *files)
{
    int dirs = 0, regular = 0;
    if (subFolders)
        *subFolders = 0;
    if (files)
        *files = 0;
    const char *open = folder && *folder ? folder : "/";
    DIR *dir = opendir(open);
    if (!dir)
        return 0;
    struct dirent *e;
    char path[PATH_LIMIT + 1];
    while ((e = readdir(dir)) != NULL) {
        if (e->d_name[0] == '.')
            continue;
        if (!joinPath(path, folder ? folder : "", e->d_name))
            continue;
        struct stat st;
        /* stat follows links, so a link to a folder counts as a folder and a dangling link is
           skipped. */
        if (stat(path, &st) != 0)
            continue;
        if (access(path, R_OK) != 0)
            continue;
        if (S_ISDIR(st.st_mode))
            dirs++;
        else if (S_ISREG(st.st_mode))
            regular++;
    }
    closedir(dir);
    if (subFolders)
        *subFolders = dirs;
    if (files)
        *files = regular;
    return 0;
}

/* Answers 0 when the folder holds .nomedia, else 1, also for a null folder or too long a path. */
int mediaDir(const char *folder)
{
    char path[PATH_LIMIT + 1];
    if (!folder || !joinPath(path, folder, ".nomedia"))
        return 1;
    return access(path, F_OK) == 0 ? 0 : 1;
}

int deleteAllFilesInDir(const char *folder)
{
    if (!folder || !*folder)
        return 0;
    DIR *dir = opendir(folder);
    if (!dir)
        return 0;
    struct dirent *e;
    char path[PATH_LIMIT + 1];
    while ((e = readdir(dir)) != NULL) {
        if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, ".."))
            continue;
        if (!joinPath(path, folder, e->d_name))
            continue;
        struct stat st;
        /* lstat looks at the link itself, so symbolic links stay in place, as sub-folders do. */
        if (lstat(path, &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        if (access(path, W_OK) == 0)
            unlink(path);
    }
    closedir(dir);
    return 0;
}

int stringHasAsteriskOrQuestionMark(const char *text)
{
    if (!text)
        return 0;
    return strpbrk(text, "*?") != NULL;
}

void extendTableAvoidModulo(void *table, int n, int total, int size)
{
    unsigned char *t8 = table;
    if (!table || n <= 0 || size <= 0 || total <= n)
        return;
    if (size == 1 && n == 1) {
        memset(t8 + 1, t8[0], (size_t)total - 1);
        return;
    }
    int64_t p = (int64_t)n * size;
    int64_t t = (int64_t)total * size;
    int64_t block = 500;
    if (t > 500) {
        block = t / 4;
        if (block < 10)
            block = 10;
    }
    if (p < block && block < t) {
        /* Grows the pattern to whole periods just past block, so that few large copies do the
           rest. With n = 3, size = 4 and total = 1000, p = 12, t = 4000, block = 1000 and k = 84,
           so p becomes 1008; three blocks cover 3024 bytes and the last 976 come from the start,
           still in phase. */
        int64_t k = block / p + 1;
        for (int64_t i = 1; i < k; i++)
            memcpy(t8 + i * p, t8, (size_t)p);
        p *= k;
    }
    int64_t copies = t / p;
    for (int64_t i = 1; i < copies; i++)
        memcpy(t8 + i * p, t8, (size_t)p);
    memmove(t8 + copies * p, t8, (size_t)(t % p));
}

/* out needs 34 bytes, the terminator included. Writing and reading the icon cache both take file
   names from here, so another layout would leave existing files unfound. */
char *insertHexDir(const char *digest, char *out)
{
    if (!digest || !out || strlen(digest) < 32)
        return NULL;
    out[0] = digest[0];
    out[1] = digest[1];
    out[2] = '/';
    out[3] = digest[3];
    memcpy(out + 4, digest + 3, 29);
    out[33] = 0;
    return out;
}
