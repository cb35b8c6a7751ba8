/* The recent-files file: two file lists and a folder list, newest first. */
#define _DEFAULT_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <unistd.h>

#include "browseio.h"
#include "kload_settings.h"
#include "kplatform.h"

/* A line holds a path of up to KICONIO_TEXT_MAX - 1 bytes and its line feed. */
#define LINE_MAX_BYTES (KICONIO_TEXT_MAX + 1)

static int clampMaximum(int maximum)
{
    return maximum > KICONIO_RECENT_MAX ? KICONIO_RECENT_MAX : maximum;
}

/* Reads one whole line without its line feed; 0 at end of file or for a
 * line longer than a path. A last line without line feed is whole. */
static int readLine(FILE *f, char *line)
{
    if (!fgets(line, LINE_MAX_BYTES, f))
        return 0;
    size_t n = strlen(line);
    if (n && line[n - 1] == '\n') {
        line[n - 1] = '\0';
        return 1;
    }
    return n < KICONIO_TEXT_MAX;
}

static void freeList(char **list, int maximum)
{
    if (!list)
        return;
    for (int i = 0; i < maximum; i++) {
        free(list[i]);
        list[i] = NULL;
    }
}

static int countListEntries(char **list, int maximum)
{
    int n = 0;
    while (n < maximum && list[n])
        n++;
    return n;
}

/* Reads count lines into list (may be null), keeping existing files only and
 * skipping those in exclude. */
static int readList(FILE *f, char *line, int count, char **list, int maximum, char **exclude, int excludeCount)
{
    int kept = 0;
    for (int i = 0; i < count; i++) {
        if (!readLine(f, line))
            return 0;
        if (!list || kept >= maximum || access(line, F_OK) != 0)
            continue;
        int dup = 0;
        for (int e = 0; exclude && e < excludeCount && !dup; e++)
            dup = exclude[e] && strcmp(exclude[e], line) == 0;
        if (dup)
            continue;
        char *copy = strdup(line);
        if (!copy)
            return 0;
        list[kept++] = copy;
    }
    return 1;
}

int getRecentFiles(char **secondList, char **firstList, char **folderList, const char *file, int maximum)
{
    if (maximum <= 0 || !file)
        return 0;
    char **lists[3] = {firstList, secondList, folderList};
    for (int l = 0; l < 3; l++)
        for (int i = 0; lists[l] && i < maximum; i++)
            lists[l][i] = NULL;
    FILE *f = fopen(file, "r");
    if (!f)
        return 0;
    char *line = malloc(LINE_MAX_BYTES);
    int n1 = -1, n2 = -1, n3 = -1;
    int ok = line && readLine(f, line) && sscanf(line, "%2d %2d %2d", &n1, &n2, &n3) == 3 && n1 >= 0 &&
             n1 <= KICONIO_RECENT_MAX && n2 >= 0 && n2 <= KICONIO_RECENT_MAX && n3 >= 0 && n3 <= KICONIO_RECENT_MAX;
    int firstSlots = n1 < maximum ? n1 : maximum;
    ok = ok && readList(f, line, n1, firstList, maximum, NULL, 0) &&
         readList(f, line, n2, secondList, maximum, firstList, firstSlots) &&
         readList(f, line, n3, folderList, maximum, NULL, 0);
    fclose(f);
    free(line);
    if (!ok) {
        /* nothing half-read stays with the caller */
        freeList(firstList, maximum);
        freeList(secondList, maximum);
        freeList(folderList, maximum);
    }
    return ok;
}

