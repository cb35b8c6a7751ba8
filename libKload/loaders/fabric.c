/* Selvik fabric projects: densities, yarn blocks with their colours, warp and
 * weft thread sequences, then an embedded weave file. */
#define _GNU_SOURCE
#include <limits.h>
#include <locale.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "frame_p.h"
#include "fabric_p.h"
#include "kl_context.h"
#include "kl_header.h"
#include "kload_helpers.h"

/* Loads a textile project from its text form and prepares the picture that readRowsFabric paints.
   fillFabric checks the signature and switches the thread to the "C" locale, then readFabric takes
   the parts in file order: densities, yarn blocks, warp and weft sequences, weave. The yarn parser
   works on one current line in a FabricReader, and its steps test that line and then move on.
   Results stay in a per-thread FabricState until the next load or release, and initLoadFabric must
   have run on the thread before anything is read. */
#define FABRIC_LINE_BYTES 60000
/* Longest list of yarn letters taken from one definition line; further letters are cut off. */
#define FABRIC_DEF_ROOM 63
#define FABRIC_CODE_MAX 10
#define FABRIC_NAME_MAX 50

/* Index into fabricKeywords and keywordLength, so both lists must keep the same order. */
enum {
    FK_FABRIC,
    FK_BARVE,
    FK_COLORS_HEAD,
    FK_BINDING,
    FK_Y_DEF,
    FK_Y_CODE,
    FK_Y_COUNT,
    FK_Y_DIM_FACTOR,
    FK_Y_PRICE,
    FK_Y_TWIST_S,
    FK_Y_END,
    FK_Y_NAME,
    FK_Y_CNAME,
    FK_Y_CCODE,
    FK_COUNT_UNIT,
    FK_Y_VARIATION,
    FK_Y_TWIST_M,
    FK_Y_PLY,
    FK_Y_COLORS,
    FK_Y_COLOR,
    FK_Y_COL_QUANT,
    FK_Y_LENGTH,
    FK_Y_MODEL,
    FK_Y_TWIST_CONTRACTION,
    FK_Y_MOULINE_COLORS,
    FK_Y_MELANGE_COLORS,
    FK_Y_FIBRE,
    FK_Y_BASE_MAX_COLORS,
    FK_Y_RANDOMIZE,
    FK_Y_CORRELATION,
    FK_Y_HAIR_LENGTH,
    FK_Y_HAIR_PROBABILITY,
    FK_Y_LUSTER,
    FK_Y_TRANSPARENCY,
    FK_Y_STRETCH,
    FK_Y_CUSTOM_IMAGE,
    FK_Y_SCANNED_COLORS,
    FK_COUNT
};

/* Matched as prefixes right behind a '#'. The closing '=' keeps similar keys apart, such as
   Y_COLOR= and Y_COLORS=, and the line end makes BINDING match only when it stands alone. */
static const char *const fabricKeywords[FK_COUNT] = {
    " Fabric",        " Barve",           " Colors",           "BINDING\n",         "Y_DEF=",
    "Y_CODE=",        "Y_COUNT=",         "Y_DIM_FACTOR=",     "Y_PRICE=",          "Y_TWIST_S=",
    "Y_END",          "Y_NAME=",          "Y_CNAME=",          "Y_CCODE=",          "COUNT_UNIT=",
    "Y_VARIATION=",   "Y_TWIST_M=",       "Y_PLY=",            "Y_COLORS=",         "Y_COLOR=",
    "Y_COL_QUANT=",   "Y_LENGTH=",        "Y_MODEL=",          "Y_TWIST_CONTRACTION=", "Y_MOULINE_COLORS=",
    "Y_MELANGE_COLORS=", "Y_FIBRE=",      "Y_BASE_MAX_COLORS=", "Y_RANDOMIZE=",     "Y_CORRELATION=",
    "Y_HAIR_LENGTH=", "Y_HAIR_PROBABILITY=", "Y_LUSTER=",      "Y_TRANSPARENCY=",   "Y_STRETCH=",
    "Y_CUSTOM_IMAGE=", "Y_SCANNED_COLORS=",
};

/* Keys passed over inside a yarn block, in the order they are looked for. */
static const int skippedEarly[] = {FK_Y_VARIATION, FK_Y_TWIST_M, FK_Y_TWIST_CONTRACTION,
                                   FK_Y_PLY,       FK_Y_PRICE,   FK_Y_TWIST_S};
