/* Somet dobby programs: checksummed .dop (5-byte) and .cop (3-byte)
 * instructions with repeats and state bytes, and plain .arm pick lists. */
#include <stdlib.h>
#include <string.h>

#include "frame_p.h"
#include "dobby_p.h"
#include "kl_header.h"
#include "kload_p.h"

/* Loads three pick formats. For .dop and .cop the code supplies a DobbyFormat with size limits,
   head reader, checksum and classifier, and shared dobby program functions do the loading and row
   reading. The classifiers sort an instruction into pick, state change, repeat start or repeat
   end; state bytes persist across instructions and are appended to later picks. The .arm loader
   keeps a plain file open in the DobbyProgram and builds rows from 10-byte picks as they are asked
   for, in file order. */
#define DOP_INSTRUCTION 5
#define COP_INSTRUCTION 3
/* 5 instruction bytes and 9 state bytes. */
#define DOP_ROW 14
/* 2 operand bytes and 4 state bytes. */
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
        /* Byte 2 chooses the pair to set: 1 sets s3 and s4, 4 sets s5 and s6, 5 sets s7 and s8.
           The other state bytes keep their values. */
        int at = b[2] == 1 ? 3 : b[2] == 4 ? 5 : 7;
        s[at] = b[0];
        s[at + 1] = b[1];
    } else {
        step->kind = DOBBY_PICK;
        step->run = 1;
        step->rowLength = DOP_ROW;
        memcpy(step->row, b, DOP_INSTRUCTION);
        /* Copies the state as it stands now, so later state instructions leave this pick alone. */
        memcpy(step->row + DOP_INSTRUCTION, s, 9);
    }
}

