/* WIF weaving files: the drawdown of threading, tie-up and treadling or of
 * the lift plan, one row per pick, a set pixel where the warp end rises.
 * The file is read once; the rows are composed as the band callback asks,
 * each distinct shed once per band. */
#include <stdlib.h>
#include <string.h>

#include "frame_p.h"
#include "kl_context.h"
#include "kl_header.h"
#include "kload_p.h"

#define WIF_LINE 49152
#define WIF_HEADER_LINES 11
#define WIF_SHAFTS 8192 /* shafts and treadles 1 to this */
#define WIF_MASK_BUDGET (4 << 20)
#define WIF_PICTURE_PER_BYTE 64 /* picture bytes a byte of the file may describe */

/* Functions that get the state as W and reach it through W alone, kept
 * whole rather than specialised on one caller's state. */
#if defined(__GNUC__) && !defined(__clang__)
#define WIF_OUT_OF_LINE __attribute__((noipa))
#else
#define WIF_OUT_OF_LINE __attribute__((noinline))
#endif
#define WIF_CACHE 1024 /* sheds remembered per band, half of them used */

enum {
    SEC_NONE,
    SEC_CONTENTS,
    SEC_WEAVING,
    SEC_WARP,
    SEC_WEFT,
    SEC_THREADING,
    SEC_LIFTPLAN,
    SEC_TIEUP,
    SEC_TREADLING,
    SEC_OTHER,
    SEC_COUNT
};

static const struct {
    const char *prefix;
    int section;
} wifSections[] = {
    {"[contents]", SEC_CONTENTS}, {"[weaving]", SEC_WEAVING},   {"[warp]", SEC_WARP},   {"[weft]", SEC_WEFT},
    {"[threading]", SEC_THREADING}, {"[liftplan]", SEC_LIFTPLAN}, {"[tieup]", SEC_TIEUP}, {"[treadling]", SEC_TREADLING},
};

/* One numbered line of a list section: its 0-based values in the pool. */
typedef struct {
    int32_t index;
    uint32_t start, count;
} WifLine;

typedef struct {
    WifLine *lines;
    size_t n, cap;
} WifLines;

typedef struct {
    uint16_t *v;
    size_t n, cap;
} WifPool;

/* A table of value lists, one per slot: slot i holds vals[start[i]] to
 * vals[start[i + 1] - 1]. */
typedef struct {
    uint32_t *start;
    uint16_t *vals;
} WifTable;

enum { SHED_CLEAR, SHED_LIFTPLAN, SHED_TREADLES };

typedef struct {
    int loaded;
    int width, height, bytesPerRow, nextRow;
    int shed;
    int rowBytes, tieRows;
    WifTable threads, picks;
    unsigned char *tieup;  /* tieRows x rowBytes */
    unsigned char *lift;   /* the shed of one pick, rowBytes */
    unsigned char *cache;  /* WIF_CACHE sheds */
    uint64_t *endMasks;    /* per shaft the ends on it, words of bytesPerRow bytes; or null */
    size_t maskWords;
    uint64_t *cacheHash;   /* WIF_CACHE each */
    int *cacheRow;         /* row of the current band, or -1 */
    int cacheUsed;
} WifState;

static void freeTable(WifTable *t)
{
    free(t->start);
    free(t->vals);
    t->start = NULL;
    t->vals = NULL;
}

static void freeWif(void *state)
{
    WifState *W = state;
    freeTable(&W->threads);
    freeTable(&W->picks);
    free(W->tieup);
    free(W->lift);
    free(W->cache);
    free(W->endMasks);
    free(W->cacheHash);
    free(W->cacheRow);
    W->tieup = W->lift = W->cache = NULL;
    W->endMasks = NULL;
    W->cacheHash = NULL;
    W->cacheRow = NULL;
    W->loaded = 0;
}

KL_STATE_GETTER(WifState, wifState, KL_SLOT_WIF, freeWif)

/* ---- text -------------------------------------------------------------------- */

/* The next line, "" for an empty one; 0 at the end of the file. */
static int nextLine(char *buffer, FILE *f)
{
    if (fgetsDosMac(buffer, WIF_LINE + 1, f))
        return 1;
    if (feof(f) || ferror(f))
        return 0;
    buffer[0] = '\0';
    return 1;
}

