/* Fabric thread sequences ("4a 2(1b 1c) 8[2d 1e]"), the picture size they
 * give with the weave, and the rows of the cloth. */
#include <ctype.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include "fabric_p.h"
#include "kl_context.h"

/* Turns thread sequence texts into one colour index per thread, and paints cloth rows from those
   indexes and the weave bits. A text is parsed into groups of count and letter in a shared buffer,
   then expanded into a warp or weft sequence held in the state from kl_fabric_sequences. The
   arithmetic helpers work out how large a repeat is and fill memory with a repeating pattern.
   readRowsFabric paints the next rows of the picture and moves nextRow on, so successive calls
   continue down the cloth. Colour painting needs both sequences built first, while weave-only
   painting needs just the weave. */
void kl_fabric_free_sequence(ThreadSequence *s)
{
    free(s->counts);
    free(s->letters);
    free(s->colours);
    memset(s, 0, sizeof *s);
    /* Mirror 0 is a real setting that reverses all the groups, so the cleared state needs -1 to
       mean no mirroring. */
    s->mirror = -1;
}

static void releaseSequences(void *state)
{
    ThreadSequence *s = state;
    kl_fabric_free_sequence(&s[0]);
    kl_fabric_free_sequence(&s[1]);
}

ThreadSequence *kl_fabric_sequences(void)
{
    return kl_state(KL_SLOT_FABRIC_THREADS, 2 * sizeof(ThreadSequence), releaseSequences);
}

/* ---- grammar ---------------------------------------------------------------- */

typedef struct {
    /* The cursor is shared by all nesting levels, so an outer level resumes just after the bracket
       its inner level consumed. */
    const char *p;
    SequenceBuffer *buf;
    /* Brackets open at this point; it bounds the recursion of parseItems. */
    int depth;
} SequenceParser;

/* Case is folded, so warp and weft are told apart by the offset given to expandThreadSequence and
   not by the letter. Z has no index and yields -1. */
static int yarnLetter(int c)
{
    if (c >= 'a' && c <= 'y') return c - 'a';
    if (c >= 'A' && c <= 'Y') return c - 'A';
    return -1;
}

static void skipBlanks(SequenceParser *sp)
{
    while (*sp->p && isspace((unsigned char)*sp->p)) sp->p++;
}

/* A count is mandatory, so a bare "a" is invalid, and so is 0. Leading zeros use up the five
   digits: "00012" is 12, but "000012" fails. */
static int readCount(SequenceParser *sp, int64_t *count)
{
    int digits = 0;
    int64_t v = 0;
    while (isdigit((unsigned char)*sp->p)) {
        if (++digits > 5) return 0;
        v = v * 10 + (*sp->p++ - '0');
    }
    if (digits == 0 || v < 1 || v > FABRIC_MAX_THREADS) return 0;
    *count = v;
    return 1;
}

static void emit(SequenceBuffer *buf, unsigned char letter, int64_t count)
{
    buf->letters[buf->groups] = letter;
    buf->counts[buf->groups] = (int32_t)count;
    buf->groups++;
}

/* Items up to close ('\0' for the end of the text), emitting at most room
 * threads. Returns the threads emitted, or -1 for an invalid text; *items
 * counts the items written, whether or not they found room. */
