/* File, name, description and external-program helpers of the loaders. */
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kplatform.h"
#include "kload_p.h"

/* Turns a path or text into a heap copy that the caller frees, and heads a set of helpers for the
   work around decoding: building strings, measuring and reading files, finding neighbours by name
   and running external programs. Strings and buffers returned here pass to the caller, and NULL
   reports failure. The string builders feed the later helpers, which assemble directory names and
   candidate paths with them. */
char *kl_strdup(const char *s)
{
    if (!s)
        return NULL;
    size_t n = strlen(s) + 1;
    char *d = malloc(n);
    if (d)
        memcpy(d, s, n);
    return d;
}

char *kl_strprintf(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    char *s = NULL;
    /* The pointer is unspecified after vasprintf fails, so it is reset to give callers a plain
       NULL. */
    if (vasprintf(&s, fmt, ap) < 0)
        s = NULL;
    va_end(ap);
    return s;
}

void kl_set_description(char *description, const char *fmt, ...)
{
    if (!description)
        return;
    va_list ap;
    va_start(ap, fmt);
    /* The buffer must hold KLOAD_DESCRIPTION_MAX + 1 bytes; longer text is cut. An empty or failed
       result becomes one space, so the description is never an empty string. */
    int n = vsnprintf(description, KLOAD_DESCRIPTION_MAX + 1, fmt, ap);
    va_end(ap);
    if (n <= 0 || description[0] == '\0') {
        description[0] = ' ';
        description[1] = '\0';
    }
}