static void classifyCOP(const unsigned char *c, void *state, DobbyStep *step)
{
    unsigned char *t = state; /* t0 to t3 */
    switch (c[0]) {
    case 'N':
        /* An N with nonzero operands is no repeat end and goes on to the pick code below. */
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
        /* D sets t0 and t1, V sets t2 and t3. */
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
    /* Two R codes stand for fixed patterns: R 00 40 gives 00 00 and R 00 47 gives 00 0F. Other
       picks keep their operand bytes. */
    if (c[0] == 'R' && c[1] == 0 && (c[2] == 0x40 || c[2] == 0x47)) {
        step->row[0] = 0x00;
        step->row[1] = c[2] == 0x40 ? 0x00 : 0x0F;
    }
    memcpy(step->row + 2, t, 4);
}

/* ---- .dop and .cop ------------------------------------------------------------- */

static int sometMagic(const unsigned char *b)
{
    return b[2] == 0x11 || b[2] == 0x12;
}

/* A checksum, a kind byte and the program length in one byte (0x11) or
 * two (0x12). */
static int readSometHead(const DobbyFormat *fmt, FILE *f, int64_t size, unsigned char *head, size_t *headLength,
                         size_t *length)
{
    /* Reads the 5 bytes both kinds have; a sixth follows when byte 2 is 0x12. */
    if (fread(head, 1, 5, f) != 5 || !sometMagic(head))
        return 0;
    *headLength = head[2] == 0x12 ? 6 : 5;
    if (*headLength == 6 && fread(head + 5, 1, 1, f) != 1)
        return 0;
    *length = *headLength == 6 ? kl_get16be(head + 4) : head[4];
    /* The program must be whole instructions and fill the file exactly: a .dop with 10 program
       bytes behind a 5-byte head is 15 bytes long. */
    return *length % fmt->instruction == 0 && (int64_t)(*length + *headLength) == size;
}

/* The 16-bit sum of the head after its checksum and of the program. */
static int sometChecksum(const unsigned char *head, size_t headLength, const unsigned char *program, size_t length)
{
    uint32_t sum = 0;
    /* Starts at 2 because bytes 0 and 1 are the stored sum. Head bytes 11 00 03 and program bytes
       adding up to 0x20 give 0x34, stored as 00 34. */
    for (size_t i = 2; i < headLength; i++)
        sum += head[i];
    for (size_t i = 0; i < length; i++)
        sum += program[i];
    return (sum & 0xFFFFu) == kl_get16be(head);
}

#define SOMET_FORMAT(name, min, max, size, row, classifier)                                                     \
    {.suffix = name, .minFile = min, .maxFile = max, .instruction = size, .width = (row) * 8,                     \
     .openLimit = SOMET_OPEN, .classify = classifier, .description = "\nInstructions: %d", .magic = sometMagic,    \
     .readHead = readSometHead, .check = sometChecksum}

static const DobbyFormat dopFormat = SOMET_FORMAT("dop", 15, 1048581, DOP_INSTRUCTION, DOP_ROW, classifyDOP);
static const DobbyFormat copFormat = SOMET_FORMAT("cop", 8, 786426, COP_INSTRUCTION, COP_ROW, classifyCOP);

static int fillSometDOP(const char *path, KlHeader *h, int mode)
{
    (void)mode;
    return dobbyTryLoadProgram(&dopFormat, path, h);
}

static int fillSometCOP(const char *path, KlHeader *h, int mode)
{
    (void)mode;
    return dobbyTryLoadProgram(&copFormat, path, h);
}

KL_TRY_LOAD(readHeaderSometDOP, fillSometDOP)
KL_TRY_LOAD(readHeaderSometCOP, fillSometCOP)

static int readRowsSometDOP(unsigned char *rows, int count, int stride)
{
    return dobbyLoadBandProgram(&dopFormat, rows, count, stride);
}

static int readRowsSometCOP(unsigned char *rows, int count, int stride)
{
    return dobbyLoadBandProgram(&copFormat, rows, count, stride);
}

/* ---- .arm ------------------------------------------------------------------------ */

static int fillSometARM(const char *path, KlHeader *h, int mode)
{
    (void)mode;
    if (!path || strlen(path) <= 4 || !kl_has_suffix3(path, "arm") || !loadImgCheckHeader(path))
        return KLOAD_NOT_FORMAT;
    int size = loadImgLastFilesize();
    if (size % ARM_PICK != 0)
        return KLOAD_NOT_FORMAT;
    int picks = size / ARM_PICK;
    /* An empty file passes the modulus above with 0 picks and is refused here. */
    if (picks < 2 || picks > DOBBY_MAX_PICKS)
        return KLOAD_NOT_FORMAT;
    h->width = ARM_ROW * 8;
    if (!dobbyWithinLimits(ARM_ROW * 8, picks))
        return KLOAD_NO_MEMORY;
    /* A file still held by the program state is closed before its pointer is filled again. */
    DobbyProgram *p = dobbyProgram();
    if (p)
        dobbyCloseFile(p);
    int status = kl_try_open(path, NULL, p ? &p->file : NULL, KL_SLOT_COUNT, NULL, 0, KLOAD_OK, NULL);
    if (status != KLOAD_OK)
        return status;
    dobbyStandardOutputs(h, ARM_ROW * 8, picks);
    h->cmap[0] = 0;
    kl_set_description(h->description, " ");
    return KLOAD_OK;
}

KL_TRY_LOAD(readHeaderSometARM, fillSometARM)

static int readRowsSometARM(unsigned char *rows, int count, int stride)
{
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
        /* Two stored bytes make one row byte, low half first: 0x03 and 0x05 give 0x53. The cast
           drops the upper half of the second byte. */
        for (int k = 0; k < ARM_ROW; k++)
            row[k] = (unsigned char)(pick[2 * k] | pick[2 * k + 1] << 4);
        memcpy(rows + (size_t)y * (size_t)stride, row, n);
    }
    /* Runs after a short read as well, so picks already placed are still turned. */
    dobbyReverseRows(rows, count, stride);
    return status;
}

static int releaseSometARM(void)
{
    dobbyCloseFile(dobbyProgram());
    return KLOAD_OK;
}

KL_LOADER(SometDOP, readHeaderSometDOP, readRowsSometDOP, dobbyEndLoadProgram)

KL_LOADER(SometCOP, readHeaderSometCOP, readRowsSometCOP, dobbyEndLoadProgram)

KL_LOADER(SometARM, readHeaderSometARM, readRowsSometARM, releaseSometARM)
