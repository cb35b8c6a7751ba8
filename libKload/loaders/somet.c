/* Somet dobby programs: checksummed .dop (5-byte) and .cop (3-byte)
 * instructions with repeats and state bytes, and plain .arm pick lists. */
#include <stdlib.h>
#include <string.h>

#include "dobby_p.h"
#include "kload_p.h"

#define DOP_INSTRUCTION 5
#define COP_INSTRUCTION 3
#define DOP_ROW 14
#define COP_ROW 6
#define SOMET_OPEN 9
#define ARM_PICK 10
#define ARM_ROW 5

/* ---- instruction classes ------------------------------------------------------ */

static void classifyDOP(const unsigned char *b, void *state, DobbyStep *step)
{
    unsigned char *s = state; /* s0 to s8 */
    if (b[0] == 0 && b[1] == 0 && b[2] == 0 && b[3] == 0x30 && b[4] == 0) {
        step->kind = DOBBY_REPEAT_END;
    } else if (b[2] == 0 && b[3] == 0x70 && b[4] == 0) {
        step->kind = DOBBY_REPEAT_START;
        step->repeat = kl_get16le(b);
    } else if (b[2] == 0 && b[3] == 0x50 && b[4] <= 1) {
        step->kind = DOBBY_STATE;
        s[0] = b[0];
        s[1] = b[1];
        s[2] = b[4];
    } else if ((b[2] == 1 || b[2] == 4 || b[2] == 5) && b[3] == 0x50 && b[4] == 0) {
        step->kind = DOBBY_STATE;
        int at = b[2] == 1 ? 3 : b[2] == 4 ? 5 : 7;
        s[at] = b[0];
        s[at + 1] = b[1];
    } else {
        step->kind = DOBBY_PICK;
        step->run = 1;
        step->rowLength = DOP_ROW;
        memcpy(step->row, b, DOP_INSTRUCTION);
        memcpy(step->row + DOP_INSTRUCTION, s, 9);
    }
}

static void classifyCOP(const unsigned char *c, void *state, DobbyStep *step)
{
    unsigned char *t = state; /* t0 to t3 */
    switch (c[0]) {
    case 'N':
        if (c[1] == 0 && c[2] == 0) {
            step->kind = DOBBY_REPEAT_END;
            return;
        }
        break;
    case 'F':
        step->kind = DOBBY_REPEAT_START;
        step->repeat = kl_get16le(c + 1);
        return;
    case 'D':
    case 'V':
        step->kind = DOBBY_STATE;
        t[c[0] == 'D' ? 0 : 2] = c[1];
        t[c[0] == 'D' ? 1 : 3] = c[2];
        return;
    default: break;
    }
    step->kind = DOBBY_PICK;
    step->run = 1;
    step->rowLength = COP_ROW;
    step->row[0] = c[1];
    step->row[1] = c[2];
    if (c[0] == 'R' && c[1] == 0 && (c[2] == 0x40 || c[2] == 0x47)) {
        step->row[0] = 0x00;
        step->row[1] = c[2] == 0x40 ? 0x00 : 0x0F;
    }
    memcpy(step->row + 2, t, 4);
}

/* ---- .dop and .cop ------------------------------------------------------------- */

typedef struct {
    const char *suffix;
    int64_t minFile, maxFile;
    size_t instruction;
    int width;
    DobbyClassify classify;
} SometFormat;

static const SometFormat dopFormat = {"dop", 15, 1048581, DOP_INSTRUCTION, DOP_ROW * 8, classifyDOP};
static const SometFormat copFormat = {"cop", 8, 786426, COP_INSTRUCTION, COP_ROW * 8, classifyCOP};

static int programFail(FILE *f, int status)
{
    fclose(f);
    return status;
}

