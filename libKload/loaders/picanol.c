/* Picanol .DES pattern files: XML patterns of weft colour, motion, pick
 * density, speed and a dobby table, packed into 64-bit pick rows. */
#include <stdlib.h>
#include <string.h>

#include "frame_p.h"
#include "dobby_p.h"
#include "kl_context.h"
#include "kl_header.h"
#include "kload_p.h"

/* Turns the text of a pattern file into eight-byte pick rows in a table owned by the calling
   thread. fillPicanolDES feeds the file line by line to readLine, which remembers the open pattern
   in flags, sizes the rows from nrOfLines and passes data lists to readData. What depends on the
   whole file, the colour limit and the dobby lookup, waits for finishRows. A header-only load
   walks the same lines but only counts rows. readRowsPicanolDES then serves the bands from the
   same thread's table. */
#define PICANOL_LINE 1000000
#define PICANOL_ROW 8
/* Shaft bits start at bit 40, so 24 of them end exactly at bit 63, the last of a row. */
#define PICANOL_SHAFTS 24

/* The order is also the priority in targetOf, and PAT_COUNT doubles there as the number for the
   dobby table. */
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

/* The calling thread's pick rows; NULL out of memory. */
KL_STATE_GETTER(DobbyTable, picanolRows, KL_SLOT_PICANOL, dobbyTableRelease)

/* Grows the row count to n; a full load (make) grows the table with it,
 * keeping the rows filled and clearing the new ones. 0 when out of memory. */
static int ensureRows(DobbyTable *r, int n, int make)
{
    /* The count never shrinks, so the table ends up as long as the longest pattern. */
    if (n <= r->count)
        return 1;
    if (make) {
        /* The result goes to a separate pointer so that the old rows are still owned by the table
           if this fails. */
        unsigned char *t = realloc(r->rows, (size_t)n * PICANOL_ROW);
        if (!t)
            return 0;
        memset(t + (size_t)r->count * PICANOL_ROW, 0, (size_t)(n - r->count) * PICANOL_ROW);
        r->rows = t;
    }
    r->count = n;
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
    /* Further digits are skipped once v reaches 10^12, which keeps it below 10^13 and far from
       overflow. */
    for (; *s >= '0' && *s <= '9'; s++)
        if (v < 1000000000000LL)
            v = v * 10 + (*s - '0');
    return negative ? -v : v;
}

/* A pattern token: the digits behind its last non-digit, all of them when
 * it has nothing else; 0 when none. */
static int64_t tokenValue(const char *s, size_t n)
{
    /* Scans back from the end of the token: "a3" gives 3, while "3 " gives 0 because its last
       character is no digit. */
    size_t i = n;
    while (i > 0 && s[i - 1] >= '0' && s[i - 1] <= '9')
        i--;
    int64_t v = 0;
    for (; i < n; i++)
        if (v < 1000000000000LL)
            v = v * 10 + (s[i] - '0');
    return v;
}

/* Parse state of one load. The out table is borrowed from the thread's slot; indices and table
   belong to this struct and are freed by fillPicanolDES on success and failure alike. */
typedef struct {
    DobbyTable *out;
    int pattern[PAT_COUNT];
    int dobbyTable;
    int lines[PAT_COUNT];
    int tableLength;
    int64_t maxColors;
    int32_t *indices; /* lines[PAT_DOBBY] entries */
    uint32_t *table;  /* tableLength entries */
} PicanolState;

