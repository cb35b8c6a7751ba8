/* Staubli heads: modules of 1344, 1536 or 3072 hooks in groups of 12. A
 * file row lists the hooks in head order; these tables give each design
 * column its file bit. */
#include <pthread.h>
#include <stdlib.h>
#include <string.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
/* 32-byte vectors where the compiler can build them alongside the rest and
 * the machine running it has them */
#if defined(__SSE2__) && (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#define KL_STAUBLI_AVX2 1
#endif

#include "kl_context.h"
#include "staubli_p.h"

/* The thread's module for designs that several fit (setDefaultMappingJC4);
 * 0 picks it from the rows. */
static int preferredModule(void)
{
    const int *choice = kl_state(KL_SLOT_STAUBLI_MAP, sizeof(int), NULL);
    return choice ? *choice : 0;
}

static int normalModule(int size)
{
    return (size == 1344 || size == 1536) ? size : 3072;
}

void makeStaubliMapping(uint32_t *table, int moduleSize)
{
    if (!table)
        return;
    int size = normalModule(moduleSize);
    uint32_t r = (uint32_t)size / 12, s = (uint32_t)size / 96;
    for (uint32_t j = 0; j < (uint32_t)size; j++) {
        uint32_t g = j / 12, o = j % 12;
        table[j] = r * o + s * (g % 8) + g / 8;
    }
    if (size == 3072) {
        /* Blocks of 192: 96 entries of the first half, then 96 of the second. */
        uint32_t step[3072];
        memcpy(step, table, sizeof step);
        for (uint32_t i = 0; i < 1536; i++) {
            uint32_t at = (i / 96) * 192 + i % 96;
            table[at] = step[i];
            table[at + 96] = step[1536 + i];
        }
    }
}

int invertStaubliMapping(uint32_t *table, int moduleSize, int moduleCount, int invert, int sequential)
{
    if (!table || moduleCount < 1)
        return -1;
    size_t size = (size_t)normalModule(moduleSize);
    if ((size_t)moduleCount > (size_t)(4 * KL_MAX_DIMENSION) / size + 1)
        return -1;
    /* Inverting puts each entry's column at the place its value names, so
     * every entry must be a column of the module. */
    if (invert)
        for (size_t j = 0; j < size; j++)
            if (table[j] >= size)
                return -1;
    size_t total = size * (size_t)moduleCount;
    uint32_t *out = malloc(total * sizeof *out);
    if (!out)
        return -1;
    for (size_t i = (size_t)moduleCount; i-- > 0;)
        for (size_t j = size; j-- > 0;) {
            uint32_t v = table[j] + (uint32_t)(size * i);
            size_t p = sequential ? j + size * i : ((j / 12) * (size_t)moduleCount + i) * 12 + j % 12;
            if (invert)
                out[v] = (uint32_t)p;
            else
                out[p] = v;
        }
    memcpy(table, out, total * sizeof *out);
    free(out);
    return 0;
}

void setDefaultMappingJC4(int choice)
{
    int *preferred = kl_state(KL_SLOT_STAUBLI_MAP, sizeof(int), NULL);
    if (preferred)
        *preferred = choice;
}

uint32_t *kl_staubli_table(int moduleSize, int moduleCount, int sequential, size_t *length)
{
    size_t size = (size_t)normalModule(moduleSize);
    size_t total = size * (size_t)(moduleCount < 1 ? 1 : moduleCount);
    uint32_t *table = malloc((total < 3072 ? 3072 : total) * sizeof *table);
    if (!table)
        return NULL;
    makeStaubliMapping(table, (int)size);
    if (invertStaubliMapping(table, (int)size, moduleCount < 1 ? 1 : moduleCount, 1, sequential) != 0) {
        free(table);
        return NULL;
    }
    *length = total;
    return table;
}

int staubliModuleNeedsRows(int hooks)
{
    static const int candidates[3] = {1344, 1536, 3072};
    int found = 0;
    for (int c = 0; c < 3; c++)
        found += hooks > 0 && hooks % candidates[c] == 0;
    return found > 1 && preferredModule() == 0;
}

int chooseStaubliModule(const unsigned char *rows, int rowCount, int bytesPerRow, int hooks)
{
    static const int candidates[3] = {1344, 1536, 3072};
    int fits[3], found = 0;
    for (int c = 0; c < 3; c++) {
        fits[c] = hooks > 0 && hooks % candidates[c] == 0;
        found += fits[c];
    }
    if (found == 0)
        return 1536;
    if (found == 1)
        return fits[0] ? 1344 : fits[1] ? 1536 : 3072;
    const int preferred = preferredModule();
    if (preferred != 0)
        return preferred <= 1 ? 1344 : preferred == 2 ? 1536 : 3072;
    if (!rows || rowCount < 1 || bytesPerRow < 1)
        return 1344;

    size_t bits = (size_t)bytesPerRow * 8;
    int *ones = calloc(bits, sizeof *ones);
    if (!ones)
        return 1344;
    for (int y = 0; y < rowCount; y++) {
        const unsigned char *row = rows + (size_t)y * (size_t)bytesPerRow;
        for (size_t b = 0; b < bits; b++)
            ones[b] += (row[b / 8] >> (b % 8)) & 1;
    }
    int tolerance = rowCount / 50;
    int score[3] = {0, 0, 0};
    for (int c = 0; c < 3; c++) {
        if (!fits[c])
            continue;
        size_t length = 0;
        uint32_t *table = kl_staubli_table(candidates[c], hooks / candidates[c], 0, &length);
        if (!table)
            continue;
        int run = 1, best = 1;
        size_t columns = bits < length ? bits : length;
        for (size_t x = 1; x < columns; x++) {
            uint32_t a = table[x], b = table[x - 1];
            int na = a < bits ? ones[a] : 0, nb = b < bits ? ones[b] : 0;
            int d = na > nb ? na - nb : nb - na;
            run = d <= tolerance ? run + 1 : 1;
            if (run > best)
                best = run;
        }
        score[c] = best;
        free(table);
    }
    free(ones);
    if (score[0] >= score[1] && score[0] >= score[2])
        return 1344;
    if (score[1] >= score[0] && score[1] >= score[2])
        return 1536;
    if (score[2] >= score[0] && score[2] >= score[1])
        return 3072;
    return 1536;
}

