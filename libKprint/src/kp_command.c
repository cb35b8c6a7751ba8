/* Command lines of the print and converter commands, run without a shell. */
#include <stdlib.h>
#include <string.h>

#include "kp_internal.h"
#include "kplatform.h"

/* Splits command lines into argument vectors and runs them without a shell, under the thread's
   watch. The printed line is only for the reader: argv itself is executed, so its quoting has no
   effect on the command. */
char **kp_split_words(const char *line, int *count)
{
    return kp_split_command(line, count);
}

void kp_free_words(char **words) { free(words); }

int kp_run_words(char **argv)
{
    /* Each word may need a blank and two quotes: "lpr" and "my file" reserve 1 + 6 + 10 = 17
       bytes. */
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
    kp_run_options options;
    memset(&options, 0, sizeof options);
    options.watch = kp_settings.watch;
    options.watch_ctx = kp_settings.watchCtx;
    int rc = kp_run(argv[0], (const char *const *)argv, &options, &exitStatus);
    return (rc == KP_RUN_OK && exitStatus == 0) ? 0 : -1;
}
