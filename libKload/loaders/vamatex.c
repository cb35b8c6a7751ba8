/* Vamatex dobby programs: 8-byte instructions with repeats and a state
 * byte; .piw picks carry a run length. */
#include <stdlib.h>
#include <string.h>

#include "dobby_p.h"
#include "kload_p.h"

#define VAMATEX_MAGIC 6
#define VAMATEX_INSTRUCTION 8
#define VAMATEX_ROW 8
#define VAMATEX_OPEN 9
#define VAMATEX_MIN_FILE 22
#define VAMATEX_MAX_FILE 1048581

/* Instruction classes of both formats; state is the state byte. */
static void classify(const unsigned char *b, unsigned char *state, DobbyStep *step, int runs)
{
    switch (b[0]) {
    case 2:
        step->kind = DOBBY_REPEAT_START;
        step->repeat = kl_get16le(b + 1);
        return;
    case 3: step->kind = DOBBY_REPEAT_END; return;
    case 4:
        step->kind = DOBBY_STATE;
        *state = b[1];
        return;
    default: break;
    }
    step->kind = DOBBY_PICK;
    step->rowLength = VAMATEX_ROW;
    memcpy(step->row, b + 1, 7);
    step->row[7] = *state;
    step->run = 1;
    if (runs) {
        uint32_t run = kl_get16le(b + 4);
        step->run = run ? run : 1;
        step->row[3] = step->row[4] = 0;
    }
}

static void classifyPID(const unsigned char *b, void *state, DobbyStep *step)
{
    classify(b, state, step, 0);
}

static void classifyPIW(const unsigned char *b, void *state, DobbyStep *step)
{
    classify(b, state, step, 1);
}

typedef struct {
    const char *suffix;
    unsigned char first;
    DobbyClassify classify;
    const char *description;
} VamatexFormat;

static const VamatexFormat pidFormat = {"pid", 0x01, classifyPID, "\nInstructions: %d\n"};
static const VamatexFormat piwFormat = {"piw", 0x02, classifyPIW, "\ninstructions: %d"};

static int magicOf(const VamatexFormat *fmt, const unsigned char *b)
{
    static const unsigned char rest[VAMATEX_MAGIC - 1] = {0x00, 0x00, 0x1C, 0x0C, 0x05};
    return b[0] == fmt->first && memcmp(b + 1, rest, sizeof rest) == 0;
}

static int programFail(FILE *f, int status)
{
    fclose(f);
    return status;
}

static int tryLoadProgram(const VamatexFormat *fmt, const char *path, unsigned char *type, int *width, int *height,
                          int *xres, int *yres, int *mulX, int *mulY, char *description, unsigned char *bottomUp,
                          unsigned char *firstPart)
{
    if (!path || strlen(path) <= 4 || !kl_has_suffix3(path, fmt->suffix))
        return KLOAD_NOT_FORMAT;
    const unsigned char *h = loadImgCheckHeader(path);
    int64_t size = loadImgLastFilesize();
    if (!h || !magicOf(fmt, h) || size < VAMATEX_MIN_FILE || size > VAMATEX_MAX_FILE)
        return KLOAD_NOT_FORMAT;
    DobbyProgram *p = dobbyProgram();
    if (!p)
        return KLOAD_NO_MEMORY;
    FILE *f = fopen(path, "rb");
    if (!f)
        return KLOAD_CANNOT_OPEN;
    unsigned char magic[VAMATEX_MAGIC];
    if (fread(magic, 1, sizeof magic, f) != sizeof magic || !magicOf(fmt, magic) ||
        size % VAMATEX_INSTRUCTION != VAMATEX_MAGIC)
        return programFail(f, KLOAD_NOT_FORMAT);
    size_t length = (size_t)(size - VAMATEX_MAGIC);
    dobbyFreeProgram(p);
    p->program = malloc(length);
    if (!p->program)
        return programFail(f, KLOAD_NO_MEMORY);
    if (fread(p->program, 1, length, f) != length)
        return programFail(f, KLOAD_NOT_FORMAT);
    fclose(f);
    p->instructions = length / VAMATEX_INSTRUCTION;
    unsigned char state = 0;
    int64_t picks = 0;
    if (dobbyRunProgram(p->program, p->instructions, VAMATEX_INSTRUCTION, fmt->classify, &state, VAMATEX_OPEN, NULL,
                        0, 0, &picks) != KLOAD_OK ||
        picks < 2 || picks > DOBBY_MAX_PICKS)
        return KLOAD_NOT_FORMAT;
    p->format = fmt;
    p->height = (int)picks;
    dobbyStandardOutputs(type, width, height, xres, yres, mulX, mulY, bottomUp, firstPart, VAMATEX_ROW * 8,
                         (int)picks);
    kl_set_description(description, fmt->description, (int)p->instructions);
    return KLOAD_OK;
}

static int tryLoadVamatexPID(const char *path, unsigned char *type, int *width, int *height, int *xres, int *yres,
                             int *mulX, int *mulY, unsigned char *cmap, char *description, unsigned char *bottomUp,
                             unsigned char *firstPart, int mode)
{
    (void)cmap;
    (void)mode;
    return tryLoadProgram(&pidFormat, path, type, width, height, xres, yres, mulX, mulY, description, bottomUp,
                          firstPart);
}

static int tryLoadVamatexPIW(const char *path, unsigned char *type, int *width, int *height, int *xres, int *yres,
                             int *mulX, int *mulY, unsigned char *cmap, char *description, unsigned char *bottomUp,
                             unsigned char *firstPart, int mode)
{
    (void)cmap;
    (void)mode;
    return tryLoadProgram(&piwFormat, path, type, width, height, xres, yres, mulX, mulY, description, bottomUp,
                          firstPart);
}

/* The whole picture in one call; a smaller count gets its first rows. */
static int loadBandProgram(const VamatexFormat *fmt, unsigned char *rows, int count, int stride)
{
    if (!rows || count < 0 || stride < 0)
        return KLOAD_BAD_DATA;
    memset(rows, 0, (size_t)count * (size_t)stride);
    const DobbyProgram *p = dobbyProgram();
    if (!p || !p->program || p->format != fmt)
        return KLOAD_BAD_DATA;
    unsigned char state = 0;
    int64_t limit = count < p->height ? count : p->height;
    int status = dobbyRunProgram(p->program, p->instructions, VAMATEX_INSTRUCTION, fmt->classify, &state, VAMATEX_OPEN,
                                 rows, limit, (size_t)stride, NULL);
    dobbyReverseRows(rows, count, stride);
    return status;
}

static int loadBandVamatexPID(unsigned char *rows, int count, int stride)
{
    return loadBandProgram(&pidFormat, rows, count, stride);
}

static int loadBandVamatexPIW(unsigned char *rows, int count, int stride)
{
    return loadBandProgram(&piwFormat, rows, count, stride);
}

static int endLoadVamatexPID(void)
{
    dobbyFreeProgram(dobbyProgram());
    return KLOAD_OK;
}

int registerLoadVamatexPID(void)
{
    return registerLoader(tryLoadVamatexPID, loadBandVamatexPID, endLoadVamatexPID);
}

int registerLoadVamatexPIW(void)
{
    return registerLoader(tryLoadVamatexPIW, loadBandVamatexPIW, endLoadVamatexPID);
}