static void setBit(PicanolState *s, int k, int64_t bit)
{
    DobbyTable *r = s->out;
    /* Bits count from the top of byte 0, so bit 17 is mask 0x40 in byte 2. Picks or bits outside
       the table are ignored, which is how a colour token of 0 (bit -1) sets nothing. */
    if (k < r->count && bit >= 0 && bit < PICANOL_ROW * 8)
        r->rows[(size_t)k * PICANOL_ROW + (size_t)(bit >> 3)] |= (unsigned char)(0x80 >> (bit & 7));
}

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
    /* Ends at the announced line count or at the last token, whichever comes first, so a list that
       is too long cannot write past its array. */
    for (int k = 0; k < count; k++) {
        const char *comma = strchr(t, ',');
        size_t n = comma ? (size_t)(comma - t) : strlen(t);
        if (target == PAT_COUNT) {
            s->table[k] = (uint32_t)decimalOf(t);
        } else {
            int64_t v = tokenValue(t, n);
            switch (target) {
            case PAT_MOTION:
                /* Assigned, not ORed: a motion other than 1 sets bit 16 and resets bits 17 to 23
                   of that pick. */
                if (v != 1 && k < s->out->count)
                    s->out->rows[(size_t)k * PICANOL_ROW + 2] = 0x80;
                break;
            case PAT_COLOR: setBit(s, k, v - 1); break;
            /* Indices become zero-based. Token 0 and values too large for 32 bits become -1, which
               finishRows skips. */
            case PAT_DOBBY: s->indices[k] = v - 1 < -1 ? -1 : v - 1 > 0x7FFFFFFF ? -1 : (int32_t)(v - 1); break;
            /* Token 1 is bit 24 here and bit 32 for speed. */
            case PAT_DENSITY: setBit(s, k, 24 + v - 1); break;
            case PAT_SPEED: setBit(s, k, 32 + v - 1); break;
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
    /* Taken after the tags are handled, so attributes on a pattern's start line already count for
       it. */
    int target = targetOf(s);
    const char *count = parseOneLineTagXML(line, "nrOfLines");
    if (count && target >= 0) {
        int64_t n = decimalOf(count);
        /* The limit must come before the casts to int and the allocations below. */
        if (n > KL_MAX_DIMENSION)
            return KLOAD_BAD_DATA;
        if (n >= 1) {
            if (target == PAT_COUNT) {
                s->tableLength = (int)n;
                if (full) {
                    /* A repeated nrOfLines replaces the array, so the earlier one is released
                       first. */
                    free(s->table);
                    s->table = calloc((size_t)n, sizeof *s->table);
                    if (!s->table)
                        return KLOAD_NO_MEMORY;
                }
            } else {
                s->lines[target] = (int)n;
                if (!dobbyWithinLimits(PICANOL_ROW * 8, n))
                    return KLOAD_NO_MEMORY;
                /* Rows must exist before the data attribute is read, even when both stand on one
                   line. */
                if (!ensureRows(s->out, (int)n, full))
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
    /* Header-only loads stop here; in a full load, nothing is stored until some nrOfLines has
       created rows. */
    if (!full || !s->out->rows)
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
    /* The colour bit numbered maxColors is moved to bit 17. With a limit of 8, colour token 9 has
       set bit 8, which is mask 0x80 in byte 1; it is cleared and bit 17 set instead. The upper
       bound keeps the byte inside the row. */
    if (s->maxColors >= 1 && s->maxColors < PICANOL_ROW * 8)
        for (int k = 0; k < s->lines[PAT_COLOR] && k < s->out->count; k++) {
            unsigned char *b = s->out->rows + (size_t)k * PICANOL_ROW + (size_t)(s->maxColors >> 3);
            unsigned char mask = (unsigned char)(0x80 >> (s->maxColors & 7));
            if (*b & mask) {
                *b &= (unsigned char)~mask;
                setBit(s, k, 17);
            }
        }
    if (s->indices && s->table)
        for (int k = 0; k < s->lines[PAT_DOBBY] && k < s->out->count; k++) {
            int32_t i = s->indices[k];
            /* Indices and table length come from separate places in the file, so each index is
               checked before use. */
            if (i < 0 || i >= s->tableLength)
                continue;
            /* Table bit j becomes row bit 40 + j: an entry of 5 sets bits 40 and 42, making byte 5
               0xA0. */
            for (int j = 0; j < PICANOL_SHAFTS; j++)
                if (s->table[i] & (1u << j))
                    setBit(s, k, 40 + j);
        }
}

static int fillPicanolDES(const char *path, KlHeader *hd, int mode)
{
    const char *h = (const char *)loadImgCheckHeader(path);
    if (!h || strncmp(h, "<?xml version=", 14) != 0)
        return KLOAD_NOT_FORMAT;
    DobbyTable *out = picanolRows();
    FILE *f = NULL;
    int status = kl_try_open(path, ".des", out ? &f : NULL, KL_SLOT_PICANOL, NULL, 0, KLOAD_OK, NULL);
    if (status != KLOAD_OK)
        return status;
    hd->height = 0;
    hd->width = PICANOL_ROW * 8;
    char *line = malloc(PICANOL_LINE + 1);
    if (!line)
        return kl_close_file(&f, KLOAD_NO_MEMORY);
    int full = mode != KLOAD_MODE_HEADER;
    PicanolState s;
    memset(&s, 0, sizeof s);
    s.out = out;
    status = KLOAD_OK;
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
    /* Needs both arrays, so it runs before they are freed. */
    if (status == KLOAD_OK && full)
        finishRows(&s);
    free(s.indices);
    free(s.table);
    /* A file without any usable nrOfLines is XML of some other kind. */
    if (status == KLOAD_OK && out->count == 0)
        status = KLOAD_NOT_FORMAT;
    if (status != KLOAD_OK) {
        dobbyTableFree(out);
        return status;
    }
    out->next = 0;
    out->rowBytes = PICANOL_ROW;
    dobbyStandardOutputs(hd, PICANOL_ROW * 8, out->count);
    kl_set_description(hd->description, " ");
    return KLOAD_OK;
}

KL_TRY_LOAD(readHeaderPicanolDES, fillPicanolDES)

static int readRowsPicanolDES(unsigned char *rows, int count, int stride)
{
    return dobbyTableBand(picanolRows(), rows, count, stride);
}

KL_LOADER_SLOT(PicanolDES, readHeaderPicanolDES, readRowsPicanolDES, KL_SLOT_PICANOL)