static int startsWith(const char *s, const char *prefix)
{
    return strncmp(s, prefix, strlen(prefix)) == 0;
}

/* Blanks, a sign and digits; 0 without digits. *digits tells whether any
 * came. Saturates far beyond every limit. */
static int64_t leadingInt(const char **text, int *digits)
{
    const char *s = *text;
    while (*s == ' ' || (*s >= '\t' && *s <= '\r'))
        s++;
    int negative = *s == '-';
    if (*s == '-' || *s == '+')
        s++;
    int64_t v = 0;
    int any = 0;
    while (*s >= '0' && *s <= '9') {
        if (v < 1000000000000LL)
            v = v * 10 + (*s - '0');
        s++;
        any = 1;
    }
    *text = s;
    if (digits)
        *digits = any;
    return negative ? -v : v;
}

static int valueOf(const char *line)
{
    const char *s = removeHead((char *)line);
    int64_t v = leadingInt(&s, NULL);
    return v > 0x7FFFFFFF ? 0x7FFFFFFF : v < -0x7FFFFFFF ? -0x7FFFFFFF : (int)v;
}

static int yes(const char *value)
{
    return startsWith(value, "yes") || startsWith(value, "1") || startsWith(value, "on") || startsWith(value, "true");
}

/* ---- list sections ------------------------------------------------------------- */

static int poolPush(WifPool *p, uint16_t v)
{
    if (p->n == p->cap) {
        size_t cap = p->cap ? p->cap * 2 : 256;
        uint16_t *n = realloc(p->v, cap * sizeof *n);
        if (!n)
            return 0;
        p->v = n;
        p->cap = cap;
    }
    p->v[p->n++] = v;
    return 1;
}

static int linePush(WifLines *l, WifLine line)
{
    if (l->n == l->cap) {
        size_t cap = l->cap ? l->cap * 2 : 64;
        WifLine *n = realloc(l->lines, cap * sizeof *n);
        if (!n)
            return 0;
        l->lines = n;
        l->cap = cap;
    }
    l->lines[l->n++] = line;
    return 1;
}

/* "n=a,b,...": line n with the items 1 to 8,192 as 0-based values; lines
 * without such an item, or with n outside 1 to limit, are dropped.
 * Returns 0 when out of memory. */
static int readList(const char *line, int64_t limit, WifLines *lines, WifPool *pool)
{
    const char *s = line;
    int digits;
    int64_t n = leadingInt(&s, &digits);
    if (!digits || *s != '=' || n < 1 || n > limit)
        return 1;
    s++;
    size_t first = pool->n;
    for (;;) {
        int64_t v = leadingInt(&s, NULL);
        if (v >= 1 && v <= WIF_SHAFTS && !poolPush(pool, (uint16_t)(v - 1)))
            return 0;
        while (*s && *s != ',')
            s++;
        if (!*s)
            break;
        s++;
    }
    if (pool->n == first)
        return 1;
    WifLine l = {(int32_t)(n - 1), (uint32_t)first, (uint32_t)(pool->n - first)};
    return linePush(lines, l);
}

/* Slot tables from lines: lastWins keeps the last line of a slot, else the
 * lines of a slot add up. A slot without a line gets its own number as its
 * value when straight is set (and the number is below 8,192). */
