/* Bonas jacquard designs: .EP files (a 34-byte header, then one row of hook
 * bits per pick, least significant bit first), alone or as the first of a
 * numbered set, and .EP_ files, SZDD-compressed .EP files unpacked by the
 * expand program in a private working folder. */
#include <stdlib.h>
#include <string.h>

#include "frame_p.h"
#include "kplatform.h"
#include "kl_context.h"
#include "kl_header.h"
#include "raster_p.h"

#define BONAS_HEADER 34
#define BONAS_MAX_PART 99
#define BONAS_PADDING_HOOKS 895

static const char *const cadSystems[16] = {
    "CAPS3", "Viable", "EAT", "Sophis", "JMF", "Grosse", "Faure", "Apso",
    "CDI", "Datec", "AVA", "PCedit", "IAM", "Paycom", "Pointcarre", "Selvik",
};

static const unsigned char szddMagic[9] = {'S', 'Z', 'D', 'D', 0x88, 0xF0, 0x27, 0x33, 'A'};

typedef struct {
    unsigned char noLinePadding; /* zero, the default, pads long rows */
    FILE *file;
    char *partBase; /* the first file's name without "EP" */
    int picksPerPart, partCount, picksDelivered;
    int rowBytes;
    char *workDir; /* folder of an expanded .EP_ copy */
} BonasState;

static void removeWorkDir(BonasState *b)
{
    if (b->workDir) kp_remove_tree(b->workDir);
    free(b->workDir);
    b->workDir = NULL;
}

static void bonasRelease(void *state)
{
    BonasState *b = state;
    kl_close_file(&b->file, 0);
    free(b->partBase);
    b->partBase = NULL;
    removeWorkDir(b);
}

KL_STATE_GETTER(BonasState, bonasState, KL_SLOT_BONAS, bonasRelease)

void llibSetBonasLinePadding(int on)
{
    BonasState *b = bonasState();
    if (b) b->noLinePadding = !(unsigned char)on;
}

static int isDigit(char c)
{
    return c >= '0' && c <= '9';
}

static FILE *openPartFile(const BonasState *b, int part);

/* Bytes of rows the design's files hold: the first one's behind its header
 * and, for a set, those of each part file there is. */
static int64_t rowBytesHeld(const BonasState *b, int parts)
{
    int64_t held = kl_bytes_left(b->file);
    for (int part = 1; part < parts && part <= BONAS_MAX_PART && held >= 0; part++) {
        FILE *f = openPartFile(b, part);
        if (!f) continue;
        int64_t size = fileSize64(f);
        fclose(f);
        if (size > BONAS_HEADER) held += size - BONAS_HEADER;
    }
    return held;
}