/* Looked for once each and in this order, after the colour lines of a block. */
static const int skippedLate[] = {FK_Y_MOULINE_COLORS, FK_Y_MELANGE_COLORS, FK_Y_CORRELATION,
                                  FK_Y_RANDOMIZE,      FK_Y_TRANSPARENCY,   FK_Y_STRETCH,
                                  FK_Y_HAIR_LENGTH,    FK_Y_HAIR_PROBABILITY, FK_Y_LUSTER};

/* What the loader keeps per thread: the keyword table initLoadFabric
 * makes, the line buffer and numbers locale of its parses, and the last
 * fabric read with the picture its band calls paint. */
typedef struct {
    /* Set by initLoadFabric; without it fillFabric refuses every file on this thread. */
    unsigned char initialised;
    /* Zero until the table is made, in which case lineIs measures the keyword itself. */
    unsigned char keywordLength[FK_COUNT];
    char *line;
    locale_t numbers; /* "C", for this thread's parses only */
    FabricTech tech;
    /* This array and the bits are owned here; the picture only borrows both pointers. */
    int *threading;
    unsigned char *bits;
    FabricPicture picture;
} FabricState;

static void fabricRelease(void *state);

/* The calling thread's state; NULL out of memory. */
KL_STATE_GETTER(FabricState, fabricState, KL_SLOT_FABRIC, fabricRelease)

FabricTech *kl_fabric_tech(void)
{
    FabricState *st = fabricState();
    return st ? &st->tech : NULL;
}

FabricPicture *kl_fabric_picture(void)
{
    FabricState *st = fabricState();
    return st ? &st->picture : NULL;
}

void initLoadFabric(void)
{
    FabricState *st = fabricState();
    if (!st) return;
    for (int i = 0; i < FK_COUNT; i++) st->keywordLength[i] = (unsigned char)strlen(fabricKeywords[i]);
    st->initialised = 1;
}

/* Frees the texts but leaves the colour numbers as they are. */
static void freeColour(YarnColor *c)
{
    free(c->code);
    free(c->name);
    c->code = c->name = NULL;
}

/* Also zeroes the record, so parseYarnBlocks can use it to start a definition afresh. */
static void freeYarn(YarnDef *d)
{
    free(d->code);
    free(d->name);
    free(d->colourCode);
    free(d->colourName);
    memset(d, 0, sizeof *d);
}

/* Frees the fabric read and its picture (the sequences live in their own
 * slot and are freed by the caller or at thread exit). */
static void fabricFreeOwn(FabricState *st)
{
    FabricTech *tech = &st->tech;
    free(tech->warpText);
    free(tech->weftText);
    for (int i = 0; i < FABRIC_YARNS; i++) {
        freeColour(&tech->colours[i]);
        freeYarn(&tech->yarns[i]);
    }
    memset(tech, 0, sizeof *tech);
    /* Zero is a mode that a file can set, so "not given" needs its own value after the memset. */
    tech->warpMirror = tech->weftMirror = -1;
    free(st->threading);
    free(st->bits);
    st->threading = NULL;
    st->bits = NULL;
    /* Its pointers refer to the arrays just freed and must not outlive them. */
    memset(&st->picture, 0, sizeof st->picture);
}

/* Used between loads, when the thread goes on and its sequences must be emptied too. The line
   buffer and the locale survive for the next file. */
static void fabricFreeData(FabricState *st)
{
    ThreadSequence *s = kl_fabric_sequences();
    if (s) {
        kl_fabric_free_sequence(&s[0]);
        kl_fabric_free_sequence(&s[1]);
    }
    fabricFreeOwn(st);
}

static void fabricRelease(void *state)
{
    FabricState *st = state;
    fabricFreeOwn(st);
    free(st->line);
    st->line = NULL;
    if (st->numbers) freelocale(st->numbers);
    st->numbers = (locale_t)0;
}

static int fabricPrepare(FabricState *st)
{
    /* Both are made once and kept. If only one can be had, it stays in the state and a later call
       asks just for the other. */
    if (!st->line) st->line = malloc(FABRIC_LINE_BYTES);
    if (!st->numbers) st->numbers = newlocale(LC_ALL_MASK, "C", (locale_t)0);
    return st->line && st->numbers;
}