/* Head-order rows are regular: the columns fall in runs of L, run r taking
 * the bits base_r, base_r + D, ..., base_r + (L - 1) D of its row, with D a
 * whole number of bytes. The bytes of a run then lie S = D / 8 apart, so an
 * 8x8 bit transpose of eight such bytes gives, in each of its eight output
 * bytes, eight consecutive columns of the run whose base has that bit. A row
 * is converted by transposing every block of bytes some run starts in and
 * stringing the runs' bits together. Other tables take each bit alone. */
#define PLAN_MAX_RUN 32

struct KlStaubliPlan {
    size_t columns;
    int rowBytes;
    uint32_t *at;          /* each column's file bit; rowBytes * 8 when out of reach */
    int unreachable;
    unsigned char *row;    /* a short row, padded with set bits */
    /* the regular case */
    int regular;
    int runLength, blocksPerRun;
    size_t runCount, blockCount;
    uint32_t *offsets;     /* eight byte offsets per block */
    unsigned char *whole;  /* 1 for a block whose eight bytes all lie in the row */
    size_t step;           /* bytes between a run's bits */
    uint32_t *planeAt;     /* blocksPerRun transposed bytes per run */
    unsigned char *planes; /* eight transposed bytes per block */
    /* the regular case with 16-byte vectors: the bytes runs start in, taken
     * sixteen at a time with their rows; each such byte and bit gives one
     * run's bits, which go to its place in the column order */
    int vectors;                /* 0 a word at a time, 1 16-byte vectors, 2 two rows in 32-byte ones */
    int widest;                 /* the widest this plan and machine allow */
    int dense;                  /* every byte and bit of the chunks' lanes starts a run */
    unsigned char rowLanes[16]; /* 0xFF in the lanes of a run's rows */
    size_t chunkCount;
    uint32_t *chunkStart;       /* first byte of each chunk */
    unsigned char *chunkLanes;  /* bytes of a chunk some run starts in: 1 + the last */
    uint16_t *slots;            /* 16 x 8 run numbers per chunk; runCount for none */
    uint16_t *pieces;           /* each run's bits, one more for the unused */
    uint32_t *pairs;            /* the same for two rows, the second's in the high half */
};

void kl_staubli_plan_free(KlStaubliPlan *plan)
{
    if (!plan)
        return;
    free(plan->at);
    free(plan->row);
    free(plan->offsets);
    free(plan->whole);
    free(plan->planeAt);
    free(plan->planes);
    free(plan->chunkStart);
    free(plan->chunkLanes);
    free(plan->slots);
    free(plan->pieces);
    free(plan->pairs);
    free(plan);
}

#ifdef __SSE2__
/* The first byte from `byte` on that some run starts in; rowBytes if none. */
static size_t nextStartByte(const uint16_t *runAt, size_t runs, size_t rowBytes, size_t byte)
{
    for (; byte < rowBytes; byte++)
        for (size_t k = 0; k < 8; k++)
            if (runAt[byte * 8 + k] != runs)
                return byte;
    return rowBytes;
}
#endif

/* Sets up the vector form of a regular plan where it applies; 0 when out of
 * memory. Runs of up to 16 columns from rows of at least 16 bytes. */
static int planVectors(KlStaubliPlan *p)
{
#ifdef __SSE2__
    const size_t runs = p->runCount, length = (size_t)p->runLength;
    if (length > 16 || p->rowBytes < 16 || runs >= UINT16_MAX)
        return 1;
    const uint32_t *at = p->at;
    /* run numbers by the byte and bit they start at */
    size_t rowBits = (size_t)p->rowBytes * 8;
    uint16_t *runAt = malloc(rowBits * sizeof *runAt);
    if (!runAt)
        return 0;
    for (size_t b = 0; b < rowBits; b++)
        runAt[b] = (uint16_t)runs;
    for (size_t r = 0; r < runs; r++) {
        if (runAt[at[r * length]] != runs) {
            /* two runs from one bit: one slot could not hold both */
            free(runAt);
            return 1;
        }
        runAt[at[r * length]] = (uint16_t)r;
    }
    const size_t rowBytes = (size_t)p->rowBytes;
    size_t chunks = 0;
    for (size_t byte = nextStartByte(runAt, runs, rowBytes, 0); byte < rowBytes;
         byte = nextStartByte(runAt, runs, rowBytes, byte + 16))
        chunks++;
    p->chunkStart = malloc((chunks ? chunks : 1) * sizeof *p->chunkStart);
    p->chunkLanes = malloc(chunks ? chunks : 1);
    p->slots = malloc((chunks ? chunks : 1) * 128 * sizeof *p->slots);
    p->pieces = malloc((runs + 1) * sizeof *p->pieces);
    if (!p->chunkStart || !p->chunkLanes || !p->slots || !p->pieces) {
        free(runAt);
        return 0;
    }
    size_t c = 0;
    int dense = 1;
    for (size_t byte = nextStartByte(runAt, runs, rowBytes, 0); byte < rowBytes;
         byte = nextStartByte(runAt, runs, rowBytes, byte + 16)) {
        p->chunkStart[c] = (uint32_t)byte;
        int lanes = 0;
        for (size_t j = 0; j < 16; j++)
            for (int k = 0; k < 8; k++) {
                size_t bit = (byte + j) * 8 + (size_t)k;
                uint16_t r = bit < rowBits ? runAt[bit] : (uint16_t)runs;
                p->slots[c * 128 + j * 8 + (size_t)k] = r;
                if (r != runs)
                    lanes = (int)j + 1;
            }
        p->chunkLanes[c] = (unsigned char)lanes;
        for (int j = 0; j < lanes * 8; j++)
            dense &= p->slots[c * 128 + (size_t)j] != runs;
        c++;
    }
    free(runAt);
    p->chunkCount = chunks;
    p->dense = dense;
    for (size_t lane = 0; lane < 16; lane++)
        p->rowLanes[lane] = lane >= 16 - length ? 0xFF : 0;
    p->vectors = 1;
#ifdef KL_STAUBLI_AVX2
    if (__builtin_cpu_supports("avx2")) {
        p->pairs = malloc((runs + 1) * sizeof *p->pairs);
        if (!p->pairs)
            return 0;
        p->vectors = 2;
    }
#endif
    p->widest = p->vectors;
#else
    (void)p;
#endif
    return 1;
}

