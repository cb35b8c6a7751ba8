/* Picanol .DES pattern files: XML patterns of weft colour, motion, pick
 * density, speed and a dobby table, packed into 64-bit pick rows. */
#include <stdlib.h>
#include <string.h>

#include "dobby_p.h"
#include "kload_p.h"

#define PICANOL_LINE 1000000
#define PICANOL_ROW 8
#define PICANOL_SHAFTS 24

enum { PAT_MOTION, PAT_COLOR, PAT_DOBBY, PAT_DENSITY, PAT_SPEED, PAT_COUNT };

/* Start texts of the patterns, in the order they are looked for. */
static const struct {
    const char *text;
    int pattern;
} patternStarts[] = {
    {"<pattern type=\"CrammingMotion\">", PAT_MOTION}, {"<pattern type=\"PleatedFabric\">", PAT_MOTION},
    {"<pattern type=\"Color\">", PAT_COLOR},           {"<pattern type=\"Dobby\">", PAT_DOBBY},
    {"<pattern type=\"PickDensity\">", PAT_DENSITY},   {"<pattern type=\"Speed\">", PAT_SPEED},
};

static _Thread_local unsigned char *picanolRows;
static _Thread_local int picanolRowCount;
static _Thread_local int picanolNextRow;
static _Thread_local int releaseRegistered;

static void freeRows(void)
{
    free(picanolRows);
    picanolRows = NULL;
    picanolRowCount = 0;
    picanolNextRow = 0;
}

static void releasePicanol(void *unused)
{
    (void)unused;
    freeRows();
}

/* Grows the row count to n; a full load (make) grows the table with it,
 * keeping the rows filled and clearing the new ones. 0 when out of memory. */
static int ensurePicanolRows(int n, int make)
{
    if (n <= picanolRowCount)
        return 1;
    if (make) {
        unsigned char *t = realloc(picanolRows, (size_t)n * PICANOL_ROW);
        if (!t)
            return 0;
        memset(t + (size_t)picanolRowCount * PICANOL_ROW, 0, (size_t)(n - picanolRowCount) * PICANOL_ROW);
        picanolRows = t;
    }
    picanolRowCount = n;
    return 1;
}

/* Leading decimal, saturated; 0 without digits. */
static int64_t decimalOf(const char *s)
{
    while (*s == ' ' || *s == '\t')
        s++;
    int negative = *s == '-';
    if (*s == '-' || *s == '+')
        s++;
    int64_t v = 0;
    for (; *s >= '0' && *s <= '9'; s++)
        if (v < 1000000000000LL)
            v = v * 10 + (*s - '0');
    return negative ? -v : v;
}

/* A pattern token: the digits behind its last non-digit, all of them when
 * it has nothing else; 0 when none. */
static int64_t tokenValue(const char *s, size_t n)
{
    size_t i = n;
    while (i > 0 && s[i - 1] >= '0' && s[i - 1] <= '9')
        i--;
    int64_t v = 0;
    for (; i < n; i++)
        if (v < 1000000000000LL)
            v = v * 10 + (s[i] - '0');
    return v;
}

static void setBit(int k, int64_t bit)
{
    if (k < picanolRowCount && bit >= 0 && bit < PICANOL_ROW * 8)
        picanolRows[(size_t)k * PICANOL_ROW + (size_t)(bit >> 3)] |= (unsigned char)(0x80 >> (bit & 7));
}

typedef struct {
    int pattern[PAT_COUNT];
    int dobbyTable;
    int lines[PAT_COUNT];
    int tableLength;
    int64_t maxColors;
    int32_t *indices; /* lines[PAT_DOBBY] entries */
    uint32_t *table;  /* tableLength entries */
} PicanolState;

/* Target of nrOfLines and data: the first set flag; -1 none, PAT_COUNT the
 * dobby table. */
static int targetOf(const PicanolState *s)
{
    for (int p = 0; p < PAT_COUNT; p++)
        if (s->pattern[p])
            return p;
    return s->dobbyTable ? PAT_COUNT : -1;
}

static void readData(PicanolState *s, int target, const char *data)
{
    int count = target == PAT_COUNT ? s->tableLength : s->lines[target];
    if (target == PAT_COUNT && !s->table)
        return;
    if (target == PAT_DOBBY && !s->indices)
        return;
    const char *t = data;
    for (int k = 0; k < count; k++) {
        const char *comma = strchr(t, ',');
        size_t n = comma ? (size_t)(comma - t) : strlen(t);
        if (target == PAT_COUNT) {
            s->table[k] = (uint32_t)decimalOf(t);
        } else {
            int64_t v = tokenValue(t, n);
            switch (target) {
            case PAT_MOTION:
                if (v != 1 && k < picanolRowCount)
                    picanolRows[(size_t)k * PICANOL_ROW + 2] = 0x80;
                break;
            case PAT_COLOR: setBit(k, v - 1); break;
            case PAT_DOBBY: s->indices[k] = v - 1 < -1 ? -1 : v - 1 > 0x7FFFFFFF ? -1 : (int32_t)(v - 1); break;
            case PAT_DENSITY: setBit(k, 24 + v - 1); break;
            case PAT_SPEED: setBit(k, 32 + v - 1); break;
            default: break;
            }
        }
        if (!comma)
            break;
        t = comma + 1;
    }
}