static int64_t parseItems(SequenceParser *sp, char close, int64_t room, int *items)
{
    SequenceBuffer *buf = sp->buf;
    int64_t done = 0;
    *items = 0;
    for (;;) {
        skipBlanks(sp);
        char c = *sp->p;
        /* A text that ends inside a bracket does not match close here, and then fails in readCount
           because no digit follows. */
        if (c == close) {
            if (close) sp->p++;
            return done;
        }
        /* Each group emitted holds at least one thread, so a parse never adds more groups than its
           room in threads. That is what keeps it inside a SequenceBuffer of FABRIC_MAX_THREADS
           entries. */
        int64_t count;
        if (!readCount(sp, &count)) return -1;
        skipBlanks(sp);
        c = *sp->p++;
        ++*items;
        int64_t left = room - done;
        int letter = yarnLetter((unsigned char)c);
        if (letter >= 0) {
            /* With no room left the item is still parsed, so a syntax error beyond the limit is
               reported all the same. */
            if (left > 0) {
                int64_t n = count < left ? count : left;
                emit(buf, (unsigned char)letter, n);
                done += n;
            }
            continue;
        }
        if (c != '(' && c != '[') return -1;
        if (sp->depth >= FABRIC_MAX_NESTING) return -1;
        /* Round brackets repeat their content count times; square brackets repeat it until count
           threads are filled. "2(1b 1c)" gives b c b c, 4 threads. "8[2d 1e]" gives 2d 1e 2d 1e
           2d, with the last round cut at 8. */
        int64_t target = c == '(' ? left : (count < left ? count : left);
        uint32_t first = buf->groups;
        int inner;
        sp->depth++;
        int64_t got = parseItems(sp, c == '(' ? ')' : ']', target, &inner);
        sp->depth--;
        /* Empty brackets are invalid. The test uses inner and not got, since got is also 0 when
           there was no room for valid content. */
        if (got < 0 || inner == 0) return -1;
        uint32_t end = buf->groups;
        /* The content was emitted once while parsing, so round brackets need count - 1 more
           rounds. Square brackets stop on target alone. */
        int64_t repeats = c == '(' ? count - 1 : INT64_MAX;
        int64_t filled = got;
        for (int64_t r = 0; r < repeats && filled < target && got > 0; r++)
            for (uint32_t g = first; g < end && filled < target; g++) {
                /* Groups are copied from the range first to end, which stays fixed while emit
                   appends behind it. The last copy is shortened to land exactly on target. */
                int64_t n = buf->counts[g] < target - filled ? buf->counts[g] : target - filled;
                emit(buf, buf->letters[g], n);
                filled += n;
            }
        done += filled;
    }
}

/* Groups are appended, so the caller sets buf->groups to 0 for a fresh parse. An empty text is
   valid and returns 0. */
int64_t parseThreadSequence(const char *text, int64_t limit, SequenceBuffer *buf)
{
    if (!text || !buf) return -1;
    if (limit > FABRIC_MAX_THREADS) limit = FABRIC_MAX_THREADS;
    SequenceParser sp = {text, buf, 0};
    int items;
    return parseItems(&sp, '\0', limit, &items);
}

/* The two kinds are counted separately, so "([)]" passes here and is refused later by parseItems.
   A null text counts as unbalanced. */
int bracketsBalanced(const char *text)
{
    int64_t round = 0, square = 0;
    for (const char *p = text; p && *p; p++) {
        round += (*p == '(') - (*p == ')');
        square += (*p == '[') - (*p == ']');
        if (round < 0 || square < 0) return 0;
    }
    return text && round == 0 && square == 0;
}

void blankSecondLetters(char *text)
{
    int previousLetter = 0;
    for (char *p = text; p && *p; p++) {
        int letter = isalpha((unsigned char)*p) != 0;
        if (letter && previousLetter) *p = ' ';
        /* This keeps what the character was before blanking, so a whole run shrinks to its first
           letter: "2abc" becomes "2a" and two blanks. */
        previousLetter = letter;
    }
}