static int buildTable(WifTable *t, const WifLines *lines, const WifPool *pool, int slots, int lastWins,
                      int straight)
{
    int32_t *owner = NULL;
    t->start = calloc((size_t)slots + 1, sizeof *t->start);
    if (!t->start)
        return 0;
    if (lastWins) {
        owner = malloc((size_t)slots * sizeof *owner);
        if (!owner)
            return 0;
        for (int i = 0; i < slots; i++)
            owner[i] = -1;
    }
    for (size_t k = 0; k < lines->n; k++) {
        const WifLine *l = &lines->lines[k];
        if (l->index >= slots)
            continue;
        if (lastWins)
            owner[l->index] = (int32_t)k;
        else
            t->start[l->index + 1] += l->count;
    }
    if (lastWins)
        for (int i = 0; i < slots; i++)
            if (owner[i] >= 0)
                t->start[i + 1] = lines->lines[owner[i]].count;
    for (int i = 0; i < slots; i++)
        if (straight && t->start[i + 1] == 0 && i < WIF_SHAFTS)
            t->start[i + 1] = 1;
    for (int i = 0; i < slots; i++)
        t->start[i + 1] += t->start[i];
    t->vals = malloc((t->start[slots] ? t->start[slots] : 1) * sizeof *t->vals);
    uint32_t *fill = malloc(((size_t)slots + 1) * sizeof *fill);
    if (!t->vals || !fill) {
        free(fill);
        free(owner);
        return 0;
    }
    memcpy(fill, t->start, ((size_t)slots + 1) * sizeof *fill);
    for (size_t k = 0; k < lines->n; k++) {
        const WifLine *l = &lines->lines[k];
        if (l->index >= slots || (lastWins && owner[l->index] != (int32_t)k))
            continue;
        memcpy(t->vals + fill[l->index], pool->v + l->start, l->count * sizeof *t->vals);
        fill[l->index] += l->count;
    }
    for (int i = 0; i < slots; i++)
        if (fill[i] == t->start[i] && t->start[i + 1] > t->start[i])
            t->vals[fill[i]] = (uint16_t)i;
    free(fill);
    free(owner);
    return 1;
}

/* ---- the load -------------------------------------------------------------------- */

typedef struct {
    int tieupFlag, threadingFlag, treadlingFlag, liftplanFlag;
    int shafts, treadles, warpThreads, weftThreads;
    int threadingLines, treadlingLines, liftplanLines; /* lines that name a thread */
    WifLines lines[SEC_COUNT];
    WifPool pool;
} WifFile;

static void freeFile(WifFile *w)
{
    for (int s = 0; s < SEC_COUNT; s++)
        free(w->lines[s].lines);
    free(w->pool.v);
}

static int sectionOf(const char *line)
{
    for (size_t i = 0; i < sizeof wifSections / sizeof wifSections[0]; i++)
        if (startsWith(line, wifSections[i].prefix))
            return wifSections[i].section;
    return SEC_OTHER;
}

/* Whether a list line "n=..." names thread n. */
static int namesThread(const char *line)
{
    int digits;
    int64_t n = leadingInt(&line, &digits);
    return digits && *line == '=' && n >= 1 && n <= KL_MAX_DIMENSION;
}

/* Reads every section; the list sections only when lists is set, though
 * their lines that name a thread are always counted. Returns 0 when out of
 * memory. */
static int readSections(FILE *f, char *line, WifFile *w, int lists)
{
    int section = SEC_NONE;
    while (nextLine(line, f)) {
        /* list lines hold numbers only; names are matched in lower case */
        if (line[0] == '[' || section < SEC_THREADING)
            stringToLower(line);
        if (line[0] == '[') {
            section = sectionOf(line);
            continue;
        }
        const char *value = section == SEC_CONTENTS ? removeHead(line) : "";
        switch (section) {
        case SEC_CONTENTS:
            if (startsWith(line, "tieup="))
                w->tieupFlag = yes(value);
            else if (startsWith(line, "threading="))
                w->threadingFlag = yes(value);
            else if (startsWith(line, "treadling="))
                w->treadlingFlag = yes(value);
            else if (startsWith(line, "liftplan="))
                w->liftplanFlag = yes(value);
            break;
        case SEC_WEAVING:
            if (startsWith(line, "shafts=") && valueOf(line) > 0)
                w->shafts = valueOf(line);
            else if (startsWith(line, "treadles=") && valueOf(line) > 0)
                w->treadles = valueOf(line);
            break;
        case SEC_WARP:
        case SEC_WEFT:
            if (startsWith(line, "threads=") && valueOf(line) > 0)
                *(section == SEC_WARP ? &w->warpThreads : &w->weftThreads) = valueOf(line);
            break;
        case SEC_THREADING:
        case SEC_TREADLING:
        case SEC_LIFTPLAN:
        case SEC_TIEUP:
            if (section != SEC_TIEUP && namesThread(line))
                ++*(section == SEC_THREADING   ? &w->threadingLines
                    : section == SEC_TREADLING ? &w->treadlingLines
                                               : &w->liftplanLines);
            if (lists &&
                !readList(line, section == SEC_TIEUP ? WIF_SHAFTS : KL_MAX_DIMENSION, &w->lines[section], &w->pool))
                return 0;
            break;
        default: break;
        }
    }
    return 1;
}