int insertTopList(const char *text, char **list, int count, int maximum)
{
    if (maximum <= 0 || !text || !list)
        return 0;
    if (count > maximum)
        count = maximum;
    if (count < 0)
        count = 0;
    for (int i = 0; i < count; i++) {
        if (list[i] && strcmp(list[i], text) == 0) {
            char *found = list[i];
            memmove(list + 1, list, sizeof(char *) * (size_t)i);
            list[0] = found;
            return count;
        }
    }
    char *copy = strdup(text);
    if (!copy)
        return count;
    if (count + 1 > maximum) {
        free(list[count - 1]);
        count--;
    }
    memmove(list + 1, list, sizeof(char *) * (size_t)count);
    list[0] = copy;
    return count + 1;
}

/* Updates of the list by several windows or processes are serialised by an
 * exclusive advisory lock on "<file>.lock" beside it. The list itself cannot
 * carry the lock: every update replaces it by a rename. flock locks belong
 * to the open file, so two threads of one process exclude each other too.
 * Returns the descriptor that holds the lock (closing it releases the
 * lock), or -1 when no lock file can be had: the update then goes ahead
 * alone, still written by atomic replacement. */
static int lockList(const char *file)
{
    size_t n = strlen(file);
    char *name = malloc(n + sizeof ".lock");
    if (!name)
        return -1;
    memcpy(name, file, n);
    memcpy(name + n, ".lock", sizeof ".lock");
    int fd = open(name, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    free(name);
    if (fd < 0)
        return -1;
    while (flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            close(fd);
            return -1;
        }
    }
    return fd;
}

static void unlockList(int fd)
{
    if (fd >= 0)
        close(fd);
}

/* Appends the text of one list; 0 when memory is short. */
static int appendList(char **text, size_t *len, char **list, int count)
{
    for (int i = 0; i < count; i++) {
        size_t n = strlen(list[i]);
        char *grown = realloc(*text, *len + n + 2);
        if (!grown)
            return 0;
        *text = grown;
        memcpy(*text + *len, list[i], n);
        (*text)[*len + n] = '\n';
        *len += n + 1;
        (*text)[*len] = '\0';
    }
    return 1;
}

int saveRecentFile(const char *path, int second, const char *file, int maximum)
{
    maximum = clampMaximum(maximum);
    if (maximum <= 0 || !path || !file || !path[0])
        return 0;
    /* a line break would split the entry; a longer path is no line */
    if (strchr(path, '\n') || strchr(path, '\r') || strlen(path) >= KICONIO_TEXT_MAX)
        return 0;
    char *lists[3][KICONIO_RECENT_MAX] = {{0}};
    char **first = lists[0], **secondList = lists[1], **folders = lists[2];
    char **chosen = second ? secondList : first;
    char *folder = strdup(dirName(path));
    int result = 0;
    if (!folder)
        return 0;
    int n[3] = {0, 0, 0};
    /* read, change and replace as one step against other writers */
    int lock = lockList(file);
    if (getRecentFiles(secondList, first, folders, file, maximum)) {
        for (int i = 0; i < 3; i++)
            n[i] = countListEntries(lists[i], maximum);
        int c = second ? 1 : 0;
        n[c] = insertTopList(path, chosen, n[c], maximum);
        n[2] = insertTopList(folder, folders, n[2], maximum);
    } else {
        n[second ? 1 : 0] = insertTopList(path, chosen, 0, maximum);
        n[2] = insertTopList(folder, folders, 0, maximum);
    }
    char *text = malloc(64);
    if (text) {
        size_t len = (size_t)snprintf(text, 64, "%d %d %d\n", n[0], n[1], n[2]);
        if (appendList(&text, &len, first, n[0]) && appendList(&text, &len, secondList, n[1]) &&
            appendList(&text, &len, folders, n[2]))
            result = kp_write_file_atomic(file, text, len, 0600) == 0;
        free(text);
    }
    unlockList(lock);
    free(folder);
    for (int i = 0; i < 3; i++)
        freeList(lists[i], maximum);
    return result;
}

int clearRecentFiles(const char *file)
{
    if (!file)
        return -1;
    int lock = lockList(file);
    int result = remove(file);
    unlockList(lock);
    return result;
}
