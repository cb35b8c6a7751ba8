/* Unpacking zip archives for the JD&N and QTZ loaders. */
#include <dirent.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "archive_p.h"

/* Unpacks a zip archive with the configured external unzip command and looks up single files in
   the resulting folder. Before the command runs, the archive's own directory is walked: the end
   record is found in the last bytes of the file, it gives the place of the central directory, and
   each entry there is tested. One refused entry or one failed read stops the unpacking before
   anything is written. */
#define ZIP_EOCD_SIZE 22
#define ZIP_CENTRAL_SIZE 46
#define ZIP_MAX_COMMENT 65535

static int readAt(FILE *f, int64_t offset, unsigned char *buffer, size_t n)
{
    return fseeko(f, (off_t)offset, SEEK_SET) == 0 && fread(buffer, 1, n, f) == n;
}

/* A member name that unpacks inside the target folder. */
static int nameSafe(const unsigned char *name, size_t n)
{
    /* An empty name is refused along with absolute ones. */
    if (n == 0 || name[0] == '/' || name[0] == '\\')
        return 0;
    size_t start = 0;
    /* The loop runs one step past the last character so that a final part without a separator is
       tested too. In "a/../b" the part from 2 to 4 is refused, while "a..b" passes because only a
       whole part of two dots counts. */
    for (size_t i = 0; i <= n; i++) {
        if (i < n && name[i] == 0)
            return 0;
        if (i == n || name[i] == '/' || name[i] == '\\') {
            if (i - start == 2 && name[start] == '.' && name[start + 1] == '.')
                return 0;
            start = i + 1;
        }
    }
    return 1;
}

int kl_zip_names_safe(const char *archive)
{
    FILE *f = fopen(archive, "rb");
    if (!f)
        return 0;
    int ok = 0;
    unsigned char *tail = NULL, *central = NULL;
    struct stat st;
    if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < ZIP_EOCD_SIZE)
        goto done;
    int64_t size = (int64_t)st.st_size;
    /* The end record is 22 bytes plus a comment of at most 65535, so the last 65557 bytes are
       enough to find it. */
    int64_t tailSize = size < ZIP_EOCD_SIZE + ZIP_MAX_COMMENT ? size : ZIP_EOCD_SIZE + ZIP_MAX_COMMENT;
    tail = malloc((size_t)tailSize);
    if (!tail || !readAt(f, size - tailSize, tail, (size_t)tailSize))
        goto done;
    /* The end record: the last signature whose comment reaches the file's end. */
    int64_t at = -1;
    for (int64_t i = tailSize - ZIP_EOCD_SIZE; i >= 0; i--)
        if (kl_get32le(tail + i) == 0x06054b50 && i + ZIP_EOCD_SIZE + kl_get16le(tail + i + 20) == tailSize) {
            at = i;
            break;
        }
    if (at < 0)
        goto done;
    const unsigned char *e = tail + at;
    uint32_t disk = kl_get16le(e + 4), cdDisk = kl_get16le(e + 6);
    uint32_t onDisk = kl_get16le(e + 8), entries = kl_get16le(e + 10);
    uint32_t cdSize = kl_get32le(e + 12), cdOffset = kl_get32le(e + 16);
    /* Turns the index within the tail back into a file offset; the central directory has to end at
       or before it. */
    int64_t eocdPos = size - tailSize + at;
    /* One-disk archives only, without the 64-bit extension. */
    if (disk != 0 || cdDisk != 0 || onDisk != entries || entries == 0xFFFF || cdOffset == 0xFFFFFFFFu ||
        cdSize == 0xFFFFFFFFu || (int64_t)cdOffset + (int64_t)cdSize > eocdPos)
        goto done;
    /* The extra byte keeps the request above zero for an empty directory, where malloc(0) could
       return NULL and look like a failure. */
    central = malloc((size_t)cdSize + 1);
    if (!central || (cdSize && !readAt(f, cdOffset, central, cdSize)))
        goto done;
    size_t pos = 0;
    for (uint32_t k = 0; k < entries; k++) {
        /* pos never passes cdSize, so the unsigned subtraction can't wrap around. */
        if ((size_t)cdSize - pos < ZIP_CENTRAL_SIZE || kl_get32le(central + pos) != 0x02014b50)
            goto done;
        const unsigned char *c = central + pos;
        size_t nameLen = kl_get16le(c + 28), extraLen = kl_get16le(c + 30), commentLen = kl_get16le(c + 32);
        size_t whole = ZIP_CENTRAL_SIZE + nameLen + extraLen + commentLen;
        /* The whole entry must lie within the directory before its name bytes are looked at. */
        if ((size_t)cdSize - pos < whole || !nameSafe(c + ZIP_CENTRAL_SIZE, nameLen))
            goto done;
        unsigned host = c[5];
        uint32_t mode = kl_get32le(c + 38) >> 16;
        if (host == 3 && (mode & 0170000) == 0120000) /* a symbolic link made on Unix */
            goto done;
        pos += whole;
    }
    ok = 1;
/* Shared exit: ok is still 0 on each jump to here, and free accepts the pointers that were never
   allocated. */
done:
    free(tail);
    free(central);
    fclose(f);
    return ok;
}

char *kl_absolute_path(const char *path)
{
    if (!path)
        return NULL;
    if (path[0] == '/')
        return kl_strdup(path);
    char *cwd = getcwd(NULL, 0);
    if (!cwd)
        return NULL;
    char *full = kl_strprintf("%s/%s", cwd, path);
    free(cwd);
    return full;
}

int kl_unzip_into(const char *archive, const char *dir)
{
    const char *unzip = llibGetUnzipCommand();
    if (!unzip || !*unzip || !dir || !kl_zip_names_safe(archive))
        return KL_RUN_FAILED;
    /* Absolute paths name the same places whatever folder the command is run in. */
    char *source = kl_absolute_path(archive);
    char *target = kl_absolute_path(dir);
    int result = KL_RUN_FAILED;
    if (source && target) {
        const char *args[] = {source, "-d", target, NULL};
        result = kl_run_command(unzip, args, target, "/dev/null"); /* its listing is no message of ours */
    }
    free(source);
    free(target);
    return result;
}

char *kl_find_member(const char *dir, const char *name)
{
    /* A name with a separator is refused, so the search stays in dir itself and doesn't descend. */
    if (!dir || !name || !*name || strchr(name, '/'))
        return NULL;
    struct stat st;
    char *exact = kl_strprintf("%s%s", dir, name);
    if (exact && lstat(exact, &st) == 0 && S_ISREG(st.st_mode))
        return exact;
    free(exact);
    char *found = NULL;
    DIR *d = opendir(dir);
    struct dirent *e;
    /* Stops at the first regular file that matches. When several names differ only in case and
       none is exact, the order of readdir decides. */
    while (d && !found && (e = readdir(d)) != NULL) {
        if (strcasecmp(e->d_name, name) != 0)
            continue;
        char *p = kl_strprintf("%s%s", dir, e->d_name);
        if (p && lstat(p, &st) == 0 && S_ISREG(st.st_mode))
            found = p;
        else
            free(p);
    }
    if (d)
        closedir(d);
    return found;
}
