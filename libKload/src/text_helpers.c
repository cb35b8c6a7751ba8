/* Shared text, file-name and data-block helpers of the loaders. */
#include <ctype.h>
#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <zlib.h>

#include "kl_context.h"
#include "kload_p.h"

/* Reads text lines with any of the usual line ends, cuts values out of them, takes paths apart,
   and unpacks or rearranges image data. The text parsers work in the caller's buffer: they shorten
   it in place and return pointers into it, so nothing they return is to be freed. dirName and
   getRelativePath write into one buffer each per thread, so a result lasts until that thread calls
   the same function again. The data-block functions work on memory the caller owns. */
#define SEP '/'

/* ---- per-thread buffers --------------------------------------------------- */

typedef struct TextState {
    char *dirBuffer;
    char *relBuffer;
    int verboseXML;
} TextState;

static void releaseText(void *state)
{
    TextState *t = state;
    free(t->dirBuffer);
    free(t->relBuffer);
    t->dirBuffer = t->relBuffer = NULL;
}

static TextState *textState(void)
{
    /* The buffers have to start as NULL, because threadBuffer passes them to realloc. */
    return kl_state(KL_SLOT_TEXT, sizeof(TextState), releaseText);
}

/* Replaces one of the thread's buffers (the relative-path one when rel) by
 * a fresh one of n bytes; NULL when out of memory. */
static char *threadBuffer(int rel, size_t n)
{
    TextState *t = textState();
    if (!t)
        return NULL;
    char **slot = rel ? &t->relBuffer : &t->dirBuffer;
    /* On failure the old block stays in its slot, where releaseText still finds it. A size of 0 is
       raised to 1, since realloc may answer 0 with NULL. */
    char *b = realloc(*slot, n ? n : 1);
    if (!b)
        return NULL;
    *slot = b;
    return b;
}

/* ---- text lines and words -------------------------------------------------- */

/* One line ended by CR, LF or both. A line longer than the buffer is either
 * cut, its rest left for the next call, or (wholeLine) read to its end with
 * only its first size - 1 characters kept. */
static char *readDosMacLine(char *buffer, int size, FILE *file, int wholeLine)
{
    if (!buffer || !file || size <= 0)
        return NULL;
    int c = getc(file);
    /* For ab, CR, LF, cd the first call stops at the CR; the next one meets the LF here and goes
       on with c. At end of file c stays a line end, so the loop is skipped and NULL is returned. */
    if (c == '\r' || c == '\n') {
        /* one line end left over from the previous line */
        int next = getc(file);
        if (next != EOF)
            c = next;
    }
    int n = 0;
    while (c != EOF && c != '\r' && c != '\n') {
        if (n < size - 1) {
            buffer[n++] = (char)c;
        } else if (!wholeLine) {
            ungetc(c, file); /* keep it for the next call */
            break;
        }
        c = getc(file);
    }
    buffer[n] = '\0';
    return n > 0 ? buffer : NULL;
}

char *fgetsDosMac(char *buffer, int size, FILE *file)
{
    return readDosMacLine(buffer, size, file, 0);
}

char *kl_fgets_whole_line(char *buffer, int size, FILE *file)
{
    return readDosMacLine(buffer, size, file, 1);
}

/* Points behind the first '=': "a=b=c" gives "b=c". Without one the result is the empty string at
   the end of text, not NULL. */
char *removeHead(char *text)
{
    if (!text)
        return NULL;
    char *eq = strchr(text, '=');
    return eq ? eq + 1 : text + strlen(text);
}

/* Drops the last character whatever it is, then a CR before it: "ab" CR LF becomes "ab", but a
   line without a line end loses a real character. */
char *removeLast(char *text)
{
    if (!text)
        return NULL;
    size_t n = strlen(text);
    if (n > 0) {
        text[--n] = '\0';
        if (n > 0 && text[n - 1] == '\r')
            text[n - 1] = '\0';
    }
    return text;
}

int tolowerAZ(int c)
{
    /* A negative char value becomes 128 to 255 here; only A to Z are changed, whatever the locale. */
    c &= 0xFF;
    return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
}

void stringToLower(char *text)
{
    if (!text)
        return;
    for (; *text; text++)
        *text = (char)tolowerAZ((unsigned char)*text);
}

void setVerboseXML(int flag)
{
    TextState *t = textState();
    if (t)
        t->verboseXML = flag != 0;
}

/* Returns the text between <tag> and </tag>, or an empty string for <tag/> and <tag />; a tag with
   attributes does not match. The line is cut at the end of the result, so what follows can no
   longer be searched. An opening tag without its closing one gives NULL. */