static int maxValue(const WifTable *t, int slots)
{
    int m = -1;
    for (uint32_t i = 0; i < t->start[slots]; i++)
        if (t->vals[i] > m)
            m = t->vals[i];
    return m;
}

static void setBit(unsigned char *row, int bit)
{
    row[bit >> 3] |= (unsigned char)(0x80 >> (bit & 7));
}

/* The tables of the full load from what the file holds. */
static WIF_OUT_OF_LINE int buildDrawdown(WifState *W, const WifFile *w)
{
    if (w->liftplanFlag)
        W->shed = SHED_LIFTPLAN;
    else if (w->treadlingFlag || w->tieupFlag || w->threadingFlag)
        W->shed = SHED_TREADLES;
    else
        W->shed = SHED_CLEAR;
    if (!buildTable(&W->threads, &w->lines[SEC_THREADING], &w->pool, W->width, 1, !w->threadingFlag))
        return 0;
    int shaftMax = maxValue(&W->threads, W->width);
    W->rowBytes = shaftMax < 0 ? 1 : shaftMax / 8 + 1;
    int rowBits = W->rowBytes * 8;
    if (W->shed == SHED_LIFTPLAN &&
        !buildTable(&W->picks, &w->lines[SEC_LIFTPLAN], &w->pool, W->height, 0, 0))
        return 0;
    if (W->shed == SHED_TREADLES) {
        if (!buildTable(&W->picks, &w->lines[SEC_TREADLING], &w->pool, W->height, 1, !w->treadlingFlag))
            return 0;
        W->tieRows = maxValue(&W->picks, W->height) + 1;
        W->tieup = calloc(W->tieRows ? (size_t)W->tieRows : 1, (size_t)W->rowBytes);
        if (!W->tieup)
            return 0;
        if (!w->tieupFlag)
            for (int n = 0; n < W->tieRows && n < rowBits; n++)
                setBit(W->tieup + (size_t)n * (size_t)W->rowBytes, n);
        const WifLines *tie = &w->lines[SEC_TIEUP];
        for (size_t k = 0; k < tie->n; k++) {
            if (tie->lines[k].index >= W->tieRows)
                continue;
            unsigned char *row = W->tieup + (size_t)tie->lines[k].index * (size_t)W->rowBytes;
            for (uint32_t i = 0; i < tie->lines[k].count; i++)
                if (w->pool.v[tie->lines[k].start + i] < rowBits)
                    setBit(row, w->pool.v[tie->lines[k].start + i]);
        }
    }
    /* few shafts: rows are made as the union of the ends of each raised shaft */
    W->maskWords = ((size_t)W->bytesPerRow + 7) / 8;
    if ((size_t)rowBits * W->maskWords * 8 <= WIF_MASK_BUDGET) {
        W->endMasks = calloc(((size_t)rowBits + 1) * W->maskWords, sizeof *W->endMasks);
        if (!W->endMasks)
            return 0;
        for (int x = 0; x < W->width; x++)
            for (uint32_t i = W->threads.start[x]; i < W->threads.start[x + 1]; i++) {
                unsigned char *m = (unsigned char *)(W->endMasks + W->threads.vals[i] * W->maskWords);
                setBit(m, x);
            }
    }
    W->lift = malloc((size_t)W->rowBytes);
    W->cache = malloc((size_t)WIF_CACHE * (size_t)W->rowBytes);
    W->cacheHash = malloc(WIF_CACHE * sizeof *W->cacheHash);
    W->cacheRow = malloc(WIF_CACHE * sizeof *W->cacheRow);
    return W->lift && W->cache && W->cacheHash && W->cacheRow;
}

static int wifFail(WifState *W, FILE *f, char *line, WifFile *w, int status)
{
    fclose(f);
    free(line);
    freeFile(w);
    freeWif(W);
    return status;
}

