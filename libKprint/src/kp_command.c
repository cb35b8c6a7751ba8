/* Command lines of the print and converter commands, run without a shell. */
#include <stdlib.h>
#include <string.h>

#include "kp_internal.h"
#include "kplatform.h"

static int kp_is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

char **kp_split_words(const char *line, int *count)
{
    if (count)
        *count = 0;
    if (!line)
        line = "";
    size_t len = strlen(line);
    size_t maxWords = len / 2 + 2;
    /* pointer table, then the words themselves */
    char **words = malloc(maxWords * sizeof(char *) + 2 * len + 2);
    if (!words)
        return NULL;
    char *out = (char *)(words + maxWords);
    int n = 0;
    const char *p = line;
    for (;;) {
        while (kp_is_blank(*p))
            p++;
        if (!*p)
            break;
        words[n++] = out;
        while (*p && !kp_is_blank(*p)) {
            if (*p == '\'') {
                for (p++; *p && *p != '\''; p++)
                    *out++ = *p;
                if (*p)
                    p++;
            } else if (*p == '"') {
                for (p++; *p && *p != '"'; p++) {
                    if (*p == '\\' && (p[1] == '"' || p[1] == '\\'))
                        p++;
                    *out++ = *p;
                }
                if (*p)
                    p++;
            } else if (*p == '\\' && p[1]) {
                *out++ = p[1];
                p += 2;
            } else {
                *out++ = *p++;
            }
        }
        *out++ = 0;
    }
    words[n] = NULL;
    if (count)
        *count = n;
    return words;
}

void kp_free_words(char **words) { free(words); }

int kp_run_words(char **argv)
{
    size_t len = 1;
    for (int i = 0; argv[i]; i++)
        len += strlen(argv[i]) + 3;
    char *shown = malloc(len);
    if (shown) {
        char *o = shown;
        for (int i = 0; argv[i]; i++) {
            int quote = i > 0 && (strpbrk(argv[i], " \t\n") != NULL || !*argv[i]);
            o += sprintf(o, quote ? "%s\"%s\"" : "%s%s", i ? " " : "", argv[i]);
        }
        printf("will execute print command:\n%s\n", shown);
        fflush(stdout);
        free(shown);
    }
    int exitStatus = -1;
    int rc = kp_run(argv[0], (const char *const *)argv, NULL, &exitStatus);
    return (rc == KP_RUN_OK && exitStatus == 0) ? 0 : -1;
}