static int tryLoadProgram(const SometFormat *fmt, const char *path, unsigned char *type, int *width, int *height,
                          int *xres, int *yres, int *mulX, int *mulY, char *description, unsigned char *bottomUp,
                          unsigned char *firstPart)
{
    if (!path || strlen(path) <= 4 || !kl_has_suffix3(path, fmt->suffix))
        return KLOAD_NOT_FORMAT;
    const unsigned char *h = loadImgCheckHeader(path);
    int64_t size = loadImgLastFilesize();
    if (!h || (h[2] != 0x11 && h[2] != 0x12) || size < fmt->minFile || size > fmt->maxFile)
        return KLOAD_NOT_FORMAT;
    DobbyProgram *p = dobbyProgram();
    if (!p)
        return KLOAD_NO_MEMORY;
    FILE *f = fopen(path, "rb");
    if (!f)
        return KLOAD_CANNOT_OPEN;
    unsigned char head[6];
    if (fread(head, 1, 5, f) != 5 || (head[2] != 0x11 && head[2] != 0x12))
        return programFail(f, KLOAD_NOT_FORMAT);
    size_t headerLength = head[2] == 0x12 ? 6 : 5;
    if (headerLength == 6 && fread(head + 5, 1, 1, f) != 1)
        return programFail(f, KLOAD_NOT_FORMAT);
    size_t length = headerLength == 6 ? kl_get16be(head + 4) : head[4];
    if (length % fmt->instruction != 0 || (int64_t)(length + headerLength) != size)
        return programFail(f, KLOAD_NOT_FORMAT);
    dobbyFreeProgram(p);
    p->program = malloc(length ? length : 1);
    if (!p->program)
        return programFail(f, KLOAD_NO_MEMORY);
    if (fread(p->program, 1, length, f) != length)
        return programFail(f, KLOAD_NOT_FORMAT);
    uint32_t sum = 0;
    for (size_t i = 2; i < headerLength; i++)
        sum += head[i];
    for (size_t i = 0; i < length; i++)
        sum += p->program[i];
    if ((sum & 0xFFFFu) != kl_get16be(head))
        return programFail(f, KLOAD_NOT_FORMAT);
    fclose(f);
    p->instructions = length / fmt->instruction;
    unsigned char state[9] = {0};
    int64_t picks = 0;
    if (dobbyRunProgram(p->program, p->instructions, fmt->instruction, fmt->classify, state, SOMET_OPEN, NULL, 0, 0,
                        &picks) != KLOAD_OK ||
        picks < 2 || picks > DOBBY_MAX_PICKS)
        return KLOAD_NOT_FORMAT;
    p->format = fmt;
    p->height = (int)picks;
    dobbyStandardOutputs(type, width, height, xres, yres, mulX, mulY, bottomUp, firstPart, fmt->width, (int)picks);
    kl_set_description(description, "\nInstructions: %d", (int)p->instructions);
    return KLOAD_OK;
}

static int tryLoadSometDOP(const char *path, unsigned char *type, int *width, int *height, int *xres, int *yres,
                           int *mulX, int *mulY, unsigned char *cmap, char *description, unsigned char *bottomUp,
                           unsigned char *firstPart, int mode)
{
    (void)cmap;
    (void)mode;
    return tryLoadProgram(&dopFormat, path, type, width, height, xres, yres, mulX, mulY, description, bottomUp,
                          firstPart);
}

static int tryLoadSometCOP(const char *path, unsigned char *type, int *width, int *height, int *xres, int *yres,
                           int *mulX, int *mulY, unsigned char *cmap, char *description, unsigned char *bottomUp,
                           unsigned char *firstPart, int mode)
{
    (void)cmap;
    (void)mode;
    return tryLoadProgram(&copFormat, path, type, width, height, xres, yres, mulX, mulY, description, bottomUp,
                          firstPart);
}