static int fillWIF(const char *path, KlHeader *rec, int mode)
{
    WifState *W = wifState();
    FILE *f = NULL;
    int status = kl_try_open(path, ".wif", W ? &f : NULL, KL_SLOT_WIF, NULL, 0, KLOAD_OK, NULL);
    if (status == KLOAD_NOT_FORMAT)
        return status;
    rec->width = rec->height = 0;
    if (status != KLOAD_OK)
        return status;
    WifFile w;
    memset(&w, 0, sizeof w);
    char *line = malloc(WIF_LINE + 1);
    if (!line)
        return wifFail(W, f, line, &w, KLOAD_NO_MEMORY);
    int found = 0;
    for (int i = 0; i < WIF_HEADER_LINES && !found && nextLine(line, f); i++) {
        stringToLower(line);
        found = startsWith(line, "[wif]");
    }
    if (!found)
        return wifFail(W, f, line, &w, KLOAD_NOT_FORMAT);
    if (!readSections(f, line, &w, mode != KLOAD_MODE_HEADER))
        return wifFail(W, f, line, &w, KLOAD_NO_MEMORY);
    int across = w.warpThreads > 0 ? w.warpThreads : w.shafts;
    if (w.shafts <= 1 || w.treadles <= 1 || across <= 1 || w.weftThreads <= 1)
        return wifFail(W, f, line, &w, KLOAD_NOT_FORMAT);
    if (across > KL_MAX_DIMENSION || w.weftThreads > KL_MAX_DIMENSION)
        return wifFail(W, f, line, &w, KLOAD_BAD_DATA);
    /* Thread counts whose picture a file of this size cannot describe give
     * way to the threads its lines name, or a straight draw names (one end
     * per shaft, one pick per treadle): the rest would be threads the file
     * says nothing of. */
    int picks = w.weftThreads;
    int64_t fileBytes = -1;
    kl_file_size(path, &fileBytes);
    if (!kl_claim_fits(fileBytes, (int64_t)((across + 7) / 8) * picks, WIF_PICTURE_PER_BYTE)) {
        int endsNamed = w.threadingLines > w.shafts ? w.threadingLines : w.shafts;
        int picksNamed = w.treadlingLines > w.liftplanLines ? w.treadlingLines : w.liftplanLines;
        if (picksNamed < w.treadles)
            picksNamed = w.treadles;
        if (across > endsNamed)
            across = endsNamed;
        if (picks > picksNamed)
            picks = picksNamed;
    }
    if (!kl_within_limits(across, picks, (int64_t)((across + 7) / 8) * picks))
        return wifFail(W, f, line, &w, KLOAD_NO_MEMORY);
    W->width = across;
    W->height = picks;
    W->bytesPerRow = (across + 7) / 8;
    W->nextRow = 0;
    if (mode != KLOAD_MODE_HEADER) {
        if (!buildDrawdown(W, &w))
            return wifFail(W, f, line, &w, KLOAD_NO_MEMORY);
        W->loaded = 1;
    }
    fclose(f);
    free(line);
    freeFile(&w);
    kl_header_picture(rec, KLOAD_TYPE_BILEVEL, across, picks, 1);
    kl_set_description(rec->description, "\nshafts %d treadles %d treading %d tieup %d", w.shafts, w.treadles,
                       w.treadlingFlag, w.tieupFlag);
    return KLOAD_OK;
}

KL_TRY_LOAD(readHeaderWIF, fillWIF)

/* The shed of pick k: the shafts raised, rowBytes bytes. */
static void shedOf(const WifState *W, int k, unsigned char *lift)
{
    for (int b = 0; b < W->rowBytes; b++)
        lift[b] = 0;
    if (W->shed == SHED_CLEAR)
        return;
    int rowBits = W->rowBytes * 8;
    for (uint32_t i = W->picks.start[k]; i < W->picks.start[k + 1]; i++) {
        int v = W->picks.vals[i];
        if (W->shed == SHED_LIFTPLAN) {
            if (v < rowBits)
                setBit(lift, v);
        } else if (v < W->tieRows) {
            const unsigned char *tie = W->tieup + (size_t)v * (size_t)W->rowBytes;
            for (int b = 0; b < W->rowBytes; b++)
                lift[b] |= tie[b];
        }
    }
}