/* Sets up the regular case when the columns allow it; 0 when out of memory. */
static int planRuns(KlStaubliPlan *p)
{
    const uint32_t *at = p->at;
    size_t n = p->columns;
    if (p->unreachable || n < 2 || at[1] <= at[0] || (at[1] - at[0]) % 8 != 0)
        return 1;
    uint32_t d = at[1] - at[0];
    size_t length = 1;
    while (length < n && at[length] == (uint64_t)at[length - 1] + d)
        length++;
    if (length > PLAN_MAX_RUN || n % length != 0)
        return 1;
    for (size_t r = 0; r < n; r += length)
        for (size_t i = 1; i < length; i++)
            if (at[r + i] != (uint64_t)at[r] + (uint64_t)i * d)
                return 1;
    size_t runs = n / length, perRun = (length + 7) / 8, stepBytes = d / 8;
    int *groupOf = malloc((size_t)p->rowBytes * sizeof *groupOf);
    uint32_t *groupByte = malloc(runs * sizeof *groupByte);
    p->planeAt = malloc(runs * perRun * sizeof *p->planeAt);
    if (!groupOf || !groupByte || !p->planeAt) {
        free(groupOf);
        free(groupByte);
        return 0;
    }
    for (int b = 0; b < p->rowBytes; b++)
        groupOf[b] = -1;
    size_t groups = 0;
    for (size_t r = 0; r < runs; r++) {
        uint32_t base = at[r * length], byte = base >> 3;
        if (groupOf[byte] < 0) {
            groupOf[byte] = (int)groups;
            groupByte[groups++] = byte;
        }
        for (size_t m = 0; m < perRun; m++)
            p->planeAt[r * perRun + m] = (uint32_t)(((size_t)groupOf[byte] * perRun + m) * 8 + (base & 7));
    }
    free(groupOf);
    p->blockCount = groups * perRun;
    p->offsets = malloc(p->blockCount * 8 * sizeof *p->offsets);
    p->planes = malloc(p->blockCount * 8);
    p->whole = malloc(p->blockCount);
    if (!p->offsets || !p->planes || !p->whole) {
        free(groupByte);
        return 0;
    }
    for (size_t g = 0; g < groups; g++)
        for (size_t m = 0; m < perRun; m++) {
            size_t b = g * perRun + m;
            p->whole[b] = 1;
            for (size_t i = 0; i < 8; i++) {
                /* rows past the run are never read out: any byte will do */
                size_t at8 = groupByte[g] + stepBytes * (8 * m + i);
                p->whole[b] &= at8 < (size_t)p->rowBytes;
                p->offsets[b * 8 + i] = at8 < (size_t)p->rowBytes ? (uint32_t)at8 : 0;
            }
        }
    free(groupByte);
    p->step = stepBytes;
    p->runLength = (int)length;
    p->blocksPerRun = (int)perRun;
    p->runCount = runs;
    p->regular = 1;
    return planVectors(p);
}

KlStaubliPlan *kl_staubli_plan_make(const uint32_t *table, size_t tableLength, size_t columns, int rowBytes)
{
    KlStaubliPlan *p = calloc(1, sizeof *p);
    if (!p)
        return NULL;
    p->columns = rowBytes < 1 ? 0 : columns;
    p->rowBytes = rowBytes;
    p->at = malloc((p->columns ? p->columns : 1) * sizeof *p->at);
    p->row = malloc((size_t)(rowBytes > 0 ? rowBytes : 0) + 1);
    if (!p->at || !p->row) {
        kl_staubli_plan_free(p);
        return NULL;
    }
    uint64_t rowBits = (uint64_t)(rowBytes > 0 ? rowBytes : 0) * 8;
    for (size_t x = 0; x < p->columns; x++) {
        uint64_t bit = table ? (x < tableLength ? table[x] : UINT64_MAX) : x;
        if (bit >= rowBits) {
            /* bits it cannot reach point at the padding byte, which reads as clear */
            bit = rowBits;
            p->unreachable = 1;
        }
        p->at[x] = (uint32_t)bit;
    }
    if (!planRuns(p)) {
        kl_staubli_plan_free(p);
        return NULL;
    }
    return p;
}