/* Reads the header of readPath; part names are made from namePath. */
static int bonasProbe(BonasState *b, const char *readPath, const char *namePath, KlHeader *rec)
{
    size_t n = strlen(readPath);
    const unsigned char *h = loadImgCheckHeader(readPath);
    if (!h || h[2] != 0 || n < 2 || tolowerAZ(readPath[n - 2]) != 'e' || tolowerAZ(readPath[n - 1]) != 'p')
        return KLOAD_NOT_FORMAT;
    b->file = fopen(readPath, "rb");
    if (!b->file) return KLOAD_CANNOT_OPEN;
    unsigned char head[BONAS_HEADER];
    if (fread(head, 1, BONAS_HEADER, b->file) != BONAS_HEADER) return kl_fail(KL_SLOT_BONAS, KLOAD_NOT_FORMAT);
    int weft = head[15] ? head[15] : 4;
    int hooks = (int)kl_get16le(head + 32);
    int bits = 8 * weft + hooks, padding = 0;
    if (!b->noLinePadding && hooks > BONAS_PADDING_HOOKS && bits % 32 != 0) padding = (32 - bits % 32) / 8;
    int perPart = (int)kl_get16le(head + 3);
    int total = (int)kl_get16le(head + 16);
    if (total == 0) total = perPart;
    if (perPart < 1) return kl_fail(KL_SLOT_BONAS, KLOAD_NOT_FORMAT);
    int parts = (total + perPart - 1) / perPart;
    if (parts > 1) {
        /* A later part of a set, such as DESIGN.001.ep, does not start one. */
        const char *e = readPath + n - 7;
        if (n > 8 && e[0] == '.' && isDigit(e[1]) && isDigit(e[2]) && isDigit(e[3]) && e[4] == '.')
            return kl_fail(KL_SLOT_BONAS, KLOAD_NOT_FORMAT);
        size_t m = strlen(namePath);
        b->partBase = kl_strprintf("%.*s", (int)(m - (m >= 2 ? 2 : m)), namePath);
        if (!b->partBase) return kl_fail(KL_SLOT_BONAS, KLOAD_NO_MEMORY);
    }
    int w = bits, ht = total;
    if (w <= 0 || ht <= 0) return kl_fail(KL_SLOT_BONAS, KLOAD_NOT_FORMAT);
    b->rowBytes = (w + 7) / 8 + padding;
    /* A set has at most 100 files; rows missing from files cut short stay
     * clear, but files that never held them are no design. */
    if (parts > BONAS_MAX_PART + 1 ||
        !kl_claim_fits(rowBytesHeld(b, parts), (int64_t)b->rowBytes * ht, KL_CUT_SHORT_SHARE))
        return kl_fail(KL_SLOT_BONAS, KLOAD_BAD_DATA);
    if (!kl_within_limits(w, ht, (int64_t)b->rowBytes * ht)) return kl_fail(KL_SLOT_BONAS, KLOAD_NO_MEMORY);
    b->picksPerPart = perPart;
    b->partCount = parts;
    b->picksDelivered = 0;
    char name[9];
    memcpy(name, head + 6, 8);
    name[8] = 0;
    kl_header_picture(rec, KLOAD_TYPE_BILEVEL, w, ht, 1);
    rec->cmap[0] = 0;
    kl_set_description(rec->description, "\nDesign name: %s\nCAD: %s\nweft bytes %d", name,
                       head[31] < 16 ? cadSystems[head[31]] : "", weft);
    return KLOAD_OK;
}

static int fillBonas(const char *path, KlHeader *rec, int mode)
{
    (void)mode;
    BonasState *b = bonasState();
    if (!b) return KLOAD_NO_MEMORY;
    bonasRelease(b);
    if (!path) return KLOAD_NOT_FORMAT;
    return bonasProbe(b, path, path, rec);
}

KL_TRY_LOAD(readHeaderBonas, fillBonas)

/* Part number part (1 for the second file): "<base>0NN", then
 * "<base>0NN.ep", each exactly or in any case; NULL when there is none. */
static FILE *openPartFile(const BonasState *b, int part)
{
    FILE *f = NULL;
    if (!b->partBase || part < 1 || part > BONAS_MAX_PART) return NULL;
    for (int ep = 0; ep < 2 && !f; ep++) {
        char *name = kl_strprintf("%s0%02d%s", b->partBase, part, ep ? ".ep" : "");
        if (!name) return NULL;
        f = kl_open_any_case(name);
        free(name);
    }
    return f;
}

static int openPart(BonasState *b, int part)
{
    if (b->file) fclose(b->file);
    b->file = openPartFile(b, part);
    if (!b->file || fseeko(b->file, BONAS_HEADER, SEEK_SET) != 0) return KLOAD_CANNOT_OPEN;
    return KLOAD_OK;
}

