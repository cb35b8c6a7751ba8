/* Staubli heads: modules of 1344, 1536 or 3072 hooks in groups of 12. A
 * file row lists the hooks in head order; these tables give each design
 * column its file bit. */
#include <stdlib.h>
#include <string.h>

#include "staubli_p.h"

static _Thread_local int preferredModule;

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
    preferredModule = choice;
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
    return found > 1 && preferredModule == 0;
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
    if (preferredModule != 0)
        return preferredModule <= 1 ? 1344 : preferredModule == 2 ? 1536 : 3072;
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

int kl_staubli_convert(unsigned char *rows, int count, int stride, int width, const unsigned char *data,
                       int64_t validBytes, int rowBytes, const uint32_t *table, size_t tableLength)
{
    size_t columns = (size_t)stride * 8;
    if ((size_t)width < columns)
        columns = (size_t)width;
    if (columns == 0 || rowBytes < 1)
        return KLOAD_OK;
    /* Each column's file bit; bits it cannot reach point at a trailing
     * 0xFF byte, which reads as clear. */
    uint32_t *at = malloc(columns * sizeof *at);
    unsigned char *row = malloc((size_t)rowBytes + 1);
    if (!at || !row) {
        free(at);
        free(row);
        return KLOAD_NO_MEMORY;
    }
    uint64_t rowBits = (uint64_t)rowBytes * 8;
    int unreachable = 0;
    for (size_t x = 0; x < columns; x++) {
        uint64_t bit = table ? (x < tableLength ? table[x] : UINT64_MAX) : x;
        if (bit >= rowBits) {
            bit = rowBits;
            unreachable = 1;
        }
        at[x] = (uint32_t)bit;
    }
    row[rowBytes] = 0xFF;
    for (int y = 0; y < count; y++) {
        int64_t start = (int64_t)y * rowBytes;
        int64_t have = validBytes - start;
        if (have <= 0)
            break;
        const unsigned char *src = data + start;
        if (have < rowBytes || unreachable) {
            if (have > rowBytes)
                have = rowBytes;
            memcpy(row, src, (size_t)have);
            memset(row + have, 0xFF, (size_t)(rowBytes - have));
            src = row;
        }
        unsigned char *dst = rows + (size_t)y * (size_t)stride;
        const size_t fullBytes = columns / 8;
        for (size_t j = 0; j < fullBytes; j++) {
            const uint32_t *bits = at + 8 * j;
            unsigned v = 0;
            for (int k = 0; k < 8; k++)
                v = (v << 1) | ((src[bits[k] >> 3] >> (bits[k] & 7)) & 1u);
            dst[j] = (unsigned char)~v;
        }
        for (size_t x = fullBytes * 8; x < columns; x++) {
            uint32_t b = at[x];
            if (!((src[b >> 3] >> (b & 7)) & 1))
                dst[x / 8] |= (unsigned char)(0x80 >> (x % 8));
        }
    }
    free(at);
    free(row);
    return KLOAD_OK;
}