/* Eight bytes S apart, transposed: output byte k holds bit k of each, the
 * first byte's in the top bit. */
static void transposeBlocks(const KlStaubliPlan *p, const unsigned char *src)
{
    unsigned char *planes = p->planes;
    const uint32_t *off = p->offsets;
    const size_t s = p->step;
    for (size_t b = 0; b < p->blockCount; b++, off += 8, planes += 8) {
        uint64_t x;
        if (p->whole[b]) {
            const unsigned char *q = src + off[0];
            x = (uint64_t)q[0] << 56 | (uint64_t)q[s] << 48 | (uint64_t)q[2 * s] << 40 | (uint64_t)q[3 * s] << 32 |
                (uint64_t)q[4 * s] << 24 | (uint64_t)q[5 * s] << 16 | (uint64_t)q[6 * s] << 8 | (uint64_t)q[7 * s];
        } else {
            x = (uint64_t)src[off[0]] << 56 | (uint64_t)src[off[1]] << 48 | (uint64_t)src[off[2]] << 40 |
                (uint64_t)src[off[3]] << 32 | (uint64_t)src[off[4]] << 24 | (uint64_t)src[off[5]] << 16 |
                (uint64_t)src[off[6]] << 8 | (uint64_t)src[off[7]];
        }
        uint64_t t = (x ^ (x >> 7)) & 0x00AA00AA00AA00AAull;
        x = x ^ t ^ (t << 7);
        t = (x ^ (x >> 14)) & 0x0000CCCC0000CCCCull;
        x = x ^ t ^ (t << 14);
        t = (x ^ (x >> 28)) & 0x00000000F0F0F0F0ull;
        x = x ^ t ^ (t << 28);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        memcpy(planes, &x, 8);
#else
        for (int k = 0; k < 8; k++)
            planes[k] = (unsigned char)(x >> (8 * k));
#endif
    }
}

/* The runs' bits strung together, negated, 32 at a time. */
static inline void joinRuns(const KlStaubliPlan *p, unsigned char *dst, const int perRun)
{
    const unsigned char *planes = p->planes;
    const int length = p->runLength, drop = 8 * perRun - length;
    const uint32_t *plane = p->planeAt;
    uint64_t acc = 0;
    int held = 0;
    for (size_t r = 0; r < p->runCount; r++, plane += perRun) {
        uint32_t bits = planes[plane[0]];
        for (int m = 1; m < perRun; m++)
            bits = bits << 8 | planes[plane[m]];
        acc = acc << length | (bits >> drop);
        held += length;
        if (held >= 32) {
            held -= 32;
            uint32_t w = ~(uint32_t)(acc >> held);
            dst[0] = (unsigned char)(w >> 24);
            dst[1] = (unsigned char)(w >> 16);
            dst[2] = (unsigned char)(w >> 8);
            dst[3] = (unsigned char)w;
            dst += 4;
        }
    }
    while (held >= 8) {
        held -= 8;
        *dst++ = (unsigned char)~(acc >> held);
    }
    if (held > 0)
        *dst |= (unsigned char)(~(acc << (8 - held)) & (0xFF00u >> held));
}

static void convertRegular(const KlStaubliPlan *p, unsigned char *dst, const unsigned char *src)
{
    transposeBlocks(p, src);
    switch (p->blocksPerRun) {
    case 1:
        joinRuns(p, dst, 1);
        break;
    case 2:
        joinRuns(p, dst, 2);
        break;
    case 3:
        joinRuns(p, dst, 3);
        break;
    default:
        joinRuns(p, dst, 4);
        break;
    }
}

#ifdef __SSE2__
/* v moved down by n bytes, zeros coming in. */
static __m128i shiftDown(__m128i v, int n)
{
    switch (n) {
    case 1: return _mm_srli_si128(v, 1);
    case 2: return _mm_srli_si128(v, 2);
    case 3: return _mm_srli_si128(v, 3);
    case 4: return _mm_srli_si128(v, 4);
    case 5: return _mm_srli_si128(v, 5);
    case 6: return _mm_srli_si128(v, 6);
    case 7: return _mm_srli_si128(v, 7);
    case 8: return _mm_srli_si128(v, 8);
    case 9: return _mm_srli_si128(v, 9);
    case 10: return _mm_srli_si128(v, 10);
    case 11: return _mm_srli_si128(v, 11);
    case 12: return _mm_srli_si128(v, 12);
    case 13: return _mm_srli_si128(v, 13);
    case 14: return _mm_srli_si128(v, 14);
    case 15: return _mm_srli_si128(v, 15);
    default: return v;
    }
}

static inline void storeBigEndian32(unsigned char *dst, uint32_t w)
{
    dst[0] = (unsigned char)(w >> 24);
    dst[1] = (unsigned char)(w >> 16);
    dst[2] = (unsigned char)(w >> 8);
    dst[3] = (unsigned char)w;
}

static inline void storeBigEndian64(unsigned char *dst, uint64_t w)
{
#if defined(__GNUC__) || defined(__clang__)
    w = __builtin_bswap64(w);
    memcpy(dst, &w, 8);
#else
    for (int k = 0; k < 8; k++)
        dst[k] = (unsigned char)(w >> (56 - 8 * k));
#endif
}

/* Runs r on of joinPieces a run at a time; from pieces, or from the half
 * of pairs at `shift` when there are pairs. */
