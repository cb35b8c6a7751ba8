/* Vamatex dobby programs: 8-byte instructions with repeats and a state
 * byte; .piw picks carry a run length. */
#include <stdlib.h>
#include <string.h>

#include "frame_p.h"
#include "dobby_p.h"
#include "kl_header.h"
#include "kload_p.h"

/* Describes two closely related instruction formats to the shared dobby code, which does the
   opening and the reading of rows. Each DobbyFormat record supplies a magic test, the common head
   reader and a classifier that turns one instruction into a DobbyStep. The classifiers share
   classify and differ only in whether a pick carries a run length. */
#define VAMATEX_MAGIC 6
#define VAMATEX_INSTRUCTION 8
#define VAMATEX_ROW 8
#define VAMATEX_OPEN 9
/* The magic and two instructions: 6 + 2 * 8. */
#define VAMATEX_MIN_FILE 22
#define VAMATEX_MAX_FILE 1048581

/* Instruction classes of both formats; state is the state byte. */
static void classify(const unsigned char *b, unsigned char *state, DobbyStep *step, int runs)
{
    /* Any first byte other than 2, 3 or 4 makes the instruction a pick. */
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
    /* Seven bytes come from the instruction and the eighth is the state byte last set.
       Instructions must therefore be classified in order, or picks get the wrong state. */
    memcpy(step->row, b + 1, 7);
    step->row[7] = *state;
    step->run = 1;
    if (runs) {
        /* The run length lies in bytes 4 and 5 of the instruction, which the copy above put into
           row[3] and row[4]. They are cleared so that the number doesn't appear as pixels. A run
           of 0 counts as 1. */
        uint32_t run = kl_get16le(b + 4);
        step->run = run ? run : 1;
        step->row[3] = step->row[4] = 0;
    }
}

/* Fits classify to the callback's signature; state points to the single state byte. */
static void classifyPID(const unsigned char *b, void *state, DobbyStep *step)
{
    classify(b, state, step, 0);
}

static void classifyPIW(const unsigned char *b, void *state, DobbyStep *step)
{
    classify(b, state, step, 1);
}

/* Both formats share the five bytes after the first, so the first alone tells them apart. */
static int magicOf(unsigned char first, const unsigned char *b)
{
    static const unsigned char rest[VAMATEX_MAGIC - 1] = {0x00, 0x00, 0x1C, 0x0C, 0x05};
    return b[0] == first && memcmp(b + 1, rest, sizeof rest) == 0;
}

static int pidMagic(const unsigned char *b)
{
    return magicOf(0x01, b);
}

static int piwMagic(const unsigned char *b)
{
    return magicOf(0x02, b);
}

/* The magic, then instructions to the end of the file. */
static int readVamatexHead(const DobbyFormat *fmt, FILE *f, int64_t size, unsigned char *head, size_t *headLength,
                           size_t *length)
{
    /* Behind the magic there must be whole instructions only: 22 bytes leave 16, which is two,
       while 23 are refused. */
    if (fread(head, 1, VAMATEX_MAGIC, f) != VAMATEX_MAGIC || !fmt->magic(head) ||
        size % VAMATEX_INSTRUCTION != VAMATEX_MAGIC)
        return 0;
    *headLength = VAMATEX_MAGIC;
    *length = (size_t)(size - VAMATEX_MAGIC);
    return 1;
}

/* The width is 64 pixels, one for each bit of the 8-byte row. */
#define VAMATEX_FORMAT(name, magicTest, classifier, text)                                                          \
    {.suffix = name, .minFile = VAMATEX_MIN_FILE, .maxFile = VAMATEX_MAX_FILE, .instruction = VAMATEX_INSTRUCTION, \
     .width = VAMATEX_ROW * 8, .openLimit = VAMATEX_OPEN, .classify = classifier, .description = text,             \
     .magic = magicTest, .readHead = readVamatexHead, .check = NULL}

static const DobbyFormat pidFormat = VAMATEX_FORMAT("pid", pidMagic, classifyPID, "\nInstructions: %d\n");
static const DobbyFormat piwFormat = VAMATEX_FORMAT("piw", piwMagic, classifyPIW, "\ninstructions: %d");

static int fillVamatexPID(const char *path, KlHeader *h, int mode)
{
    (void)mode;
    return dobbyTryLoadProgram(&pidFormat, path, h);
}

static int fillVamatexPIW(const char *path, KlHeader *h, int mode)
{
    (void)mode;
    return dobbyTryLoadProgram(&piwFormat, path, h);
}

KL_TRY_LOAD(readHeaderVamatexPID, fillVamatexPID)
KL_TRY_LOAD(readHeaderVamatexPIW, fillVamatexPIW)

static int readRowsVamatexPID(unsigned char *rows, int count, int stride)
{
    /* Uses the same format record as the opening did, so that instructions are classified alike
       both times. */
    return dobbyLoadBandProgram(&pidFormat, rows, count, stride);
}

static int readRowsVamatexPIW(unsigned char *rows, int count, int stride)
{
    return dobbyLoadBandProgram(&piwFormat, rows, count, stride);
}

KL_LOADER(VamatexPID, readHeaderVamatexPID, readRowsVamatexPID, dobbyEndLoadProgram)

KL_LOADER(VamatexPIW, readHeaderVamatexPIW, readRowsVamatexPIW, dobbyEndLoadProgram)
