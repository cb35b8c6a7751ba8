/* Per-thread settings: the temporary folder and the external commands. */
#include <stdlib.h>
#include <string.h>

#include "kload_p.h"

enum { S_TMP_DIR, S_GZIP, S_UNZIP, S_EXPAND, S_VECTOR_PREVIEW, S_COUNT };

static _Thread_local char *settings[S_COUNT];
static _Thread_local int releaseRegistered;

static void releaseSettings(void *unused)
{
    (void)unused;
    for (int i = 0; i < S_COUNT; i++) {
        free(settings[i]);
        settings[i] = NULL;
    }
    releaseRegistered = 0;
}

static void setSetting(int which, const char *text)
{
    if (!releaseRegistered && text) {
        if (kl_at_thread_exit(releaseSettings, NULL) != 0)
            return; /* would leak: leave the setting absent */
        releaseRegistered = 1;
    }
    char *copy = text ? kl_strdup(text) : NULL;
    free(settings[which]);
    settings[which] = copy;
}

void llibSetTmpDir(const char *dir) { setSetting(S_TMP_DIR, dir); }
void llibSetGzipCommand(const char *command) { setSetting(S_GZIP, command); }
void llibSetUnzipCommand(const char *command) { setSetting(S_UNZIP, command); }
void llibSetMsExpandCommand(const char *command) { setSetting(S_EXPAND, command); }
void llibSetVectorPreviewCommand(const char *command) { setSetting(S_VECTOR_PREVIEW, command); }

const char *llibGetTmpDir(void) { return settings[S_TMP_DIR]; }
const char *llibGetGzipCommand(void) { return settings[S_GZIP]; }
const char *llibGetUnzipCommand(void) { return settings[S_UNZIP]; }
const char *llibGetMsExpandCommand(void) { return settings[S_EXPAND]; }
const char *llibGetVectorPreviewCommand(void) { return settings[S_VECTOR_PREVIEW]; }