char *parseOneLineTagXML(char *line, const char *tag)
{
    if (!line || !tag)
        return NULL;
    char *result = NULL;
    char *open = kl_strprintf("<%s>", tag);
    char *close = kl_strprintf("</%s>", tag);
    char *empty1 = kl_strprintf("<%s/>", tag);
    char *empty2 = kl_strprintf("<%s />", tag);
    if (open && close && empty1 && empty2) {
        char *p = strstr(line, open);
        if (p) {
            char *text = p + strlen(open);
            char *q = strstr(text, close);
            if (q) {
                *q = '\0';
                result = text;
            }
        } else {
            char *e = strstr(line, empty1);
            if (!e)
                e = strstr(line, empty2);
            if (e) {
                *e = '\0';
                result = e;
            }
        }
    }
    TextState *t = result ? NULL : textState();
    if (t && t->verboseXML)
        printf("Searching <%s>, found: %s\n", tag, line);
    free(open);
    free(close);
    free(empty1);
    free(empty2);
    return result;
}

/* ---- file names ------------------------------------------------------------ */

const char *dirName(const char *path)
{
    if (!path)
        path = "";
    size_t n = strlen(path);
    char *b = threadBuffer(0, n + 1);
    if (!b)
        return "";
    memcpy(b, path, n + 1);
    if (n > 1) {
        char *last = strrchr(b, SEP);
        if (last) {
            *last = '\0';
            n = (size_t)(last - b);
        }
    }
    /* "a//b" was cut to "a/" above and becomes "a" here; a path of just "/" is kept. */
    while (n > 1 && b[n - 1] == SEP)
        b[--n] = '\0';
    return b;
}

const char *baseName(const char *path)
{
    if (!path)
        return NULL;
    const char *last = strrchr(path, SEP);
    return last ? last + 1 : path;
}

/* Writes the number of folders to climb from the folder of from, then the rest of to, starting at
   the last separator both share. From "/a/b/c.htm" to "/a/d/e.png" that separator is at index 2
   and one more follows in from, which gives "01/d/e.png". */
const char *getRelativePath(const char *from, const char *to)
{
    size_t need = (from && to) ? strlen(to) + 24 : 1;
    char *b = threadBuffer(1, need);
    if (!b)
        return "";
    if (!from || !to) {
        b[0] = '\0';
        return b;
    }
    size_t i = 0, lastSep = 0;
    int sawSep = 0;
    while (from[i] && from[i] == to[i]) {
        if (from[i] == SEP) {
            lastSep = i;
            sawSep = 1;
        }
        i++;
    }
    long ups = 0;
    for (size_t j = sawSep ? lastSep + 1 : 0; from[j]; j++)
        if (from[j] == SEP && from[j + 1] != SEP)
            ups++;
    snprintf(b, need, "%02ld%s", ups, to + lastSep);
    return b;
}

/* ---- data blocks ------------------------------------------------------------ */

/* The decimal number at the start of text (blanks skipped); -1 without one,
 * or when it does not fit. */
static int64_t leadingNumber(const char *text)
{
    if (!text)
        return -1;
    while (*text == ' ' || *text == '\t')
        text++;
    if (*text == '+')
        text++;
    if (*text < '0' || *text > '9')
        return -1;
    int64_t v = 0;
    for (; *text >= '0' && *text <= '9'; text++) {
        /* Tested before the step, so that v * 10 + 9 still fits. */
        if (v > (INT64_MAX - 9) / 10)
            return -1;
        v = v * 10 + (*text - '0');
    }
    return v;
}

int readCompressedData(const char *sizeText, unsigned char *destination, int capacity, FILE *file)
{
    int64_t size = leadingNumber(sizeText);
    if (size < 3 || size > 999999999 || !destination || capacity <= 0 || !file)
        return 0;
    /* A negative answer does not refuse the block; the length check after fread then decides. */
    int64_t left = kl_bytes_left(file);
    if (left >= 0 && size > left)
        return 0; /* the block cannot be there: allocate nothing */
    unsigned char *packed = malloc((size_t)size);
    if (!packed)
        return 0;
    size_t got = fread(packed, 1, (size_t)size, file);
    int result = 0;
    if (got == (size_t)size) {
        uLongf outLen = (uLongf)capacity;
        /* Fails when the unpacked data exceeds capacity. A block that unpacks to nothing returns
           1, because 0 means failure. */
        if (uncompress(destination, &outLen, packed, (uLong)size) == Z_OK)
            result = outLen > 0 ? (int)outLen : 1;
        else
            printf("zlib uncompress failed\n");
    }
    free(packed);
    return result;
}

int skipCompressedData(const char *sizeText, FILE *file)
{
    int64_t size = leadingNumber(sizeText);
    if (size < 0 || !file)
        return 0;
    if (fseeko(file, (off_t)size, SEEK_CUR) != 0)
        return 0;
    return 1;
}