/* ---- lines ---------------------------------------------------------------------- */

typedef struct {
    FILE *f;
    char *line;
    /* Once set, nextLine reads nothing more until it is cleared by hand. */
    int eof;
    FabricState *st;
} FabricReader;

static int nextLine(FabricReader *r)
{
    if (r->eof || !fgets(r->line, FABRIC_LINE_BYTES, r->f)) {
        /* An empty line matches no keyword, so the tests that follow fail quietly at the end of
           the file. */
        r->line[0] = '\0';
        r->eof = 1;
        return 0;
    }
    return 1;
}

static int lineIs(const FabricReader *r, const char *line, int k)
{
    /* Compares just the keyword's length, so whatever follows it on the line is left to the
       caller. */
    size_t n = r->st->keywordLength[k] ? r->st->keywordLength[k] : strlen(fabricKeywords[k]);
    return line[0] == '#' && strncmp(line + 1, fabricKeywords[k], n) == 0;
}

/* Length of text without its line end (and a CR before it). */
static size_t textLength(const char *text)
{
    size_t n = strlen(text);
    while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r')) n--;
    return n;
}

/* Copies without the line end and at most max bytes; the result belongs to the caller and is NULL
   when out of memory. */
static char *copyText(const char *text, size_t max)
{
    size_t n = textLength(text);
    if (n > max) n = max;
    char *s = malloc(n + 1);
    if (s) {
        memcpy(s, text, n);
        s[n] = '\0';
    }
    return s;
}

/* The old text is freed before the copy is made, so text must not point into the field being
   replaced. */
static void setText(char **field, const char *text, size_t max)
{
    free(*field);
    *field = copyText(text, max);
}

static int intValue(const char *text)
{
    long v = strtol(text, NULL, 10);
    /* Text without a number gives 0, and values beyond int are clamped, so callers need only check
       their own ranges. */
    return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : (int)v;
}

static unsigned char byteOf(int v)
{
    return (unsigned char)(v < 0 ? 0 : v > 255 ? 255 : v);
}

/* (int)v stored as a byte; values no int holds give 0. */
static unsigned char truncatedByte(float v)
{
    /* Keeps the low eight bits: 300.7 gives 44 and -1 gives 255. NaN fails both comparisons and
       gives 0. */
    return v > -2147483648.0f && v < 2147483648.0f ? (unsigned char)((int)v & 0xFF) : 0;
}

/* ---- colour specs ---------------------------------------------------------------- */