int kl_file_size(const char *path, int64_t *size)
{
    struct stat st;
    if (!path || stat(path, &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    if (size)
        *size = (int64_t)st.st_size;
    return 0;
}

/* Returns -1 for pipes and other non-regular files, whose length is unknown. In a 100-byte file at
   offset 30 the result is 70; a position past the end gives 0. */
int64_t kl_bytes_left(FILE *f)
{
    struct stat st;
    if (!f || fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    off_t pos = ftello(f);
    if (pos < 0)
        return -1;
    return st.st_size > pos ? (int64_t)(st.st_size - pos) : 0;
}

/* Returns 1 on success and 0 on a short read or failed seek. With stride 12 and fileRow 10, two
   bytes per row stay untouched in memory; with stride 8, two file bytes are skipped after each
   row. */
int kl_read_stored_rows(FILE *f, unsigned char *rows, int count, int stride, int64_t fileRow)
{
    if (stride == fileRow) {
        size_t n = (size_t)count * (size_t)stride;
        return fread(rows, 1, n, f) == n;
    }
    size_t copy = (size_t)(stride < fileRow ? stride : fileRow);
    for (int y = 0; y < count; y++) {
        if (fread(rows + (size_t)y * (size_t)stride, 1, copy, f) != copy)
            return 0;
        if ((int64_t)copy < fileRow && fseeko(f, fileRow - (int64_t)copy, SEEK_CUR) != 0)
            return 0;
    }
    return 1;
}

/* Passes status through, so an exit path can close and return in one expression. Clearing the
   caller's pointer makes a second call harmless. */
int kl_close_file(FILE **file, int status)
{
    if (*file)
        fclose(*file);
    *file = NULL;
    return status;
}

unsigned char *kl_read_file(const char *path, int64_t maxBytes, size_t *length)
{
    if (length)
        *length = 0;
    FILE *f = path ? fopen(path, "rb") : NULL;
    if (!f)
        return NULL;
    /* Nothing has been read yet, so the bytes left are the whole file; the limit is checked before
       anything is allocated. */
    int64_t size = kl_bytes_left(f);
    if (size < 0 || size > maxBytes || size >= KL_MAX_FILE_SIZE) {
        fclose(f);
        return NULL;
    }
    /* The extra byte holds a terminating zero, so text can be parsed as a string. It is not
       counted in length, and an empty file yields a valid buffer with length 0. */
    unsigned char *data = malloc((size_t)size + 1);
    if (data && fread(data, 1, (size_t)size, f) != (size_t)size) {
        free(data);
        data = NULL;
    }
    fclose(f);
    if (!data)
        return NULL;
    data[size] = 0;
    if (length)
        *length = (size_t)size;
    return data;
}

/* Looks in the folder of path for name, or for path's own file name when name is NULL. The caller
   frees the result. */
char *kl_find_nocase(const char *path, const char *name)
{
    if (!path)
        return NULL;
    const char *slash = strrchr(path, '/');
    /* Includes the slash, so "/a/b.pat" gives 3 and the prefix "/a/". Without a slash it is 0: "."
       is searched, but the result carries no folder. */
    size_t dirLen = slash ? (size_t)(slash - path) + 1 : 0;
    if (!name)
        name = path + dirLen;
    char *dir = dirLen ? kl_strprintf("%.*s", (int)dirLen, path) : kl_strdup(".");
    if (!dir)
        return NULL;
    char *found = NULL;
    char *exact = kl_strprintf("%.*s%s", (int)dirLen, path, name);
    struct stat st;
    /* The exact spelling wins over other spellings; otherwise the first regular file that readdir
       delivers is taken. */
    if (exact && stat(exact, &st) == 0 && S_ISREG(st.st_mode)) {
        found = exact;
        /* Ownership has moved to found, so the free below must not touch it. */
        exact = NULL;
    } else {
        DIR *d = opendir(dir);
        struct dirent *e;
        while (d && !found && (e = readdir(d)) != NULL) {
            if (strcasecmp(e->d_name, name) != 0)
                continue;
            char *p = kl_strprintf("%.*s%s", (int)dirLen, path, e->d_name);
            if (p && stat(p, &st) == 0 && S_ISREG(st.st_mode))
                found = p;
            else
                free(p);
        }
        if (d)
            closedir(d);
    }
    free(exact);
    free(dir);
    return found;
}

/* ext3 must be lower case and at least three characters long; only its first three are compared. */
int kl_has_suffix3(const char *path, const char *ext3)
{
    if (!path || !ext3)
        return 0;
    size_t n = strlen(path);
    if (n < 4 || path[n - 4] != '.')
        return 0;
    for (int i = 0; i < 3; i++)
        if (tolowerAZ((unsigned char)path[n - 3 + i]) != (unsigned char)ext3[i])
            return 0;
    return 1;
}

/* Lowers both sides and requires no dot; an empty suffix matches every path. */
int kl_ends_with_nocase(const char *path, const char *suffix)
{
    if (!path || !suffix)
        return 0;
    size_t n = strlen(path), m = strlen(suffix);
    if (m > n)
        return 0;
    for (size_t i = 0; i < m; i++)
        if (tolowerAZ((unsigned char)path[n - m + i]) != tolowerAZ((unsigned char)suffix[i]))
            return 0;
    return 1;
}

char *kl_make_work_dir(const char *prefix)
{
    if (!prefix)
        prefix = "kload";
    const char *base = llibGetTmpDir();
    if (!base || !*base)
        return kp_make_temp_dir(prefix);
    size_t n = strlen(base);
    const char *sep = base[n - 1] == '/' ? "" : "/";
    /* mkdtemp replaces the six X characters in place, so the template must be writable memory. A
       base of "/tmp" gives "/tmp/kloadXXXXXX" with the default prefix. */
    char *tmpl = kl_strprintf("%s%s%sXXXXXX", base, sep, prefix);
    if (!tmpl)
        return NULL;
    if (!mkdtemp(tmpl)) { /* mkdtemp gives mode 0700 */
        free(tmpl);
        return kp_make_temp_dir(prefix);
    }
    char *dir = kl_strprintf("%s/", tmpl);
    /* The caller would never learn the name, so the new directory is removed again. */
    if (!dir)
        kp_remove_tree(tmpl);
    free(tmpl);
    return dir;
}

/* Returns the program's exit status, including non-zero ones, or KL_RUN_FAILED when it could not
   be run to a usable status. */
int kl_run_command(const char *command, const char *const args[], const char *workDir, const char *outputFile)
{
    if (!command || !*command)
        return KL_RUN_FAILED;
    int words = 0;
    char **cmd = kp_split_command(command, &words);
    if (!cmd || words < 1) {
        free(cmd);
        return KL_RUN_FAILED;
    }
    int extra = 0;
    while (args && args[extra])
        extra++;
    /* The extra slot stays NULL from calloc and ends the list. The entries only borrow the
       strings, so cmd must outlive the run. */
    const char **argv = calloc((size_t)words + (size_t)extra + 1, sizeof *argv);
    if (!argv) {
        free(cmd);
        return KL_RUN_FAILED;
    }
    for (int i = 0; i < words; i++)
        argv[i] = cmd[i];
    for (int i = 0; i < extra; i++)
        argv[words + i] = args[i];
    /* the child runs in workDir, where a relative TMPDIR would mean another folder */
    char *tempDir = NULL;
    /* From "/home/u", a workDir of "out" becomes "/home/u/out"; an absolute path is used
       unchanged. */
    if (workDir && workDir[0] != '/') {
        char *cwd = getcwd(NULL, 0);
        tempDir = cwd ? kl_strprintf("%s/%s", cwd, workDir) : NULL;
        free(cwd);
        if (!tempDir) {
            free(argv);
            free(cmd);
            return KL_RUN_FAILED;
        }
    }
    kp_run_options opt;
    memset(&opt, 0, sizeof opt);
    opt.output_file = outputFile;
    opt.working_dir = workDir;
    opt.temp_dir = tempDir ? tempDir : workDir;
    opt.timeout_ms = KL_TOOL_TIMEOUT_MS;
    opt.discard_stderr = 1;
    opt.output_limit = KL_TOOL_OUTPUT_LIMIT;
    int status = -1;
    int r = kp_run(cmd[0], argv, &opt, &status);
    free(tempDir);
    free(argv);
    free(cmd);
    return (r == KP_RUN_OK && status >= 0) ? status : KL_RUN_FAILED;
}