/* Handles one line; returns 0, or a status that ends the load. */
static int readLine(PicanolState *s, char *line, int full)
{
    for (size_t i = 0; i < sizeof patternStarts / sizeof patternStarts[0]; i++)
        if (strstr(line, patternStarts[i].text)) {
            s->pattern[patternStarts[i].pattern] = 1;
            break;
        }
    if (strstr(line, "</pattern>"))
        memset(s->pattern, 0, sizeof s->pattern);
    if (strstr(line, "<table type=\"Dobby\">"))
        s->dobbyTable = 1;
    if (strstr(line, "</table>"))
        s->dobbyTable = 0;
    int target = targetOf(s);
    const char *count = parseOneLineTagXML(line, "nrOfLines");
    if (count && target >= 0) {
        int64_t n = decimalOf(count);
        if (n > KL_MAX_DIMENSION)
            return KLOAD_BAD_DATA;
        if (n >= 1) {
            if (target == PAT_COUNT) {
                s->tableLength = (int)n;
                if (full) {
                    free(s->table);
                    s->table = calloc((size_t)n, sizeof *s->table);
                    if (!s->table)
                        return KLOAD_NO_MEMORY;
                }
            } else {
                s->lines[target] = (int)n;
                if (!ensurePicanolRows((int)n, full))
                    return KLOAD_NO_MEMORY;
                if (target == PAT_DOBBY && full) {
                    free(s->indices);
                    s->indices = calloc((size_t)n, sizeof *s->indices);
                    if (!s->indices)
                        return KLOAD_NO_MEMORY;
                }
            }
        }
    }
    if (!full || !picanolRows)
        return KLOAD_OK;
    const char *colors = parseOneLineTagXML(line, "maxNrClrs");
    if (colors)
        s->maxColors = decimalOf(colors);
    const char *data = parseOneLineTagXML(line, "data");
    if (data && target >= 0)
        readData(s, target, data);
    return KLOAD_OK;
}

static void finishRows(PicanolState *s)
{
    if (s->maxColors >= 1 && s->maxColors < PICANOL_ROW * 8)
        for (int k = 0; k < s->lines[PAT_COLOR] && k < picanolRowCount; k++) {
            unsigned char *b = picanolRows + (size_t)k * PICANOL_ROW + (size_t)(s->maxColors >> 3);
            unsigned char mask = (unsigned char)(0x80 >> (s->maxColors & 7));
            if (*b & mask) {
                *b &= (unsigned char)~mask;
                setBit(k, 17);
            }
        }
    if (s->indices && s->table)
        for (int k = 0; k < s->lines[PAT_DOBBY] && k < picanolRowCount; k++) {
            int32_t i = s->indices[k];
            if (i < 0 || i >= s->tableLength)
                continue;
            for (int j = 0; j < PICANOL_SHAFTS; j++)
                if (s->table[i] & (1u << j))
                    setBit(k, 40 + j);
        }
}

static int tryLoadPicanolDES(const char *path, unsigned char *type, int *width, int *height, int *xres, int *yres,
                             int *mulX, int *mulY, unsigned char *cmap, char *description, unsigned char *bottomUp,
                             unsigned char *firstPart, int mode)
{
    (void)cmap;
    const char *h = (const char *)loadImgCheckHeader(path);
    if (!h || strncmp(h, "<?xml version=", 14) != 0 || strlen(path) <= 4 || !kl_has_suffix3(path, "des"))
        return KLOAD_NOT_FORMAT;
    if (!releaseRegistered) {
        if (kl_at_thread_exit(releasePicanol, NULL) != 0)
            return KLOAD_NO_MEMORY;
        releaseRegistered = 1;
    }
    FILE *f = fopen(path, "rb");
    if (!f)
        return KLOAD_CANNOT_OPEN;
    freeRows();
    *height = 0;
    *width = PICANOL_ROW * 8;
    char *line = malloc(PICANOL_LINE + 1);
    if (!line) {
        fclose(f);
        return KLOAD_NO_MEMORY;
    }
    int full = mode != KLOAD_MODE_HEADER;
    PicanolState s;
    memset(&s, 0, sizeof s);
    int status = KLOAD_OK;
    for (;;) {
        if (!fgetsDosMac(line, PICANOL_LINE + 1, f)) {
            if (feof(f) || ferror(f))
                break;
            continue; /* an empty line */
        }
        status = readLine(&s, line, full);
        if (status != KLOAD_OK)
            break;
    }
    fclose(f);
    free(line);
    if (status == KLOAD_OK && full)
        finishRows(&s);
    free(s.indices);
    free(s.table);
    if (status == KLOAD_OK && picanolRowCount == 0)
        status = KLOAD_NOT_FORMAT;
    if (status != KLOAD_OK) {
        freeRows();
        return status;
    }
    picanolNextRow = 0;
    dobbyStandardOutputs(type, width, height, xres, yres, mulX, mulY, bottomUp, firstPart, PICANOL_ROW * 8,
                         picanolRowCount);
    kl_set_description(description, " ");
    return KLOAD_OK;
}

static int loadBandPicanolDES(unsigned char *rows, int count, int stride)
{
    if (!rows || count < 0 || stride < 0)
        return KLOAD_BAD_DATA;
    memset(rows, 0, (size_t)count * (size_t)stride);
    if (!picanolRows)
        return KLOAD_BAD_DATA;
    dobbyCopyTableRows(picanolRows, PICANOL_ROW, picanolRowCount, &picanolNextRow, rows, count, stride);
    return KLOAD_OK;
}

static int endLoadPicanolDES(void)
{
    freeRows();
    return KLOAD_OK;
}

int registerLoadPicanolDES(void)
{
    return registerLoader(tryLoadPicanolDES, loadBandPicanolDES, endLoadPicanolDES);
}