uint32_t expandThreadSequence(ThreadSequence *s, const SequenceBuffer *buf, int offset)
{
    /* Freeing the sequence resets mirror to -1, so the caller's setting is saved here and put back
       after each free. */
    signed char mirror = s->mirror;
    kl_fabric_free_sequence(s);
    s->mirror = mirror;
    uint32_t groups = buf->groups;
    if (groups == 0) return 0;
    s->counts = malloc((size_t)groups * sizeof *s->counts);
    s->letters = malloc(groups);
    if (!s->counts || !s->letters) {
        kl_fabric_free_sequence(s);
        s->mirror = mirror;
        return 0;
    }
    memcpy(s->counts, buf->counts, (size_t)groups * sizeof *s->counts);
    memcpy(s->letters, buf->letters, groups);
    s->groups = groups;

    /* the order of groups: forwards, then back for a point repeat */
    int64_t total = 0;
    /* Pass 0 only adds up the threads, capped at FABRIC_MAX_THREADS, to size colours; pass 1 walks
       the same order and fills it. Both passes must visit the groups identically or the fill would
       not match total. */
    for (int pass = 0; pass < 2; pass++) {
        int64_t n = 0;
        for (int64_t k = 0; k < (int64_t)groups; k++) {
            int64_t c = s->counts[k];
            if (pass == 1) {
                /* The length is cut to the space left, and becomes 0 once n has reached total. */
                memset(s->colours + n, offset + s->letters[k], (size_t)(c < total - n ? c : total - n));
                s->usage[s->letters[k]] += (int32_t)c;
            }
            n = n + c > FABRIC_MAX_THREADS ? FABRIC_MAX_THREADS : n + c;
        }
        /* The way back leaves out mirror groups at both ends. For "4a 2b 1c", mirror 0 appends 1c
           2b 4a for 14 threads, while mirror 1 appends only 2b for 9. With too few groups the loop
           does not run; k is signed so that it can go below zero. */
        if (mirror >= 0 && mirror <= 2)
            for (int64_t k = (int64_t)groups - 1 - mirror; k >= mirror; k--) {
                int64_t c = s->counts[k];
                if (pass == 1) {
                    memset(s->colours + n, offset + s->letters[k], (size_t)(c < total - n ? c : total - n));
                    s->usage[s->letters[k]] += (int32_t)c;
                }
                n = n + c > FABRIC_MAX_THREADS ? FABRIC_MAX_THREADS : n + c;
            }
        if (pass == 0) {
            total = n;
            s->colours = malloc((size_t)total);
            if (!s->colours) {
                kl_fabric_free_sequence(s);
                s->mirror = mirror;
                return 0;
            }
        }
    }
    s->threads = (uint32_t)total;
    for (int l = 0; l < FABRIC_LETTERS; l++) s->distinct += s->usage[l] != 0;
    return s->threads;
}

/* The old sequence is dropped before parsing, so a failed text leaves 0 threads, which paintColour
   refuses. An empty text counts as failure. */
static uint32_t buildOne(ThreadSequence *s, const char *text, signed char mirror, SequenceBuffer *buf, int offset)
{
    kl_fabric_free_sequence(s);
    s->mirror = mirror;
    buf->groups = 0;
    if (parseThreadSequence(text, FABRIC_MAX_THREADS, buf) <= 0) return 0;
    return expandThreadSequence(s, buf, offset);
}

/* One buffer serves both texts, because expandThreadSequence copies the groups out before the weft
   is parsed. Unbalanced texts return before either sequence is touched. */
int buildThreadSequences(FabricTech *tech, SequenceBuffer *buf)
{
    ThreadSequence *s = kl_fabric_sequences();
    if (!tech->warpText || !tech->weftText || !bracketsBalanced(tech->warpText) || !bracketsBalanced(tech->weftText))
        return 0;
    if (buildOne(&s[0], tech->warpText, tech->warpMirror, buf, 0) == 0) return 0;
    /* This edits the record's own text. A weft "2ab" is thus read as 2a, whereas the same warp
       text is invalid because b has no count. */
    blankSecondLetters(tech->weftText);
    return buildOne(&s[1], tech->weftText, tech->weftMirror, buf, FABRIC_WEFT_OFFSET) != 0;
}

/* ---- picture size ------------------------------------------------------------- */

int64_t leastCommonMultiple(int64_t a, int64_t b)
{
    /* Sizes that are not positive give 1, which also keeps the division below away from zero. */
    if (a <= 0 || b <= 0) return 1;
    int64_t x = a, y = b;
    while (y) {
        int64_t t = x % y;
        x = y;
        y = t;
    }
    /* Dividing before multiplying keeps the intermediate value small: for 12 and 8 the divisor is
       4, and 12 / 4 * 8 = 24. */
    return a / x * b;
}

int repeatSize(int threads, int weaveSize)
{
    int64_t r = leastCommonMultiple(threads, weaveSize);
    if (r > FABRIC_MAX_THREADS - 1) r = FABRIC_MAX_THREADS;
    int64_t m = threads > weaveSize ? threads : weaveSize;
    /* A common repeat above 1000 is given up for the larger of the two sizes. 12 threads on a
       weave of 8 give 24, but 300 on 7 would need 2100 and give 300. The result never exceeds
       FABRIC_MAX_THREADS. */
    return (int)(m < r && r > 1000 ? m : r);
}