/* The whole picture in one call; a smaller count gets its first rows. */
static int loadBandProgram(const SometFormat *fmt, unsigned char *rows, int count, int stride)
{
    if (!rows || count < 0 || stride < 0)
        return KLOAD_BAD_DATA;
    memset(rows, 0, (size_t)count * (size_t)stride);
    const DobbyProgram *p = dobbyProgram();
    if (!p || !p->program || p->format != fmt)
        return KLOAD_BAD_DATA;
    unsigned char state[9] = {0};
    int64_t limit = count < p->height ? count : p->height;
    int status = dobbyRunProgram(p->program, p->instructions, fmt->instruction, fmt->classify, state, SOMET_OPEN, rows,
                                 limit, (size_t)stride, NULL);
    dobbyReverseRows(rows, count, stride);
    return status;
}

static int loadBandSometDOP(unsigned char *rows, int count, int stride)
{
    return loadBandProgram(&dopFormat, rows, count, stride);
}

static int loadBandSometCOP(unsigned char *rows, int count, int stride)
{
    return loadBandProgram(&copFormat, rows, count, stride);
}

static int endLoadSometDOP(void)
{
    dobbyFreeProgram(dobbyProgram());
    return KLOAD_OK;
}

/* ---- .arm ------------------------------------------------------------------------ */

static int tryLoadSometARM(const char *path, unsigned char *type, int *width, int *height, int *xres, int *yres,
                           int *mulX, int *mulY, unsigned char *cmap, char *description, unsigned char *bottomUp,
                           unsigned char *firstPart, int mode)
{
    (void)mode;
    if (!loadImgCheckHeader(path))
        return KLOAD_NOT_FORMAT;
    int size = loadImgLastFilesize();
    if (size % ARM_PICK != 0 || strlen(path) <= 4 || !kl_has_suffix3(path, "arm"))
        return KLOAD_NOT_FORMAT;
    int picks = size / ARM_PICK;
    if (picks < 2 || picks > DOBBY_MAX_PICKS)
        return KLOAD_NOT_FORMAT;
    *width = ARM_ROW * 8;
    DobbyProgram *p = dobbyProgram();
    if (!p)
        return KLOAD_NO_MEMORY;
    dobbyCloseFile(p);
    p->file = fopen(path, "rb");
    if (!p->file)
        return KLOAD_CANNOT_OPEN;
    dobbyStandardOutputs(type, width, height, xres, yres, mulX, mulY, bottomUp, firstPart, ARM_ROW * 8, picks);
    cmap[0] = 0;
    kl_set_description(description, " ");
    return KLOAD_OK;
}

static int loadBandSometARM(unsigned char *rows, int count, int stride)
{
    if (!rows || count < 0 || stride < 0)
        return KLOAD_BAD_DATA;
    memset(rows, 0, (size_t)count * (size_t)stride);
    DobbyProgram *p = dobbyProgram();
    FILE *armFile = p ? p->file : NULL;
    if (!armFile)
        return KLOAD_BAD_DATA;
    int status = KLOAD_OK;
    size_t n = stride < ARM_ROW ? (size_t)stride : ARM_ROW;
    for (int y = 0; y < count; y++) {
        unsigned char pick[ARM_PICK], row[ARM_ROW];
        if (fread(pick, 1, ARM_PICK, armFile) != ARM_PICK) {
            status = KLOAD_BAD_DATA;
            break;
        }
        for (int k = 0; k < ARM_ROW; k++)
            row[k] = (unsigned char)(pick[2 * k] | pick[2 * k + 1] << 4);
        memcpy(rows + (size_t)y * (size_t)stride, row, n);
    }
    dobbyReverseRows(rows, count, stride);
    return status;
}

static int endLoadSometARM(void)
{
    dobbyCloseFile(dobbyProgram());
    return KLOAD_OK;
}

int registerLoadSometDOP(void)
{
    return registerLoader(tryLoadSometDOP, loadBandSometDOP, endLoadSometDOP);
}

int registerLoadSometCOP(void)
{
    return registerLoader(tryLoadSometCOP, loadBandSometCOP, endLoadSometDOP);
}

int registerLoadSometARM(void)
{
    return registerLoader(tryLoadSometARM, loadBandSometARM, endLoadSometARM);
}
