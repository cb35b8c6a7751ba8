/* Stands in for an external program in tests. FAKE_TOOL_LOG names a file
 * that receives the arguments, each ended by a NUL byte; FAKE_TOOL_COPY
 * names a file copied to the last argument; FAKE_TOOL_FILL writes that many
 * bytes to the last argument instead; FAKE_TOOL_COPY_FIRST copies the first
 * argument, less a trailing page number such as "[0]", to the last, as a
 * converter would; FAKE_TOOL_COPY_AFTER names an option (such as
 * "--output-file") whose following argument receives FAKE_TOOL_COPY instead
 * of the last; FAKE_TOOL_SCRATCH leaves a file in $TMPDIR, as some
 * converters do; FAKE_TOOL_STATUS is the exit status. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int copyTo(const char *from, const char *to)
{
    FILE *in = fopen(from, "rb");
    FILE *out = in ? fopen(to, "wb") : NULL;
    int ok = in && out;
    char buf[8192];
    size_t n;
    while (ok && (n = fread(buf, 1, sizeof buf, in)) > 0)
        ok = fwrite(buf, 1, n, out) == n;
    if (in)
        fclose(in);
    if (out && fclose(out) != 0)
        ok = 0;
    return ok;
}

static int fill(const char *to, long long n)
{
    FILE *out = fopen(to, "wb");
    if (!out)
        return 0;
    int ok = 1;
    for (long long i = 0; ok && i < n; i++)
        ok = fputc('x', out) != EOF;
    return fclose(out) == 0 && ok;
}

/* The first argument without a trailing "[digits]". */
static char *firstFile(const char *arg)
{
    size_t n = strlen(arg);
    char *name = malloc(n + 1);
    if (!name)
        return NULL;
    memcpy(name, arg, n + 1);
    if (n > 2 && name[n - 1] == ']') {
        size_t i = n - 1;
        while (i > 0 && name[i - 1] >= '0' && name[i - 1] <= '9')
            i--;
        if (i > 0 && i < n - 1 && name[i - 1] == '[')
            name[i - 1] = '\0';
    }
    return name;
}

int main(int argc, char **argv)
{
    const char *log = getenv("FAKE_TOOL_LOG");
    if (log) {
        FILE *f = fopen(log, "wb");
        if (!f)
            return 120;
        for (int i = 0; i < argc; i++)
            fwrite(argv[i], 1, strlen(argv[i]) + 1, f);
        fclose(f);
    }
    const char *copy = getenv("FAKE_TOOL_COPY");
    const char *fillBytes = getenv("FAKE_TOOL_FILL");
    if (argc > 2 && getenv("FAKE_TOOL_COPY_FIRST")) {
        char *first = firstFile(argv[1]);
        int ok = first && copyTo(first, argv[argc - 1]);
        free(first);
        if (!ok)
            return 123;
    }
    const char *copyAfter = getenv("FAKE_TOOL_COPY_AFTER");
    const char *copyTarget = argc > 1 ? argv[argc - 1] : NULL;
    if (copyAfter) {
        copyTarget = NULL;
        for (int i = 1; i + 1 < argc; i++)
            if (strcmp(argv[i], copyAfter) == 0)
                copyTarget = argv[i + 1];
    }
    if (copy && copyTarget && !copyTo(copy, copyTarget))
        return 121;
    if (argc > 1 && fillBytes && !fill(argv[argc - 1], atoll(fillBytes)))
        return 122;
    if (getenv("FAKE_TOOL_SCRATCH")) {
        const char *tmp = getenv("TMPDIR");
        if (!tmp || !*tmp)
            return 124;
        size_t n = strlen(tmp) + sizeof "/fake-tool-scratch";
        char *name = malloc(n);
        FILE *f = name ? (snprintf(name, n, "%s/fake-tool-scratch", tmp), fopen(name, "wb")) : NULL;
        free(name);
        if (!f || fclose(f) != 0)
            return 124;
    }
    const char *status = getenv("FAKE_TOOL_STATUS");
    return status ? atoi(status) : 0;
}