static int parseColourSpec(const char *spec, YarnColor *c)
{
    size_t n = textLength(spec);
    const char *sep[3];
    int seps = 0;
    for (size_t i = 0; i < n; i++)
        if (spec[i] == '\x01') {
            /* Extra separators are counted but not stored; any number other than none or two is
               refused below. */
            if (seps < 3) sep[seps] = spec + i;
            seps++;
        }
    if (seps == 0) {
        int r, g, b;
        if (sscanf(spec, "%d %d %d\n", &r, &g, &b) != 3) return 0;
        if (r < 0 || g < 0 || b < 0 || r > 255 || g > 255 || b > 255) return 0;
        c->red = c->red2 = (unsigned char)r;
        c->green = c->green2 = (unsigned char)g;
        c->blue = c->blue2 = (unsigned char)b;
        /* Zero Lab values tell readFabric to take the colour from red, green and blue. */
        c->L = c->a = c->b = 0;
        return 1;
    }
    if (seps != 2) return 0;
    /* The numbers are cut out first so that sscanf cannot read on into the code, which may itself
       start with digits. */
    char *numbers = copyText(spec, (size_t)(sep[0] - spec));
    if (!numbers) return 0;
    float f[6] = {0};
    int i3[3] = {0};
    /* How many numbers are found decides their meaning: nine are RGB, a second RGB and Lab; three
       are Lab alone; one is a packed RGB value. */
    int got = sscanf(numbers, "%f %f %f %d %d %d %f %f %f", &f[0], &f[1], &f[2], &i3[0], &i3[1], &i3[2], &f[3],
                     &f[4], &f[5]);
    free(numbers);
    float L, a, b;
    if (got == 9) {
        c->red = truncatedByte(f[0]);
        c->green = truncatedByte(f[1]);
        c->blue = truncatedByte(f[2]);
        c->red2 = (unsigned char)(i3[0] & 0xFF);
        c->green2 = (unsigned char)(i3[1] & 0xFF);
        c->blue2 = (unsigned char)(i3[2] & 0xFF);
        L = f[3], a = f[4], b = f[5];
    } else if (got == 3) {
        c->red = c->green = c->blue = c->red2 = c->green2 = c->blue2 = 255;
        L = f[0], a = f[1], b = f[2];
    } else if (got == 1) {
        /* The number holds red, green and blue from the high byte down: 16711680 is 0xFF0000, pure
           red. The bounds keep the conversion to a 64-bit integer defined. */
        uint32_t packed = f[0] > -9.2e18f && f[0] < 9.2e18f ? (uint32_t)(int64_t)f[0] : 0;
        c->red = c->red2 = (unsigned char)(packed >> 16);
        c->green = c->green2 = (unsigned char)(packed >> 8);
        c->blue = c->blue2 = (unsigned char)packed;
        L = a = b = 0;
    } else {
        return 0;
    }
    /* Phrased as "not inside" so that NaN is refused too. */
    if (got > 1 && !(L >= -100 && L <= 100 && a >= -120 && a <= 120 && b >= -120 && b <= 120)) return 0;
    /* Stored in hundredths, so 53.25 becomes 5325; the range check above makes sure this fits 16
       bits. */
    c->L = (int16_t)(L * 100);
    c->a = (int16_t)(a * 100);
    c->b = (int16_t)(b * 100);
    /* An empty code leaves the earlier one in place, and the name below is treated the same way. */
    if (sep[1] > sep[0] + 1) {
        free(c->code);
        c->code = copyText(sep[0] + 1, (size_t)(sep[1] - sep[0] - 1) < FABRIC_CODE_MAX
                                           ? (size_t)(sep[1] - sep[0] - 1)
                                           : FABRIC_CODE_MAX);
    }
    if (textLength(sep[1] + 1) > 0) setText(&c->name, sep[1] + 1, FABRIC_NAME_MAX);
    return 1;
}

/* ---- yarn blocks ----------------------------------------------------------------- */

static int yarnIndex(int c)
{
    /* Capital letters are warp yarns and small ones weft yarns, moved up by the offset. The last
       letter of the alphabet is not a yarn in either case. */
    if (c >= 'A' && c <= 'Y') return c - 'A';
    if (c >= 'a' && c <= 'y') return FABRIC_WEFT_OFFSET + c - 'a';
    return -1;
}

/* How a pass over a yarn block stopped: bad content, a line it could not use, the closing key, or
   the end of the file. parseYarnBlocks accepts the last as a regular end. */
enum { PASS_FAIL, PASS_GO_ON, PASS_ENDED, PASS_EOF };

/* Moves to the next line and, at the end of the file, leaves the function around it. It therefore
   fits only where r is a reader and PASS_EOF is a valid result. */
#define CONSUME()                              \
    do {                                       \
        if (!nextLine(r)) return PASS_EOF;     \
    } while (0)
#define AT(k) lineIs(r, r->line, k)

static int readQuantity(YarnDef *d, const char *value)
{
    int number, amount;
    if (sscanf(value, "%d %d", &number, &amount) != 2) return 0;
    /* A number outside 0 to 5 is accepted but not stored; only a line without two integers fails.
       Amounts are clamped to a byte. */
    if (number >= 0 && number <= 5) d->quantities[number] = byteOf(amount);
    return 1;
}

/* Goes through the keys once in a fixed order, each step using the current line if it matches and
   then reading the next. Absent keys are simply skipped over. Values read go straight into the
   slots for the yarn's index. */