/* Bitwise CRC-16, lowest bit first, with the reflected polynomial 0x8408 and no final inversion;
   passing a result as initial continues it over the next block. */
unsigned int crcUWF(int initial, const unsigned char *bytes, int length)
{
    unsigned int crc = (unsigned int)initial & 0xFFFFu;
    for (int i = 0; bytes && i < length; i++) {
        crc ^= bytes[i];
        for (int b = 0; b < 8; b++)
            crc = (crc & 1u) ? (crc >> 1) ^ 0x8408u : crc >> 1;
    }
    return crc;
}

/* Every byte with its bit order mirrored, built by the compiler: each step
 * puts the mirrored two-bit groups of the next level in place. */
#define KL_REV2(n) (n), (n) + 2 * 64, (n) + 1 * 64, (n) + 3 * 64
#define KL_REV4(n) KL_REV2(n), KL_REV2((n) + 2 * 16), KL_REV2((n) + 1 * 16), KL_REV2((n) + 3 * 16)
#define KL_REV6(n) KL_REV4(n), KL_REV4((n) + 2 * 4), KL_REV4((n) + 1 * 4), KL_REV4((n) + 3 * 4)
/* Index 6 (00000110) holds 96 (01100000). */
static const unsigned char reversedBits[256] = {KL_REV6(0), KL_REV6(2), KL_REV6(1), KL_REV6(3)};

/* Eight bytes at a time: swapping neighbouring bits, then pairs, then
 * nibbles mirrors every byte of the word in place. */
static uint64_t mirrorEachByte(uint64_t v)
{
    v = (v >> 1 & 0x5555555555555555u) | (v & 0x5555555555555555u) << 1;
    v = (v >> 2 & 0x3333333333333333u) | (v & 0x3333333333333333u) << 2;
    return (v >> 4 & 0x0F0F0F0F0F0F0F0Fu) | (v & 0x0F0F0F0F0F0F0F0Fu) << 4;
}

void reverseNegateBytes(unsigned char *bytes, int length, int negate)
{
    if (!bytes || length <= 0)
        return;
    const uint64_t flip = negate ? ~(uint64_t)0 : 0;
    int i = 0;
    for (; i + 8 <= length; i += 8) {
        uint64_t v;
        /* memcpy allows any alignment of bytes; the machine's byte order does not matter, as each
           byte is mirrored within itself. */
        memcpy(&v, bytes + i, sizeof v);
        v = mirrorEachByte(v) ^ flip;
        memcpy(bytes + i, &v, sizeof v);
    }
    for (; i < length; i++)
        bytes[i] = (unsigned char)(reversedBits[bytes[i]] ^ (unsigned char)flip);
}

/* Expands rows in place: table entry 0 takes the next stored row, entry k repeats output row k,
   counted from 1. The table {0, 1, 0} with stored rows A, B gives source {0, 0, 1} and the rows A,
   A, B. The buffer must hold rowCount full rows. */
void copyTableEqualY(unsigned char *rows, int rowLength, int rowCount, const int *table)
{
    if (!rows || !table || rowLength <= 0 || rowCount <= 0)
        return;
    for (int j = 0; j < rowCount; j++) {
        if (table[j] < 0 || table[j] > rowCount) {
            printf("copyTableEqualY: wrong repeat table!\n");
            return;
        }
    }
    int *source = malloc((size_t)rowCount * sizeof *source);
    if (!source)
        return;
    int next = 0;
    for (int j = 0; j < rowCount; j++) {
        int ref = table[j];
        if (ref == 0)
            source[j] = next++;
        else
            source[j] = (ref - 1 < j) ? source[ref - 1] : 0;
    }
    /* Goes from the last row up because source[j] is at most j: a row is overwritten only after
       the rows below it have been copied from it. */
    for (int j = rowCount - 1; j >= 0; j--)
        if (source[j] != j)
            memcpy(rows + (size_t)j * (size_t)rowLength, rows + (size_t)source[j] * (size_t)rowLength,
                   (size_t)rowLength);
    free(source);
}

/* The 150 is the exponent bias 127 plus 23 fraction bits: 0x3F800000 has exponent 127 and gives
   0x800000 * 2^-23 = 1.0. Exponent 0 has no implied leading bit. */
float binary32_to_float(uint32_t pattern)
{
    int sign = (pattern >> 31) & 1;
    int exponent = (pattern >> 23) & 0xFF;
    uint32_t fraction = pattern & 0x7FFFFFu;
    float v;
    if (exponent == 255)
        v = fraction ? NAN : INFINITY;
    else if (exponent > 0)
        v = (float)ldexp((double)(fraction + 0x800000u), exponent - 150);
    else
        v = (float)ldexp((double)fraction, -149);
    return sign ? -v : v;
}