static inline void joinRest(const uint16_t *pieces, const uint32_t *pairs, int shift, size_t r, size_t runs,
                            const int length, unsigned char *dst)
{
    const int drop = 16 - length;
    uint64_t acc = 0;
    int held = 0;
    for (; r < runs; r++) {
        uint16_t piece = pairs ? (uint16_t)(pairs[r] >> shift) : pieces[r];
        acc = acc << length | (uint32_t)(piece >> drop);
        held += length;
        if (held >= 32) {
            held -= 32;
            storeBigEndian32(dst, (uint32_t)(acc >> held));
            dst += 4;
        }
    }
    while (held >= 8) {
        held -= 8;
        *dst++ = (unsigned char)(acc >> held);
    }
    if (held > 0)
        *dst |= (unsigned char)((acc << (8 - held)) & (0xFF00u >> held));
}

/* The runs' bits, top `length` of each 16 (the rest clear), strung together. */
static inline void joinPieces(const uint16_t *pieces, size_t runs, const int length, unsigned char *dst)
{
    size_t r = 0;
    if (length == 14) {
        /* eight runs make fourteen bytes: pairs joined in 32-bit lanes by a
         * multiply-add, then pairs of those in 64-bit lanes; written as eight
         * bytes twice while more runs follow to overwrite the spare byte */
        const __m128i pairs = _mm_set1_epi32(0x00014000), quads = _mm_set_epi32(0, 1 << 28, 0, 1 << 28);
        for (; r + 16 <= runs; r += 8, dst += 14) {
            __m128i x = _mm_srli_epi16(_mm_loadu_si128((const __m128i *)(pieces + r)), 2);
            x = _mm_madd_epi16(x, pairs);
            x = _mm_or_si128(_mm_mul_epu32(x, quads), _mm_srli_epi64(x, 32));
            storeBigEndian64(dst, (uint64_t)_mm_cvtsi128_si64(x) << 8);
            storeBigEndian64(dst + 7, (uint64_t)_mm_cvtsi128_si64(_mm_unpackhi_epi64(x, x)) << 8);
        }
        /* four runs make seven bytes; all but the last four written as eight */
        for (; r + 8 <= runs; r += 4, dst += 7) {
            uint64_t v = (uint64_t)pieces[r] << 40 | (uint64_t)pieces[r + 1] << 26 | (uint64_t)pieces[r + 2] << 12 |
                         (uint64_t)(pieces[r + 3] >> 2);
            storeBigEndian64(dst, v << 8);
        }
    }
    joinRest(pieces, NULL, 0, r, runs, length, dst);
}

/* Vector 2q (2q + 1) of `to`: the low (high) halves of from[q] and
 * from[q + 8], byte by byte. Each shuffle moves the top bit of the vector
 * number to the bottom of the byte number and the top bit of the byte
 * number to the bottom of the vector number. */
static inline void perfectShuffle(__m128i *to, const __m128i *from)
{
    for (int q = 0; q < 8; q++) {
        to[2 * q] = _mm_unpacklo_epi8(from[q], from[q + 8]);
        to[2 * q + 1] = _mm_unpackhi_epi8(from[q], from[q + 8]);
    }
}

/* Each chunk: its rows' sixteen bytes, row i in lane 15 - i, byte-transposed
 * so that vector j holds byte j of every row, negated in the rows' lanes; the
 * top bit of each lane after j's bits are moved up gives a run's bits, first
 * row highest, the lanes past the run clear. */
static void convertVectors(const KlStaubliPlan *p, uint16_t *pieces, unsigned char *dst, const unsigned char *src)
{
    const int length = p->runLength;
    const size_t step = p->step, rowBytes = (size_t)p->rowBytes;
    const uint16_t *slot = p->slots;
    const __m128i *last = (const __m128i *)(src + rowBytes - 16);
    /* runs of 16 are whole bytes of the row: straight there when no bit is spare */
    const int direct = length == 16 && p->dense;
    const __m128i negate = _mm_loadu_si128((const __m128i *)p->rowLanes);
    for (size_t c = 0; c < p->chunkCount; c++, slot += 128) {
        __m128i a[16], b[16];
        const size_t first = p->chunkStart[c];
        for (int i = length; i < 16; i++)
            a[15 - i] = _mm_setzero_si128();
        for (int i = 0; i < length; i++) {
            size_t off = first + step * (size_t)i;
            a[15 - i] = off + 16 <= rowBytes ? _mm_loadu_si128((const __m128i *)(src + off))
                                             : shiftDown(_mm_loadu_si128(last), (int)(off + 16 - rowBytes));
        }
        /* four perfect shuffles transpose 16 x 16 bytes */
        perfectShuffle(b, a);
        perfectShuffle(a, b);
        perfectShuffle(b, a);
        perfectShuffle(a, b);
        const int lanes = p->chunkLanes[c];
        if (direct) {
            for (int j = 0; j < lanes; j++) {
                __m128i v = _mm_xor_si128(a[j], negate);
                const uint16_t *s = slot + 8 * j;
                for (int k = 7; k >= 0; k--) {
                    unsigned m = (unsigned)_mm_movemask_epi8(v);
                    unsigned char *d = dst + 2 * (size_t)s[k];
                    d[0] = (unsigned char)(m >> 8);
                    d[1] = (unsigned char)m;
                    v = _mm_add_epi8(v, v);
                }
            }
            continue;
        }
        for (int j = 0; j < lanes; j++) {
            __m128i v = _mm_xor_si128(a[j], negate);
            const uint16_t *s = slot + 8 * j;
            for (int k = 7; k >= 0; k--) {
                pieces[s[k]] = (uint16_t)_mm_movemask_epi8(v);
                v = _mm_add_epi8(v, v);
            }
        }
    }
    if (direct)
        return;
    if (length == 14)
        joinPieces(pieces, p->runCount, 14, dst);
    else
        joinPieces(pieces, p->runCount, length, dst);
}
#endif