static int yarnPass(FabricReader *r, int index)
{
    YarnDef *d = &r->st->tech.yarns[index];
    YarnColor *c = &r->st->tech.colours[index];
    if (r->line[0] != '#') return PASS_FAIL;
    if (AT(FK_Y_CODE)) { setText(&d->code, removeHead(r->line), SIZE_MAX); CONSUME(); }
    if (AT(FK_Y_NAME)) { setText(&d->name, removeHead(r->line), SIZE_MAX); CONSUME(); }
    if (AT(FK_Y_CCODE)) { setText(&d->colourCode, removeHead(r->line), SIZE_MAX); CONSUME(); }
    if (AT(FK_Y_CNAME)) { setText(&d->colourName, removeHead(r->line), SIZE_MAX); CONSUME(); }
    if (AT(FK_COUNT_UNIT)) {
        int v = intValue(removeHead(r->line));
        if (v < 0 || v > 11) return PASS_FAIL;
        d->countUnit = (unsigned char)v;
        CONSUME();
    }
    if (AT(FK_Y_COUNT)) {
        float v = strtof(removeHead(r->line), NULL);
        /* The lower limit keeps the count above zero and also replaces NaN, which fails the
           comparison. */
        d->count = v >= 0.001f ? v : 0.001f;
        CONSUME();
    }
    if (AT(FK_Y_DIM_FACTOR)) {
        float v = strtof(removeHead(r->line), NULL);
        d->dimFactor = v >= 1 ? v : 1;
        CONSUME();
    }
    /* The position moves on with each match, so several of these lines are passed over if they
       follow the order of the list. */
    for (size_t i = 0; i < sizeof skippedEarly / sizeof *skippedEarly; i++)
        if (AT(skippedEarly[i])) CONSUME();
    if (AT(FK_Y_COLORS)) {
        int v = intValue(removeHead(r->line));
        if (v < 1) return PASS_FAIL;
        d->colours = byteOf(v);
        CONSUME();
    }
    if (AT(FK_Y_LENGTH)) {
        int v = intValue(removeHead(r->line));
        if (v < 1) return PASS_FAIL;
        d->length = byteOf(v);
        CONSUME();
    }
    if (AT(FK_Y_MODEL)) { d->model = byteOf(intValue(removeHead(r->line))); CONSUME(); }
    while (AT(FK_Y_COLOR)) {
        const char *v = removeHead(r->line);
        /* Only a colour line whose value begins with 0 sets the yarn's colour; others are passed
           over. The specification starts two characters in, and the test for an early end keeps v
           + 2 inside the text. */
        if (v[0] == '0' && (v[1] == '\0' || !parseColourSpec(v + 2, c))) return PASS_FAIL;
        CONSUME();
        /* A quantity may follow each colour line, so it is looked for inside the loop as well as
           behind it. */
        if (AT(FK_Y_COL_QUANT)) {
            if (!readQuantity(d, removeHead(r->line))) return PASS_FAIL;
            CONSUME();
        }
    }
    if (AT(FK_Y_COL_QUANT)) {
        if (!readQuantity(d, removeHead(r->line))) return PASS_FAIL;
        CONSUME();
    }
    if (AT(FK_Y_SCANNED_COLORS)) {
        int n = intValue(removeHead(r->line));
        if (n < 1) return PASS_FAIL;
        CONSUME();
        /* This line has no key: it is a bare colour specification, and the first one listed gives
           the yarn its colour. */
        if (!parseColourSpec(r->line, c)) return PASS_FAIL;
        /* The counter is 64 bits wide because n can be INT_MAX, which an int counter could never
           exceed. */
        for (int64_t i = 0; i <= n; i++) CONSUME(); /* the colour lines behind it */
    }
    for (size_t i = 0; i < sizeof skippedLate / sizeof *skippedLate; i++)
        if (AT(skippedLate[i])) CONSUME();
    while (AT(FK_Y_FIBRE)) CONSUME();
    if (AT(FK_Y_BASE_MAX_COLORS)) CONSUME();
    if (AT(FK_Y_CUSTOM_IMAGE)) {
        int w, h, size;
        if (sscanf(removeHead(r->line), "%d %d %d", &w, &h, &size) != 3 || size < 0) return PASS_FAIL;
        /* Raw image bytes follow the line and would be misread as text, so they are jumped over.
           The size is checked first, since a seek past the end succeeds without an error. */
        int64_t left = kl_bytes_left(r->f);
        if (left < 0 || size > left || fseeko(r->f, size, SEEK_CUR) != 0) return PASS_FAIL;
        CONSUME();
    }
    if (AT(FK_Y_END)) return PASS_ENDED;
    return PASS_GO_ON;
}

/* Gives the other letters of a definition the colour of the first. For "ACf", the slots of C and f
   receive A's colour; the yarn definition itself is not copied. */
