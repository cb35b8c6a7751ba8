/* MD5 message digest (RFC 1321). */
#include <stdint.h>
#include <string.h>

#include "kiconio.h"

/* Computes an MD5 digest and returns it as 32 lowercase hex digits. Input is cut into 64-byte
   blocks that are mixed into four state words, with the incomplete tail kept in the buffer between
   updates. The number of buffered bytes is not stored but follows from length modulo 64, so length
   must count every byte fed in. A context has to go through init, then updates, then final. */
typedef struct {
    uint32_t state[4];
    uint64_t length;
    unsigned char buffer[64];
} Md5Context;

static const uint32_t md5K[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

/* Left-rotation per step, four values repeating within each round of 16. */
static const unsigned char md5Shift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                                           5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                                           4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                                           6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

static void md5Block(uint32_t state[4], const unsigned char *block)
{
    uint32_t m[16];
    /* Words are built low byte first whatever the machine's byte order: bytes 01 02 03 04 give
       0x04030201. */
    for (int i = 0; i < 16; i++)
        m[i] = (uint32_t)block[4 * i] | (uint32_t)block[4 * i + 1] << 8 | (uint32_t)block[4 * i + 2] << 16 |
               (uint32_t)block[4 * i + 3] << 24;
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (int i = 0; i < 64; i++) {
        uint32_t f;
        int g;
        if (i < 16) {
            f = (b & c) | (~b & d);
            g = i;
        } else if (i < 32) {
            f = (d & b) | (~d & c);
            /* Each round visits all 16 words in its own order; this one begins 1, 6, 11, 0. */
            g = (5 * i + 1) & 15;
        } else if (i < 48) {
            f = b ^ c ^ d;
            g = (3 * i + 5) & 15;
        } else {
            f = c ^ (b | ~d);
            g = (7 * i) & 15;
        }
        uint32_t t = a + f + md5K[i] + m[g];
        a = d;
        d = c;
        c = b;
        /* The shifts run from 4 to 23, so neither half shifts by 0 or 32, the latter being
           undefined for a 32-bit value. */
        b = b + ((t << md5Shift[i]) | (t >> (32 - md5Shift[i])));
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

static void md5Init(Md5Context *ctx)
{
    ctx->state[0] = 0x67452301;
    ctx->state[1] = 0xefcdab89;
    ctx->state[2] = 0x98badcfe;
    ctx->state[3] = 0x10325476;
    ctx->length = 0;
}

static void md5Update(Md5Context *ctx, const unsigned char *data, size_t n)
{
    size_t used = (size_t)(ctx->length & 63);
    ctx->length += n;
    if (used) {
        /* Tops up a started block first. With 60 bytes waiting and 10 arriving, 4 complete the
           block and the other 6 end up at the start of the buffer. */
        size_t take = 64 - used < n ? 64 - used : n;
        memcpy(ctx->buffer + used, data, take);
        data += take;
        n -= take;
        if (used + take < 64)
            return;
        md5Block(ctx->state, ctx->buffer);
    }
    for (; n >= 64; n -= 64, data += 64)
        md5Block(ctx->state, data);
    if (n)
        memcpy(ctx->buffer, data, n);
}

static void md5Final(Md5Context *ctx, unsigned char digest[16])
{
    /* Taken before padding, because md5Update adds the padding to length too. */
    uint64_t bits = ctx->length * 8;
    unsigned char pad[72] = {0x80};
    size_t used = (size_t)(ctx->length & 63);
    /* Brings the total to 56 modulo 64, leaving 8 bytes for the length: 3 used bytes need 53,
       while 60 need 60 and spill into another block. The result is 1 to 64, so the 0x80 marker
       always goes in. */
    size_t padLen = used < 56 ? 56 - used : 120 - used;
    md5Update(ctx, pad, padLen);
    unsigned char len[8];
    for (int i = 0; i < 8; i++)
        len[i] = (unsigned char)(bits >> (8 * i));
    md5Update(ctx, len, 8);
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++)
            digest[4 * i + j] = (unsigned char)(ctx->state[i] >> (8 * j));
}

/* One buffer per thread, so the next call on the same thread overwrites the text; copy it to keep
   it. */
static _Thread_local char md5Text[33];

const char *md5string(const char *text, size_t length)
{
    Md5Context ctx;
    unsigned char digest[16];
    md5Init(&ctx);
    /* A NULL text skips the update whatever length says, and yields the digest of empty input. */
    if (text)
        md5Update(&ctx, (const unsigned char *)text, length);
    md5Final(&ctx, digest);
    static const char hex[] = "0123456789abcdef";
    for (int i = 0; i < 16; i++) {
        md5Text[2 * i] = hex[digest[i] >> 4];
        md5Text[2 * i + 1] = hex[digest[i] & 15];
    }
    md5Text[32] = '\0';
    return md5Text;
}