#ifdef KL_STAUBLI_AVX2
__attribute__((target("avx2"))) static inline __m256i loadPair(const unsigned char *src0, const unsigned char *src1,
                                                               size_t off, size_t rowBytes)
{
    __m128i lo, hi;
    if (off + 16 <= rowBytes) {
        lo = _mm_loadu_si128((const __m128i *)(src0 + off));
        hi = _mm_loadu_si128((const __m128i *)(src1 + off));
    } else {
        int n = (int)(off + 16 - rowBytes);
        lo = shiftDown(_mm_loadu_si128((const __m128i *)(src0 + rowBytes - 16)), n);
        hi = shiftDown(_mm_loadu_si128((const __m128i *)(src1 + rowBytes - 16)), n);
    }
    return _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
}

__attribute__((target("avx2"))) static inline void perfectShuffle2(__m256i *to, const __m256i *from)
{
    for (int q = 0; q < 8; q++) {
        to[2 * q] = _mm256_unpacklo_epi8(from[q], from[q + 8]);
        to[2 * q + 1] = _mm256_unpackhi_epi8(from[q], from[q + 8]);
    }
}

/* joinPieces for two rows: eight runs of 14 of both rows joined in one go. */
__attribute__((target("avx2"))) static inline void joinPairs(const uint32_t *pairs, size_t runs, const int length,
                                                             unsigned char *dst0, unsigned char *dst1)
{
    size_t r = 0;
    if (length == 14) {
        const __m256i twin = _mm256_set1_epi32(0x00014000), quads = _mm256_set1_epi64x(1 << 28);
        const __m128i low = _mm_set1_epi32(0xFFFF);
        for (; r + 16 <= runs; r += 8, dst0 += 14, dst1 += 14) {
            __m128i a = _mm_loadu_si128((const __m128i *)(pairs + r)),
                    b = _mm_loadu_si128((const __m128i *)(pairs + r + 4));
            __m128i first = _mm_packus_epi32(_mm_and_si128(a, low), _mm_and_si128(b, low)),
                    second = _mm_packus_epi32(_mm_srli_epi32(a, 16), _mm_srli_epi32(b, 16));
            __m256i x = _mm256_inserti128_si256(_mm256_castsi128_si256(first), second, 1);
            x = _mm256_madd_epi16(_mm256_srli_epi16(x, 2), twin);
            x = _mm256_or_si256(_mm256_mul_epu32(x, quads), _mm256_srli_epi64(x, 32));
            storeBigEndian64(dst0, (uint64_t)_mm256_extract_epi64(x, 0) << 8);
            storeBigEndian64(dst0 + 7, (uint64_t)_mm256_extract_epi64(x, 1) << 8);
            storeBigEndian64(dst1, (uint64_t)_mm256_extract_epi64(x, 2) << 8);
            storeBigEndian64(dst1 + 7, (uint64_t)_mm256_extract_epi64(x, 3) << 8);
        }
    }
    joinRest(NULL, pairs, 0, r, runs, length, dst0);
    joinRest(NULL, pairs, 16, r, runs, length, dst1);
}

/* Two rows at once, as convertVectors does one: the first row in the low
 * half of every vector, the second in the high half, so that one mask gives
 * a run's bits of both. */
__attribute__((target("avx2"))) static void convertVectorPairs(const KlStaubliPlan *p, uint32_t *pairs,
                                                                unsigned char *dst0,
                                                                unsigned char *dst1, const unsigned char *src0,
                                                                const unsigned char *src1)
{
    const int length = p->runLength;
    const size_t step = p->step, rowBytes = (size_t)p->rowBytes;
    const uint16_t *slot = p->slots;
    const int direct = length == 16 && p->dense;
    const __m128i half = _mm_loadu_si128((const __m128i *)p->rowLanes);
    const __m256i negate = _mm256_inserti128_si256(_mm256_castsi128_si256(half), half, 1);
    for (size_t c = 0; c < p->chunkCount; c++, slot += 128) {
        __m256i a[16], b[16];
        const size_t first = p->chunkStart[c];
        for (int i = length; i < 16; i++)
            a[15 - i] = _mm256_setzero_si256();
        for (int i = 0; i < length; i++)
            a[15 - i] = loadPair(src0, src1, first + step * (size_t)i, rowBytes);
        perfectShuffle2(b, a);
        perfectShuffle2(a, b);
        perfectShuffle2(b, a);
        perfectShuffle2(a, b);
        const int lanes = p->chunkLanes[c];
        for (int j = 0; j < lanes; j++) {
            __m256i v = _mm256_xor_si256(a[j], negate);
            const uint16_t *s = slot + 8 * j;
            for (int k = 7; k >= 0; k--) {
                unsigned m = (unsigned)_mm256_movemask_epi8(v);
                if (direct) {
                    unsigned char *d0 = dst0 + 2 * (size_t)s[k], *d1 = dst1 + 2 * (size_t)s[k];
                    d0[0] = (unsigned char)(m >> 8);
                    d0[1] = (unsigned char)m;
                    d1[0] = (unsigned char)(m >> 24);
                    d1[1] = (unsigned char)(m >> 16);
                } else {
                    pairs[s[k]] = m;
                }
                v = _mm256_add_epi8(v, v);
            }
        }
    }
    if (direct)
        return;
    if (length == 14)
        joinPairs(pairs, p->runCount, 14, dst0, dst1);
    else
        joinPairs(pairs, p->runCount, length, dst0, dst1);
}
#endif