static void copyYarnColour(FabricTech *tech, const char *letters, int first)
{
    const YarnColor *from = &tech->colours[first];
    for (const char *p = letters + 1; *p; p++) {
        int j = yarnIndex((unsigned char)*p);
        /* The list ends at the first character that is no yarn letter, such as a blank. */
        if (j < 0) break;
        YarnColor *to = &tech->colours[j];
        /* A letter named twice would otherwise free the very texts that are about to be copied. */
        if (to == from) continue;
        freeColour(to);
        /* Each slot gets its own copy, because fabricFreeOwn frees every slot separately. */
        to->code = from->code ? kl_strdup(from->code) : NULL;
        to->name = from->name ? kl_strdup(from->name) : NULL;
        to->L = from->L;
        to->a = from->a;
        to->b = from->b;
        to->red = from->red, to->green = from->green, to->blue = from->blue;
        to->red2 = from->red2, to->green2 = from->green2, to->blue2 = from->blue2;
    }
}

/* Yarn blocks from the current "#Y_DEF=" line on: 1, or 0 when one fails.
 * Leaves the line behind the last block current. */
static int parseYarnBlocks(FabricReader *r)
{
    for (;;) {
        char letters[FABRIC_DEF_ROOM + 1];
        const char *value = removeHead(r->line);
        size_t n = textLength(value);
        if (n > FABRIC_DEF_ROOM) n = FABRIC_DEF_ROOM;
        memcpy(letters, value, n);
        letters[n] = '\0';
        int first = yarnIndex((unsigned char)letters[0]);
        if (first < 0) return 0;
        YarnDef *d = &r->st->tech.yarns[first];
        freeYarn(d);
        /* Defaults for keys the block leaves out; they equal the lowest values yarnPass accepts
           for them. */
        d->colours = 1;
        d->length = 1;
        d->count = 0.001f;
        d->dimFactor = 1;
        if (!nextLine(r)) return 1;
        for (;;) {
            int pass = yarnPass(r, first);
            if (pass == PASS_FAIL) return 0;
            if (pass == PASS_EOF) return 1;
            if (pass == PASS_ENDED) break;
            /* The pass stopped at a line it had no use for at that point, so that line is dropped
               and a new pass begins with the next one. */
            if (!nextLine(r)) return 1;
            if (lineIs(r, r->line, FK_Y_END)) break;
        }
        copyYarnColour(&r->st->tech, letters, first);
        /* Another block must follow at once; any other line ends the list and stays current for
           readFabric to test. */
        if (!nextLine(r) || !lineIs(r, r->line, FK_Y_DEF)) return 1;
    }
}

/* ---- the file ---------------------------------------------------------------------- */

static int readMirror(FILE *f, signed char *mode)
{
    int m;
    if (fscanf(f, "%d\n", &m) != 1) return 0;
    /* Other integers are ignored and leave the mode as it was, which is -1 for a freshly cleared
       fabric. */
    if (m >= -1 && m <= 2) *mode = (signed char)m;
    return 1;
}

static int resolution(float density)
{
    /* A density of 12 gives 30480. Negative, NaN and too large results become 0, as the conversion
       to int would be undefined for them. */
    float v = 2540.0f * density;
    return v >= 0 && v < 2147483520.0f ? (int)v : 0;
}