/* The first unit elements must already be filled in; the rest of total is written from them. */
void fillRepeat(void *buffer, int64_t unit, int64_t total, int64_t elementSize)
{
    unsigned char *b = buffer;
    if (!b || unit <= 0 || elementSize <= 0 || total <= 0) return;
    if (unit == 1 && elementSize == 1) {
        memset(b, b[0], (size_t)total);
        return;
    }
    size_t u = (size_t)(unit * elementSize), t = (size_t)(total * elementSize);
    size_t q = t <= 500 ? 500 : t / 4;
    /* Small units are first grown into a block of about a quarter of the total, so that fewer
       copies follow. With u = 3 and t = 1000, q is 250, 83 copies make a block of 252 bytes, two
       more copies reach 756, and the tail adds 244. The block stays below half of t. */
    if (u < q && q < t) {
        size_t copies = q / u;
        for (size_t k = 1; k <= copies; k++) memcpy(b + k * u, b, u);
        u *= copies + 1;
    }
    size_t copies = t / u;
    for (size_t k = 1; k < copies; k++) memcpy(b + k * u, b, u);
    if (copies >= 1) memcpy(b + copies * u, b, t % u);
}

/* ---- rows ----------------------------------------------------------------------- */

/* Repeats the first unit bytes of b over n bytes, doubling the copied block. */
static void repeatBytes(unsigned char *b, size_t unit, size_t n)
{
    /* A zero unit would leave have at 0 and the loop would never end. */
    if (unit == 0) return;
    size_t have = unit < n ? unit : n;
    while (have < n) {
        /* The copy is never longer than what is already filled, so source and target do not
           overlap. A unit of 3 over 10 bytes grows 3, 6, 10. */
        size_t c = have < n - have ? have : n - have;
        memcpy(b + have, b, c);
        have += c;
    }
}

/* Set bits of a most-significant-first row as 0xFF bytes. */
static void expandBits(unsigned char *mask, const unsigned char *bits, int ends)
{
    int x = 0;
    for (; x + 8 <= ends; x += 8) {
        unsigned v = bits[x >> 3];
        for (int i = 0; i < 8; i++) mask[x + i] = (unsigned char)-(int)((v >> (7 - i)) & 1);
    }
    for (; x < ends; x++) mask[x] = (unsigned char)-(int)((bits[x >> 3] >> (7 - (x & 7))) & 1);
}

/* out = warp where the mask is set, else the weft colour f. */
static void selectRow(unsigned char *out, const unsigned char *warp, const unsigned char *mask, unsigned char f,
                      size_t n)
{
    /* The weft colour is repeated in all eight bytes so that eight threads are chosen at once.
       This needs mask bytes of exactly 0x00 or 0xFF, as a partly set byte would mix the two
       colours. */
    const uint64_t fill = 0x0101010101010101ull * f;
    size_t x = 0;
    for (; x + 8 <= n; x += 8) {
        uint64_t w, m;
        memcpy(&w, warp + x, 8);
        memcpy(&m, mask + x, 8);
        uint64_t v = (w & m) | (fill & ~m);
        memcpy(out + x, &v, 8);
    }
    for (; x < n; x++) out[x] = mask[x] ? warp[x] : f;
}

static int paintWeaveOnly(const FabricPicture *pic, unsigned char *rows, int count, int stride)
{
    int w = pic->weaveWidth, h = pic->weaveHeight, rowBytes = (w + 7) / 8;
    /* A stride too short for the row limits the columns to those that fit. */
    int ends = stride >= rowBytes ? w : stride * 8;
    for (int j = 0; j < count; j++) {
        int64_t p = (int64_t)pic->nextRow + j;
        if (p >= pic->height) break;
        unsigned char *out = rows + (size_t)j * (size_t)stride;
        int q = (int)(p % h);
        if (pic->kind == 1) {
            int r = pic->bottomUp ? q : h - 1 - q;
            memcpy(out, pic->bits + (size_t)r * (size_t)rowBytes, (size_t)(stride < rowBytes ? stride : rowBytes));
            continue;
        }
        /* Bits are only ever set here, so the row must be zero beforehand; readRowsFabric clears
           it. */
        for (int x = 0; x < ends; x++)
            if (kl_plan_bit(pic->bits, (uint64_t)pic->threading[x] * (uint64_t)h + (uint64_t)q))
                out[x >> 3] |= (unsigned char)(0x80u >> (x & 7));
    }
    return KLOAD_OK;
}