int kl_staubli_plan_use_vectors(KlStaubliPlan *plan, int use)
{
    if (!plan)
        return 0;
    plan->vectors = use < 0 ? 0 : use < plan->widest ? use : plan->widest;
    return plan->vectors;
}

int kl_staubli_plan_uses_vectors(const KlStaubliPlan *plan)
{
    return plan ? plan->vectors : 0;
}

static void convertEachBit(const KlStaubliPlan *p, unsigned char *dst, const unsigned char *src)
{
    const uint32_t *at = p->at;
    const size_t fullBytes = p->columns / 8;
    for (size_t j = 0; j < fullBytes; j++) {
        const uint32_t *bits = at + 8 * j;
        unsigned v = 0;
        for (int k = 0; k < 8; k++)
            v = (v << 1) | ((src[bits[k] >> 3] >> (bits[k] & 7)) & 1u);
        dst[j] = (unsigned char)~v;
    }
    for (size_t x = fullBytes * 8; x < p->columns; x++) {
        uint32_t b = at[x];
        if (!((src[b >> 3] >> (b & 7)) & 1))
            dst[x / 8] |= (unsigned char)(0x80 >> (x % 8));
    }
}

/* What converting a row writes besides the rows: the plan's own for the
 * caller, a worker's own for each worker. */
typedef struct {
    uint16_t *pieces;
    uint32_t *pairs;
    unsigned char *row; /* NULL in workers, which only get whole rows */
} Scratch;

static void convertRange(const KlStaubliPlan *plan, Scratch sc, unsigned char *rows, int count, int stride,
                         const unsigned char *data, int64_t validBytes)
{
    const int rowBytes = plan->rowBytes;
    /* the bytes from the last partial one to the stride are not stored whole */
    const size_t stored = plan->columns / 8, rest = (size_t)stride - stored;
    for (int y = 0; y < count; y++) {
        int64_t start = (int64_t)y * rowBytes;
        int64_t have = validBytes - start;
        unsigned char *dst = rows + (size_t)y * (size_t)stride;
        if (have <= 0) {
            memset(dst, 0, (size_t)(count - y) * (size_t)stride);
            break;
        }
        if (rest)
            memset(dst + stored, 0, rest);
        const unsigned char *src = data + start;
#ifdef KL_STAUBLI_AVX2
        if (plan->vectors == 2 && y + 1 < count && have >= 2 * (int64_t)rowBytes) {
            /* the next row whole too: both at once */
            unsigned char *next = dst + stride;
            if (rest)
                memset(next + stored, 0, rest);
            convertVectorPairs(plan, sc.pairs, dst, next, src, src + rowBytes);
            y++;
            continue;
        }
#endif
        if (have < rowBytes || plan->unreachable) {
            if (have > rowBytes)
                have = rowBytes;
            memcpy(sc.row, src, (size_t)have);
            memset(sc.row + have, 0xFF, (size_t)(rowBytes - have));
            src = sc.row;
        }
#ifdef __SSE2__
        if (plan->vectors)
            convertVectors(plan, sc.pieces, dst, src);
        else
#endif
        if (plan->regular)
            convertRegular(plan, dst, src);
        else
            convertEachBit(plan, dst, src);
    }
}

/* Tall bands of whole rows are shared with this many workers; smaller ones
 * are not worth starting a thread for. */
#define CONVERT_WORKERS 2
#define CONVERT_SHARED_ROWS 4096
/* Rows read through a reader come this many bytes at a time into a buffer
 * of each thread's own, small enough to be converted while still cached. */
#define READ_PIECE (256 * 1024)

/* A part of a band: rows given in memory (data), or read a piece at a time
 * through read from offset on. */
typedef struct {
    const KlStaubliPlan *plan;
    unsigned char *rows;
    const unsigned char *data;
    KlStaubliRead read;
    void *context;
    int64_t offset;
    int count, stride;
    int done, failed;
} Share;

/* Whole rows of a piece: an even count, so that row pairs stay pairs. */
static int pieceRows(const KlStaubliPlan *p)
{
    int n = (READ_PIECE / p->rowBytes) & ~1;
    return n < 2 ? 2 : n;
}

/* A piece buffer for reading count rows: no larger than they need. */
static unsigned char *pieceBuffer(const KlStaubliPlan *p, int count)
{
    int each = pieceRows(p) < count ? pieceRows(p) : count;
    return malloc((size_t)each * (size_t)p->rowBytes);
}

/* Converts a share's whole rows, reading them first into buffer when they
 * come through a reader; failed when a read did not give every byte. */
static void runShare(Share *w, Scratch sc, unsigned char *buffer)
{
    const KlStaubliPlan *p = w->plan;
    const int rowBytes = p->rowBytes;
    if (!w->read) {
        convertRange(p, sc, w->rows, w->count, w->stride, w->data, (int64_t)w->count * rowBytes);
        w->done = 1;
        return;
    }
    const int each = pieceRows(p);
    for (int y = 0; y < w->count; y += each) {
        int n = w->count - y < each ? w->count - y : each;
        size_t bytes = (size_t)n * (size_t)rowBytes;
        if (!w->read(w->context, buffer, bytes, w->offset + (int64_t)y * rowBytes)) {
            w->failed = 1;
            break;
        }
        convertRange(p, sc, w->rows + (size_t)y * (size_t)w->stride, n, w->stride, buffer, (int64_t)bytes);
    }
    w->done = 1;
}

static void *convertShare(void *arg)
{
    Share *w = arg;
    const KlStaubliPlan *p = w->plan;
    Scratch sc = {malloc((p->runCount + 1) * sizeof *sc.pieces),
                  p->pairs ? malloc((p->runCount + 1) * sizeof *sc.pairs) : NULL, NULL};
    unsigned char *buffer = w->read ? pieceBuffer(p, w->count) : NULL;
    if (sc.pieces && (sc.pairs || !p->pairs) && (buffer || !w->read))
        runShare(w, sc, buffer);
    free(buffer);
    free(sc.pieces);
    free(sc.pairs);
    return NULL;
}