/* The reading, with this thread's numbers in the "C" locale. */
static int readFabric(FabricState *st, const char *path, KlHeader *hd)
{
    FabricTech *tech = &st->tech;
    FILE *f = NULL;
    int status = kl_try_open(path, NULL, &f, KL_SLOT_COUNT, NULL, 0, KLOAD_OK, NULL);
    if (status != KLOAD_OK) return status;
    FabricReader rd = {f, st->line, 0, st}, *r = &rd;
    /* At most 19 characters are read here. A longer first line would leave its rest for the next
       read, where "TECH" is expected, and the file is refused. */
    if (!fgets(r->line, 20, f) || strlen(r->line) <= 7 || !lineIs(r, r->line, FK_FABRIC))
        return kl_close_file(&f, KLOAD_NOT_FORMAT);
    if (!nextLine(r) || strncmp(r->line, "TECH", 4) != 0) return kl_close_file(&f, KLOAD_NOT_FORMAT);
    /* Placed behind the signature checks, so a file of another kind does not discard the fabric
       already loaded. */
    fabricFreeData(st);
    if (!nextLine(r) || r->line[0] != '#') return kl_close_file(&f, KLOAD_NOT_FORMAT);

    float warpDensity = 0, weftDensity = 0, ignored[7];
    int skip, warpThreads = 0;
    if (fscanf(f, "%f %f\n", &warpDensity, &weftDensity) == 2) {
        /* The file's figures are divided by ten before they are stored, so 120 is kept as 12. */
        tech->warpDensity = warpDensity / 10;
        tech->weftDensity = weftDensity / 10;
    }
    /* Only the second number is used; the others are read to move past them, and the trailing ones
       may be missing. */
    if (fscanf(f, "%d %d %f %f %f %f %f %f %f\n", &skip, &warpThreads, &ignored[0], &ignored[1], &ignored[2],
               &ignored[3], &ignored[4], &ignored[5], &ignored[6]) >= 2)
        tech->warpThreads = warpThreads;

    /* Searches for the warp heading and reads yarn blocks on the way. After a block the loop tests
       the current line before reading on, because parseYarnBlocks may have stopped right at the
       heading. */
    while (strncmp(r->line, "# osnova", 8) != 0 && !r->eof) {
        if (!nextLine(r)) break;
        if (lineIs(r, r->line, FK_Y_DEF) && !parseYarnBlocks(r)) return kl_close_file(&f, KLOAD_BAD_DATA);
    }

    /* Two lines between the heading and the mirror mode are passed over. */
    nextLine(r);
    nextLine(r);
    readMirror(f, &tech->warpMirror);
    if (nextLine(r)) tech->warpText = copyText(r->line, SIZE_MAX);
    nextLine(r);
    /* The colour heading is optional; without it the line just read is dropped and the mode
       follows. */
    if (lineIs(r, r->line, FK_BARVE) || lineIs(r, r->line, FK_COLORS_HEAD)) nextLine(r);
    readMirror(f, &tech->weftMirror);
    if (nextLine(r)) tech->weftText = copyText(r->line, SIZE_MAX);
    /* The next line is only looked at, so its position is noted to return to it. A colour heading
       here marks a layout that is not supported. */
    off_t back = ftello(f);
    if (nextLine(r) && (lineIs(r, r->line, FK_BARVE) || lineIs(r, r->line, FK_COLORS_HEAD))) {
        printf("old file\n");
        return kl_close_file(&f, KLOAD_NOT_FORMAT);
    }
    /* Looking ahead may have reached the end of the file, and nextLine would then refuse to read
       after the seek. */
    r->eof = 0;
    if (back < 0 || fseeko(f, back, SEEK_SET) != 0) return kl_close_file(&f, KLOAD_NOT_FORMAT);

    if (!nextLine(r) || strcmp(r->line, "#BINDING\n") != 0) return kl_close_file(&f, KLOAD_NOT_FORMAT);
    char *weaveLine = kl_weave_line_buffer();
    if (!weaveLine) return kl_close_file(&f, KLOAD_NO_MEMORY);
    /* The heading has already been taken from the file, so the weave reader gets it through its
       own line buffer. */
    strcpy(weaveLine, "#BINDING\n");
    FabricPicture *pic = &st->picture;
    int w = 0, h = 0;
    int weave = readSelvikWeave(f, weaveLine, &pic->kind, &w, &h, &pic->bottomUp, &st->threading, &st->bits);
    fclose(f);
    /* The weave reader may have handed over arrays before it failed; they are freed and cleared
       here so that no later release frees them again. */
    if (weave != 1) {
        free(st->threading);
        free(st->bits);
        st->threading = NULL;
        st->bits = NULL;
        return weave == 2 ? KLOAD_NO_MEMORY : KLOAD_BAD_DATA;
    }
    pic->weaveWidth = w;
    pic->weaveHeight = h;
    pic->threading = st->threading;
    pic->bits = st->bits;
    /* The caller chooses the view through the type it passes in: bilevel asks for the weave alone,
       anything else for the coloured fabric. */
    pic->weaveOnly = hd->type == KLOAD_TYPE_BILEVEL;
    pic->nextRow = 0;

    hd->bottomUp = pic->bottomUp;
    if (pic->weaveOnly) {
        /* Two colours suffice for the weave: 0 is black and 1 is white. */
        memset(hd->cmap, 0, 3);
        memset(hd->cmap + 3, 255, 3);
    } else {
        hd->type = KLOAD_TYPE_CMAP;
        hd->cmap[0] = 0;
    }
    hd->firstPart = 1;
    hd->xres = resolution(tech->warpDensity);
    hd->yres = resolution(tech->weftDensity);
    kl_set_description(hd->description, "\nwarp threads: %u\nwarp density: %.2f\nweft density %.2f",
                       (unsigned)tech->warpThreads, (double)tech->warpDensity,
                       (double)tech->weftDensity);
    hd->mulX = hd->mulY = 1;

    /* Scratch space for building both thread sequences, freed right afterwards whether that worked
       or not. A failure is returned only once the sizes are set. */
    SequenceBuffer buf = {malloc(FABRIC_MAX_THREADS), malloc(FABRIC_MAX_THREADS * sizeof(int32_t)), 0};
    int ok = buf.letters && buf.counts && buildThreadSequences(tech, &buf);
    free(buf.letters);
    free(buf.counts);

    const ThreadSequence *s = kl_fabric_sequences();
    if (!s) return KLOAD_NO_MEMORY;
    if (pic->weaveOnly) {
        pic->width = w;
        pic->height = h;
    } else {
        /* The fabric repeats only when both the thread order and the weave do, so each side is
           worked out from the two lengths: warp for the width, weft for the height. */
        pic->width = repeatSize((int)s[0].threads, w);
        pic->height = repeatSize((int)s[1].threads, h);
        for (int j = 0; j < FABRIC_YARNS; j++) {
            int letter = j < FABRIC_LETTERS ? j : j - FABRIC_LETTERS;
            /* Colour map slots match yarn slots, and a yarn that no thread uses leaves its slot
               untouched. */
            if (s[j < FABRIC_LETTERS ? 0 : 1].usage[letter] == 0) continue;
            const YarnColor *c = &tech->colours[j];
            unsigned char *m = hd->cmap + 3 * j;
            /* Lab values take precedence when any is set, as colours given only in Lab carry white
               as their RGB. */
            if (c->L || c->a || c->b)
                Lab2RGB100(c->L, c->a, c->b, &m[0], &m[1], &m[2]);
            else
                m[0] = c->red, m[1] = c->green, m[2] = c->blue;
        }
    }
    hd->width = pic->width;
    hd->height = pic->height;
    if (!ok) return KLOAD_BAD_DATA;
    /* A weave row packs eight pixels into a byte, a fabric row takes one byte per pixel: a width
       of 10 needs 2 or 10 bytes. */
    int64_t rowBytes = pic->weaveOnly ? ((int64_t)pic->width + 7) / 8 : pic->width;
    return kl_within_limits(pic->width, pic->height, rowBytes * pic->height) ? KLOAD_OK : KLOAD_NO_MEMORY;
}

