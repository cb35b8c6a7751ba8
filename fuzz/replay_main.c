/* Runs a fuzz target once over every file of the folders or files named on
 * the command line, so the corpus and every saved crasher run as tests. */
#include <dirent.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

static int run_file(const char *path)
{
    FILE *f = fopen(path, "rb");
    if (!f)
        return -1;
    fseek(f, 0, SEEK_END);
    long n = ftell(f);
    fseek(f, 0, SEEK_SET);
    uint8_t *buf = malloc(n > 0 ? (size_t)n : 1);
    size_t got = (n > 0 && buf) ? fread(buf, 1, (size_t)n, f) : 0;
    fclose(f);
    LLVMFuzzerTestOneInput(buf, got);
    free(buf);
    return 0;
}

/* Fails when a named file or folder is missing or unreadable, when a named
 * folder holds no input, or when nothing was replayed at all: a replay that
 * found nothing to run has tested nothing. */
int main(int argc, char **argv)
{
    int count = 0, bad = 0;
    for (int i = 1; i < argc; i++) {
        struct stat st;
        if (stat(argv[i], &st) != 0) {
            fprintf(stderr, "missing corpus: %s\n", argv[i]);
            bad++;
            continue;
        }
        if (!S_ISDIR(st.st_mode)) {
            if (run_file(argv[i]) == 0)
                count++;
            else {
                fprintf(stderr, "unreadable input: %s\n", argv[i]);
                bad++;
            }
            continue;
        }
        DIR *d = opendir(argv[i]);
        if (!d) {
            fprintf(stderr, "unreadable corpus: %s\n", argv[i]);
            bad++;
            continue;
        }
        int here = 0;
        struct dirent *e;
        while ((e = readdir(d)) != NULL) {
            if (e->d_name[0] == '.')
                continue;
            size_t n = strlen(argv[i]) + strlen(e->d_name) + 2;
            char *p = malloc(n);
            if (!p) {
                bad++;
                break;
            }
            snprintf(p, n, "%s/%s", argv[i], e->d_name);
            if (stat(p, &st) == 0 && S_ISREG(st.st_mode)) {
                if (run_file(p) == 0)
                    here++;
                else {
                    fprintf(stderr, "unreadable input: %s\n", p);
                    bad++;
                }
            }
            free(p);
        }
        closedir(d);
        if (here == 0) {
            fprintf(stderr, "empty corpus: %s\n", argv[i]);
            bad++;
        }
        count += here;
    }
    printf("replayed %d inputs\n", count);
    if (count == 0)
        fprintf(stderr, "no input replayed\n");
    return (bad || count == 0) ? 1 : 0;
}