static int paintColour(const FabricPicture *pic, unsigned char *rows, int count, int stride)
{
    const ThreadSequence *sequences = kl_fabric_sequences();
    if (!sequences) return KLOAD_BAD_DATA;
    const ThreadSequence *warp = &sequences[0], *weft = &sequences[1];
    int W = pic->width, H = pic->height, w = pic->weaveWidth, h = pic->weaveHeight;
    /* Besides refusing unbuilt sequences, this protects the modulo by weft->threads below. */
    if (warp->threads == 0 || weft->threads == 0) return KLOAD_BAD_DATA;
    unsigned char *warpRow = malloc((size_t)W);
    unsigned char *mask = malloc((size_t)W);
    if (!warpRow || !mask) {
        free(warpRow);
        free(mask);
        return KLOAD_NO_MEMORY;
    }
    /* A warp longer than the picture is cut to its width; a shorter one is repeated across it. */
    size_t warpN = warp->threads < (uint32_t)W ? warp->threads : (size_t)W;
    memcpy(warpRow, warp->colours, warpN);
    if (warpN < (size_t)W) fillRepeat(warpRow, (int64_t)warpN, W, 1);
    size_t n = stride < W ? (size_t)stride : (size_t)W;
    int ends = w < W ? w : W, rowBytes = (w + 7) / 8;
    for (int j = 0; j < count; j++) {
        int64_t p = (int64_t)pic->nextRow + j;
        if (p >= H) break;
        unsigned char *out = rows + (size_t)j * (size_t)stride;
        int q = (int)(p % h);
        unsigned char f;
        if (pic->kind == 1) {
            /* Without bottomUp, both the weave row and the pick run backwards: with h = 4 and H =
               8, picture row 0 takes weave row 3 and pick 7. */
            int r = pic->bottomUp ? q : h - 1 - q;
            f = weft->colours[(pic->bottomUp ? p : H - 1 - p) % weft->threads];
            if (f != FABRIC_WARP_Y_WEFT) expandBits(mask, pic->bits + (size_t)r * (size_t)rowBytes, ends);
        } else {
            /* the weft of the pick whose plan bits are shown */
            f = weft->colours[p % weft->threads];
            if (f != FABRIC_WARP_Y_WEFT)
                for (int x = 0; x < ends; x++)
                    mask[x] = (unsigned char)-kl_plan_bit(pic->bits,
                                                          (uint64_t)pic->threading[x] * (uint64_t)h + (uint64_t)q);
        }
        /* The mask was not computed for this yarn, so the row must be finished here with the warp
           alone. */
        if (f == FABRIC_WARP_Y_WEFT) {
            memcpy(out, warpRow, n);
            continue;
        }
        /* The mask covers one weave width; repeating it carries the weave across the rest of the
           row. */
        repeatBytes(mask, (size_t)ends, n);
        selectRow(out, warpRow, mask, f, n);
    }
    free(warpRow);
    free(mask);
    return KLOAD_OK;
}

int readRowsFabric(unsigned char *rows, int count, int stride)
{
    FabricPicture *pic = kl_fabric_picture();
    if (!pic) return KLOAD_BAD_DATA;
    if (pic->width <= 0 || !pic->bits) return KLOAD_BAD_DATA;
    int rowOut = pic->weaveOnly ? (pic->width + 7) / 8 : pic->width;
    /* Clearing is skipped when colour painting overwrites every byte, meaning no padding after the
       row and no rows below the picture. */
    if (pic->weaveOnly || stride > rowOut || (int64_t)pic->nextRow + count > pic->height) {
        memset(rows, 0, (size_t)count * (size_t)stride); /* what the picture does not cover stays clear */
    }
    int status = pic->weaveOnly ? paintWeaveOnly(pic, rows, count, stride) : paintColour(pic, rows, count, stride);
    /* The position advances even when painting failed, and stops at INT_MAX instead of
       overflowing. */
    pic->nextRow = (int64_t)pic->nextRow + count > INT_MAX ? INT_MAX : pic->nextRow + count;
    return status;
}