/* One drawdown row from a shed; out holds at least length bytes, zeroed. */
static void composeRow(const WifState *W, const unsigned char *lift, unsigned char *out, int length)
{
    if (W->endMasks) {
        uint64_t *row = W->endMasks + (size_t)W->rowBytes * 8 * W->maskWords; /* the spare mask */
        memset(row, 0, W->maskWords * sizeof *row);
        for (int s = 0; s < W->rowBytes * 8; s++)
            if (lift[s >> 3] & (0x80 >> (s & 7))) {
                const uint64_t *m = W->endMasks + (size_t)s * W->maskWords;
                for (size_t k = 0; k < W->maskWords; k++)
                    row[k] |= m[k];
            }
        memcpy(out, row, (size_t)length);
        return;
    }
    int limit = length * 8 < W->width ? length * 8 : W->width;
    const uint32_t *start = W->threads.start;
    const uint16_t *vals = W->threads.vals;
    for (int x = 0; x < limit; x++)
        for (uint32_t i = start[x]; i < start[x + 1]; i++)
            if (lift[vals[i] >> 3] & (0x80 >> (vals[i] & 7))) {
                out[x >> 3] |= (unsigned char)(0x80 >> (x & 7));
                break;
            }
}

static uint64_t hashOf(const unsigned char *b, int n)
{
    uint64_t h = 1469598103934665603ULL;
    for (int i = 0; i < n; i++)
        h = (h ^ b[i]) * 1099511628211ULL;
    return h;
}

static void clearCache(WifState *W)
{
    for (int c = 0; c < WIF_CACHE; c++)
        W->cacheRow[c] = -1;
    W->cacheUsed = 0;
}

/* Sheds are mostly a few bytes: compared in place. */
static int sameShed(const unsigned char *a, const unsigned char *b, int n)
{
    for (int i = 0; i < n; i++)
        if (a[i] != b[i])
            return 0;
    return 1;
}

/* The row of the current band that shows this shed, or -1; otherwise
 * *slot is where it goes. */
static int cachedRow(const WifState *W, const unsigned char *lift, uint64_t h, int *slot)
{
    int s = (int)(h % WIF_CACHE);
    for (; W->cacheRow[s] >= 0; s = (s + 1) % WIF_CACHE)
        if (W->cacheHash[s] == h && sameShed(W->cache + (size_t)s * (size_t)W->rowBytes, lift, W->rowBytes))
            return W->cacheRow[s];
    *slot = s;
    return -1;
}

static WIF_OUT_OF_LINE void bandRows(WifState *W, unsigned char *rows, int count, int stride)
{
    int length = stride < W->bytesPerRow ? stride : W->bytesPerRow;
    clearCache(W);
    for (int y = 0; y < count; y++) {
        unsigned char *out = rows + (size_t)y * (size_t)stride;
        if (W->nextRow + y >= W->height) {
            memset(out, 0, (size_t)stride);
            continue;
        }
        if (stride > length)
            memset(out + length, 0, (size_t)(stride - length));
        shedOf(W, W->nextRow + y, W->lift);
        uint64_t h = hashOf(W->lift, W->rowBytes);
        int slot = 0, same = cachedRow(W, W->lift, h, &slot);
        if (same >= 0) {
            memcpy(out, rows + (size_t)same * (size_t)stride, (size_t)length);
            continue;
        }
        memset(out, 0, (size_t)length);
        composeRow(W, W->lift, out, length);
        if (W->cacheUsed >= WIF_CACHE / 2) {
            clearCache(W);
            cachedRow(W, W->lift, h, &slot);
        }
        memcpy(W->cache + (size_t)slot * (size_t)W->rowBytes, W->lift, (size_t)W->rowBytes);
        W->cacheHash[slot] = h;
        W->cacheRow[slot] = y;
        W->cacheUsed++;
    }
    W->nextRow = count > W->height - W->nextRow ? W->height : W->nextRow + count;
}

static int readRowsWIF(unsigned char *rows, int count, int stride)
{
    WifState *W = wifState();
    if (!W || !W->loaded) {
        memset(rows, 0, (size_t)count * (size_t)stride);
        return KLOAD_BAD_DATA;
    }
    bandRows(W, rows, count, stride);
    return KLOAD_OK;
}

static int releaseWIF(void)
{
    WifState *W = wifState();
    if (W)
        freeWif(W);
    return KLOAD_OK;
}

KL_LOADER(WIF, readHeaderWIF, readRowsWIF, releaseWIF)
