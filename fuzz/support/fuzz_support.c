/*
 * Prepares what a loader needs before it can run on fuzzed bytes: a file name suffix, the file on
 * disk and the external commands. The suffix is the first byte modulo the table's length, so the
 * index stays inside the table. Commands are set for the whole process, so a target sets them
 * before loading.
 */
#include "fuzz_support.h"

#include <stdio.h>
#include <stdlib.h>

const char *const fuzzLoaderSuffix[KLOAD_NUM_LOADERS + 1] = {
    ".img", ".gif", ".png", ".pcx", ".jpg", ".tif", ".webp", ".dat", ".img", "0.ep", ".s01",
    ".wv", ".pbm", ".jc4", ".jc3", ".jc5", ".jc4", ".jc4", ".p", ".wea", ".eat",
    ".db1", ".wif", ".j1p", ".bmp", ".pun", ".qte", ".pat", ".pat", ".bbi", ".dat",
    ".dop", ".cop", ".dat", ".pid", ".piw", ".mot", ".dy", ".arm", ".uwf", ".drp",
    ".fab", ".upt", ".zc5", ".qtz", ".dat", ".arm", ".apf", ".col", ".pat", ".des",
    ".cgs", ".nax", ".arm", ".pat", ".sti", ".d00", ".pat", ".mus", ".des", ".pdf",
    ".oom", ".wbf", ".wb", ".pal", ".dis", ".org", ".ep_", ".aco", ".acb", ".dp5",
    ".wjl", ".des", ".cpmld", ".ase", ".ejp", ".psd", ".xml",
};

const char *fuzzSuffixFor(unsigned char firstByte)
{
    return fuzzLoaderSuffix[firstByte % (KLOAD_NUM_LOADERS + 1)];
}

void fuzzSetLoaderCommands(void)
{
    llibSetGzipCommand("gzip");
    llibSetUnzipCommand("unzip");
    llibSetMsExpandCommand("msexpand");
    /* The converter's first argument is the page ("file[0]"), its last the
     * picture it writes. */
    setenv("FAKE_TOOL_COPY_FIRST", "1", 1);
    llibSetVectorPreviewCommand(FUZZ_STAND_IN);
}

int fuzzWriteFile(const char *path, const uint8_t *data, size_t size)
{
    FILE *f = fopen(path, "wb");
    if (!f)
        return 0;
    if (size)
        fwrite(data, 1, size, f);
    /* Closing flushes buffered bytes, so its result also reports a write that fails only then. */
    return fclose(f) == 0;
}