static int readRowsBonas(unsigned char *rows, int count, int stride)
{
    memset(rows, 0, (size_t)count * (size_t)stride);
    BonasState *b = bonasState();
    if (!b || (!b->file && b->partCount <= 1)) return KLOAD_BAD_DATA;
    unsigned char reverse[256];
    for (int i = 0; i < 256; i++) {
        unsigned r = 0;
        for (int b = 0; b < 8; b++)
            if (i & (1 << b)) r |= 0x80u >> b;
        reverse[i] = (unsigned char)r;
    }
    unsigned char *line = malloc((size_t)b->rowBytes);
    if (!line) return KLOAD_NO_MEMORY;
    size_t copy = (size_t)(stride < b->rowBytes ? stride : b->rowBytes);
    for (int y = 0; y < count; y++) {
        if (b->partCount > 1 && b->picksDelivered > 0 && b->picksDelivered % b->picksPerPart == 0) {
            int status = openPart(b, b->picksDelivered / b->picksPerPart);
            if (status != KLOAD_OK) {
                free(line);
                return status;
            }
        }
        if (!b->file) break;
        /* A row cut short by the end of the file keeps its missing pixels clear. */
        size_t got = fread(line, 1, (size_t)b->rowBytes, b->file);
        unsigned char *row = rows + (size_t)y * (size_t)stride;
        for (size_t i = 0; i < copy && i < got; i++) row[i] = reverse[line[i]];
        b->picksDelivered++;
    }
    free(line);
    return KLOAD_OK;
}

KL_LOADER_SLOT(Bonas, readHeaderBonas, readRowsBonas, KL_SLOT_BONAS)

/* ---- .EP_ ------------------------------------------------------------------ */

static int copyFile(const char *from, const char *to)
{
    FILE *in = fopen(from, "rb");
    if (!in) return 0;
    FILE *out = fopen(to, "wb");
    int ok = out != NULL;
    char buffer[16384];
    size_t n;
    while (ok && (n = fread(buffer, 1, sizeof buffer, in)) > 0) ok = fwrite(buffer, 1, n, out) == n;
    if (ferror(in)) ok = 0;
    fclose(in);
    if (out && fclose(out) != 0) ok = 0;
    return ok;
}

static int fillBonasCompressed(const char *path, KlHeader *rec, int mode)
{
    BonasState *b = bonasState();
    if (!b) return KLOAD_NO_MEMORY;
    bonasRelease(b);
    const char *tmp = llibGetTmpDir(), *expand = llibGetMsExpandCommand();
    if (!path || !tmp || !*tmp || !expand || !*expand) return KLOAD_NOT_FORMAT;
    const unsigned char *h = loadImgCheckHeader(path);
    size_t n = strlen(path);
    if (!h || memcmp(h, szddMagic, sizeof szddMagic) != 0 || n <= 5 || path[n - 4] != '.' ||
        tolowerAZ(path[n - 3]) != 'e' || tolowerAZ(path[n - 2]) != 'p' || path[n - 1] != '_')
        return KLOAD_NOT_FORMAT;

    /* The copy is expanded beside itself, so nothing is written next to the
     * original and a file of the expanded name there stays as it is. */
    b->workDir = kl_make_work_dir("bonas");
    if (!b->workDir) return KLOAD_CANNOT_OPEN;
    char *copy = kl_strprintf("%sdesign.ep_", b->workDir);
    char *expanded = kl_strprintf("%sdesign.ep", b->workDir);
    int status = KLOAD_NOT_FORMAT;
    if (!copy || !expanded) {
        status = KLOAD_NO_MEMORY;
    } else if (!copyFile(path, copy)) {
        status = KLOAD_CANNOT_OPEN;
    } else {
        /* Named from inside the working folder, where the program runs. */
        const char *args[] = {"design.ep_", NULL};
        if (kl_run_command(expand, args, b->workDir, NULL) != KL_RUN_FAILED) {
            /* Later parts of a set are beside the original: DESIGN.EP_ gives DESIGN.001. */
            char *namePath = kl_strprintf("%.*s", (int)(n - 1), path);
            status = namePath ? bonasProbe(b, expanded, namePath, rec)
                              : KLOAD_NO_MEMORY;
            free(namePath);
        }
    }
    free(copy);
    free(expanded);
    if (status != KLOAD_OK) {
        bonasRelease(b);
    } else if (mode == KLOAD_MODE_HEADER) {
        removeWorkDir(b);
    }
    return status;
}

KL_TRY_LOAD(readHeaderBonasCompressed, fillBonasCompressed)

KL_LOADER_SLOT(BonasCompressed, readHeaderBonasCompressed, readRowsBonas, KL_SLOT_BONAS)