/* The first `full` rows of band in equal parts of an even count, the first
 * done here with own and buffer while the workers do the others; a worker
 * that cannot start or run leaves its part to the caller. Every worker is
 * joined before it returns. 1 when some read failed. */
static int runShared(const Share *band, int full, Scratch own, unsigned char *buffer)
{
    const KlStaubliPlan *plan = band->plan;
    const size_t rowBytes = (size_t)plan->rowBytes, stride = (size_t)band->stride;
    Share share[CONVERT_WORKERS + 1];
    pthread_t thread[CONVERT_WORKERS];
    int started[CONVERT_WORKERS];
    for (int k = 0; k <= CONVERT_WORKERS; k++) {
        int from = (int)(((int64_t)full * k / (CONVERT_WORKERS + 1)) & ~1);
        int to = k < CONVERT_WORKERS ? (int)(((int64_t)full * (k + 1) / (CONVERT_WORKERS + 1)) & ~1) : full;
        share[k] = *band;
        share[k].rows += (size_t)from * stride;
        if (share[k].data)
            share[k].data += (size_t)from * rowBytes;
        share[k].offset += (int64_t)from * (int64_t)rowBytes;
        share[k].count = to - from;
        share[k].done = share[k].failed = 0;
    }
    for (int k = 0; k < CONVERT_WORKERS; k++)
        started[k] = pthread_create(&thread[k], NULL, convertShare, &share[k + 1]) == 0;
    runShare(&share[0], own, buffer);
    int failed = share[0].failed;
    for (int k = 0; k < CONVERT_WORKERS; k++) {
        if (started[k])
            pthread_join(thread[k], NULL);
        if (!share[k + 1].done)
            runShare(&share[k + 1], own, buffer);
        failed |= share[k + 1].failed;
    }
    return failed;
}

/* Clears the rows the plan cannot fill; 1 when it did. */
static int clearedForNoColumns(const KlStaubliPlan *plan, unsigned char *rows, int count, int stride)
{
    if (plan->columns != 0 && plan->columns <= (size_t)stride * 8)
        return 0;
    memset(rows, 0, (size_t)count * (size_t)stride);
    return 1;
}

int kl_staubli_plan_convert(const KlStaubliPlan *plan, unsigned char *rows, int count, int stride,
                            const unsigned char *data, int64_t validBytes)
{
    if (!plan)
        return KLOAD_NO_MEMORY;
    const int rowBytes = plan->rowBytes;
    if (count <= 0 || stride <= 0 || clearedForNoColumns(plan, rows, count, stride))
        return KLOAD_OK;
    Scratch own = {plan->pieces, plan->pairs, plan->row};
    own.row[rowBytes] = 0xFF;
    int64_t wholeRows = validBytes > 0 ? validBytes / rowBytes : 0;
    int full = wholeRows < count ? (int)wholeRows : count;
    if (!plan->vectors || full < CONVERT_SHARED_ROWS) {
        convertRange(plan, own, rows, count, stride, data, validBytes);
        return KLOAD_OK;
    }
    /* whatever follows the whole rows done here, the whole rows shared out */
    size_t tail = (size_t)full * (size_t)rowBytes;
    convertRange(plan, own, rows + (size_t)full * (size_t)stride, count - full, stride, data + tail,
                 validBytes - (int64_t)tail);
    Share band = {plan, rows, data, NULL, NULL, 0, full, stride, 0, 0};
    runShared(&band, full, own, NULL);
    return KLOAD_OK;
}

int kl_staubli_plan_read_convert(const KlStaubliPlan *plan, unsigned char *rows, int count, int stride,
                                 KlStaubliRead read, void *context)
{
    if (!plan || !read)
        return KLOAD_NO_MEMORY;
    if (count <= 0 || stride <= 0 || clearedForNoColumns(plan, rows, count, stride))
        return KLOAD_OK;
    Scratch own = {plan->pieces, plan->pairs, plan->row};
    own.row[plan->rowBytes] = 0xFF;
    unsigned char *buffer = pieceBuffer(plan, count);
    if (!buffer)
        return KLOAD_NO_MEMORY;
    Share band = {plan, rows, NULL, read, context, 0, count, stride, 0, 0};
    int failed;
    if (!plan->vectors || count < CONVERT_SHARED_ROWS) {
        runShare(&band, own, buffer);
        failed = band.failed;
    } else {
        failed = runShared(&band, count, own, buffer);
    }
    free(buffer);
    return failed ? -1 : KLOAD_OK;
}

int kl_staubli_convert(unsigned char *rows, int count, int stride, int width, const unsigned char *data,
                       int64_t validBytes, int rowBytes, const uint32_t *table, size_t tableLength)
{
    size_t columns = (size_t)stride * 8;
    if ((size_t)width < columns)
        columns = (size_t)width;
    if (columns == 0 || rowBytes < 1) {
        if (count > 0 && stride > 0)
            memset(rows, 0, (size_t)count * (size_t)stride);
        return KLOAD_OK;
    }
    KlStaubliPlan *plan = kl_staubli_plan_make(table, tableLength, columns, rowBytes);
    if (!plan)
        return KLOAD_NO_MEMORY;
    int status = kl_staubli_plan_convert(plan, rows, count, stride, data, validBytes);
    kl_staubli_plan_free(plan);
    return status;
}