static int fillFabric(const char *path, KlHeader *hd, int mode)
{
    (void)mode;
    const unsigned char *h = path ? loadImgCheckHeader(path) : NULL;
    /* The word may be followed by more text or a plain line feed, but not directly by a carriage
       return. */
    if (!h || memcmp(h, "# Fabric", 8) != 0 || h[8] == '\r') return KLOAD_NOT_FORMAT;
    /* a thread without its state was never initialised */
    FabricState *st = fabricState();
    if (!st || st->initialised != 1) return KLOAD_NOT_FORMAT;
    if (!fabricPrepare(st)) return KLOAD_NO_MEMORY;
    /* Numbers in the file use a decimal point, which the program's own locale may not accept. The
       switch affects this thread only, and wrapping the call restores the old locale on each of
       readFabric's returns. */
    locale_t previous = uselocale(st->numbers);
    int status = readFabric(st, path, hd);
    uselocale(previous);
    return status;
}

KL_TRY_LOAD(readHeaderFabric, fillFabric)

static int releaseFabric(void)
{
    FabricState *st = fabricState();
    /* The keyword table, line buffer and locale remain, so the thread can load again without a new
       initialisation. */
    if (st) fabricFreeData(st);
    return KLOAD_OK;
}

KL_LOADER(Fabric, readHeaderFabric, readRowsFabric, releaseFabric)
