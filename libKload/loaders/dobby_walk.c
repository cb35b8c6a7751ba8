/* The dobby program walk and the conventions of the dobby loaders. */
#include <stdlib.h>
#include <string.h>

#include "dobby_p.h"
#include "frame_p.h"
#include "kl_context.h"
#include "kload_p.h"

/* Turns a dobby loom program, a list of pick and repeat instructions, into a bilevel picture with
   one row per pick. dobbyTryLoadProgram reads the program and runs it once without a buffer to
   learn the height; dobbyLoadBandProgram runs it again to draw the rows. Both go through
   dobbyRunProgram, where a classify callback names each instruction and the DobbyWalk functions
   carry it out. The program, its format and the count of rows delivered stay in one state slot
   between calls, so loading must come before the bands. The remaining helpers serve loaders that
   keep their rows in a table. */
static void releaseProgram(void *state)
{
    dobbyFreeProgram(state);
    dobbyCloseFile(state);
}

/* May return null, which callers check; the slot is given releaseProgram as its cleanup. */
DobbyProgram *dobbyProgram(void)
{
    return kl_state(KL_SLOT_DOBBY_WALK, sizeof(DobbyProgram), releaseProgram);
}

void dobbyFreeProgram(DobbyProgram *p)
{
    /* dobbyEndLoadProgram passes the result of dobbyProgram unchecked, so null must be accepted
       here. */
    if (!p)
        return;
    free(p->program);
    p->program = NULL;
    p->instructions = 0;
    p->height = 0;
    /* With no format set, dobbyLoadBandProgram refuses the state until a later load has passed its
       last check. */
    p->format = NULL;
    free(p->picture);
    p->picture = NULL;
    p->delivered = 0;
}

void dobbyCloseFile(DobbyProgram *p)
{
    if (p && p->file)
        fclose(p->file);
    p->file = NULL;
}

void dobbyStandardOutputs(KlHeader *h, int w, int height)
{
    h->type = KLOAD_TYPE_BILEVEL;
    h->width = w;
    h->height = height;
    h->xres = h->yres = 0;
    h->mulX = h->mulY = 1;
    h->bottomUp = 1;
    h->firstPart = 1;
}

int dobbyWithinLimits(int64_t w, int64_t h)
{
    /* The third value is the size in bytes of rows packed to whole bytes: 64 wide and 100 high
       gives 71 / 8 * 100 = 800. Negative sizes are turned away before that product is formed. */
    return w >= 0 && h >= 0 && kl_within_limits(w, h, (w + 7) / 8 * h);
}

void dobbyReverseRows(unsigned char *rows, int count, int stride)
{
    if (!rows || count <= 0 || stride <= 0)
        return;
    /* the rows lie back to back: mirrored in one pass when it fits a call */
    if ((size_t)count * (size_t)stride <= (size_t)INT32_MAX) {
        /* One call over all rows equals a call per row because the bits are mirrored inside each
           byte and no byte changes place. */
        reverseNegateBytes(rows, count * stride, 0);
        return;
    }
    for (int y = 0; y < count; y++)
        reverseNegateBytes(rows + (size_t)y * (size_t)stride, stride, 0);
}

/* Reads count rows of rowBytes each from the current file position into rows that lie stride bytes
   apart. */
int dobbyReadStoredRows(FILE *f, size_t rowBytes, unsigned char *rows, int count, int stride)
{
    if ((size_t)stride == rowBytes) {
        size_t want = (size_t)count * rowBytes, got = fread(rows, 1, want, f);
        if (got != want) {
            /* Only complete rows survive a short read: with rowBytes 8, count 4 and 20 bytes read,
               whole is 16, so two rows stay and the other 16 bytes are cleared. */
            size_t whole = got / rowBytes * rowBytes;
            memset(rows + whole, 0, want - whole);
            return KLOAD_BAD_DATA;
        }
        return KLOAD_OK;
    }
    unsigned char *row = malloc(rowBytes ? rowBytes : 1);
    if (!row)
        return KLOAD_NO_MEMORY;
    /* A narrower stride cuts each row, a wider one leaves its extra bytes unwritten. The full
       rowBytes are still read, which keeps the file in step with the rows. */
    size_t n = (size_t)stride < rowBytes ? (size_t)stride : rowBytes;
    int status = KLOAD_OK;
    for (int y = 0; y < count; y++) {
        if (fread(row, 1, rowBytes, f) != rowBytes) {
            status = KLOAD_BAD_DATA;
            break;
        }
        memcpy(rows + (size_t)y * (size_t)stride, row, n);
    }
    free(row);
    return status;
}

/* Hands out the next rows of a table and moves *next past them. With total 10, *next 8 and count
   5, two rows are copied and *next becomes 10. The other three rows are not touched, so the caller
   clears them beforehand. */
void dobbyCopyTableRows(const unsigned char *table, size_t rowBytes, int total, int *next, unsigned char *rows,
                        int count, int stride)
{
    int n = *next < total ? total - *next : 0;
    if (count < n)
        n = count;
    if (n <= 0)
        return;
    const unsigned char *from = table + (size_t)*next * rowBytes;
    if ((size_t)stride == rowBytes)
        memcpy(rows, from, (size_t)n * rowBytes);
    else
        for (int y = 0; y < n; y++)
            memcpy(rows + (size_t)y * (size_t)stride, from + (size_t)y * rowBytes,
                   (size_t)stride < rowBytes ? (size_t)stride : rowBytes);
    *next += n;
}

void dobbyTableFree(DobbyTable *t)
{
    free(t->rows);
    /* Clears the count and the position along with the pointer, so the struct can be filled or
       freed again. */
    memset(t, 0, sizeof *t);
}

int dobbyTableFail(DobbyTable *t, FILE *file, int status)
{
    fclose(file);
    dobbyTableFree(t);
    return status;
}

void dobbyTableRelease(void *table)
{
    dobbyTableFree(table);
}

int dobbyTableBand(DobbyTable *t, unsigned char *rows, int count, int stride)
{
    /* Cleared before the table is checked, so a failing call also leaves defined rows, and those
       past the end of the table come out blank. */
    memset(rows, 0, (size_t)count * (size_t)stride);
    if (!t || !t->rows)
        return KLOAD_BAD_DATA;
    dobbyCopyTableRows(t->rows, t->rowBytes, t->count, &t->next, rows, count, stride);
    return KLOAD_OK;
}

void dobbyWalkBegin(DobbyWalk *w, int openLimit, unsigned char *rows, int64_t rowLimit, size_t stride)
{
    memset(w, 0, sizeof *w);
    /* repeatStart compares open with this limit before it writes to the stack, so the clamp keeps
       the index below DOBBY_MAX_OPEN. */
    w->openLimit = openLimit < 0 ? 0 : openLimit > DOBBY_MAX_OPEN ? DOBBY_MAX_OPEN : openLimit;
    w->rows = rows;
    /* Without a buffer the limit is 0 and the walk only counts picks. */
    w->rowLimit = rows && rowLimit > 0 ? rowLimit : 0;
    w->stride = stride;
}

int dobbyPick(DobbyWalk *w, const unsigned char *row, size_t length, int64_t run)
{
    /* A run of zero or less still stands for one pick, so a classifier may leave the field at its
       cleared value. */
    if (run < 1)
        run = 1;
    /* Written as a subtraction so that a huge run can't overflow the sum; r never exceeds
       DOBBY_MAX_PICKS. */
    if (run > DOBBY_MAX_PICKS - w->r)
        return KLOAD_NOT_FORMAT;
    if (w->rows) {
        size_t n = length < w->stride ? length : w->stride;
        /* Rows at or past rowLimit are counted but not stored. Bytes past n keep their old value,
           so the buffer should come in cleared. */
        for (int64_t y = w->r; y < w->r + run && y < w->rowLimit; y++)
            memcpy(w->rows + (size_t)y * w->stride, row, n);
    }
    w->r += run;
    return KLOAD_OK;
}

int dobbyRepeatStart(DobbyWalk *w, uint32_t count)
{
    if (w->open >= w->openLimit)
        return KLOAD_NOT_FORMAT;
    w->stack[w->open].count = count;
    w->stack[w->open].start = w->r;
    w->open++;
    return KLOAD_OK;
}

int dobbyRepeatEnd(DobbyWalk *w)
{
    /* An end without an open start is an error of the program, not an empty repeat. */
    if (w->open == 0)
        return KLOAD_NOT_FORMAT;
    w->open--;
    int64_t start = w->stack[w->open].start, block = w->r - start;
    uint32_t count = w->stack[w->open].count;
    if (count == 0) {
        /* Count 0 drops the block: the position returns to its start and the next pick is written
           over it. */
        w->r = start;
        return KLOAD_OK;
    }
    /* r and block are at most the limit, count below 2^16: no overflow */
    int64_t end = w->r + block * (int64_t)(count - 1);
    if (end > DOBBY_MAX_PICKS)
        return KLOAD_NOT_FORMAT;
    if (w->rows && block > 0) {
        /* copies go forward, so a source beyond the limit is never needed */
        for (int64_t y = w->r; y < end && y < w->rowLimit; y++)
            memcpy(w->rows + (size_t)y * w->stride, w->rows + (size_t)(start + (y - w->r) % block) * w->stride,
                   w->stride);
    }
    w->r = end;
    return KLOAD_OK;
}

/* Calls classify for each instruction in order, with the same state, until the end or the first
   error. The state has to start zeroed on each run so that counting and drawing see the same
   program. */
int dobbyRunProgram(const unsigned char *program, size_t count, size_t size, DobbyClassify classify, void *state,
                    int openLimit, unsigned char *rows, int64_t rowLimit, size_t stride, int64_t *picks)
{
    DobbyWalk w;
    dobbyWalkBegin(&w, openLimit, rows, rowLimit, stride);
    int status = KLOAD_OK;
    for (size_t i = 0; i < count && status == KLOAD_OK; i++) {
        DobbyStep step;
        memset(&step, 0, sizeof step);
        /* An instruction that classify leaves alone is skipped, not treated as an error. */
        step.kind = DOBBY_OTHER;
        classify(program + i * size, state, &step);
        switch (step.kind) {
        case DOBBY_PICK:
            status = dobbyPick(&w, step.row, step.rowLength < DOBBY_MAX_ROW ? step.rowLength : DOBBY_MAX_ROW,
                               step.run);
            break;
        case DOBBY_REPEAT_START: status = dobbyRepeatStart(&w, step.repeat); break;
        case DOBBY_REPEAT_END: status = dobbyRepeatEnd(&w); break;
        default: break;
        }
    }
    /* Set after a failure too, so the count means something only together with KLOAD_OK. */
    if (picks)
        *picks = w.r;
    return status;
}

/* ---- programs of fixed-size instructions ------------------------------------------- */

int dobbyTryLoadProgram(const DobbyFormat *fmt, const char *path, KlHeader *h)
{
    const unsigned char *bytes =
        path && strlen(path) > 4 && kl_has_suffix3(path, fmt->suffix) ? loadImgCheckHeader(path) : NULL;
    /* The size belongs to the file looked at by the last loadImgCheckHeader, so it is used only
       when bytes is not null. */
    int64_t size = loadImgLastFilesize();
    if (!bytes || !fmt->magic(bytes) || size < fmt->minFile || size > fmt->maxFile)
        return KLOAD_NOT_FORMAT;
    DobbyProgram *p = dobbyProgram();
    FILE *f = NULL;
    int status = kl_try_open(path, NULL, p ? &f : NULL, KL_SLOT_COUNT, NULL, 0, KLOAD_OK, NULL);
    if (status != KLOAD_OK)
        return status;
    unsigned char head[DOBBY_MAX_HEAD];
    size_t headLength = 0, length = 0;
    /* readHead has to leave the file at the first program byte, because the program is read from
       there. */
    if (!fmt->readHead(fmt, f, size, head, &headLength, &length))
        return kl_close_file(&f, KLOAD_NOT_FORMAT);
    /* The previous program is dropped only now; a file rejected earlier leaves it usable. */
    dobbyFreeProgram(p);
    p->program = malloc(length ? length : 1);
    if (!p->program)
        return kl_close_file(&f, KLOAD_NO_MEMORY);
    if (fread(p->program, 1, length, f) != length ||
        (fmt->check && !fmt->check(head, headLength, p->program, length)))
        return kl_close_file(&f, KLOAD_NOT_FORMAT);
    fclose(f);
    /* A remainder shorter than one instruction is ignored: 100 bytes at 16 each make 6
       instructions. */
    p->instructions = length / fmt->instruction;
    unsigned char state[DOBBY_MAX_STATE] = {0};
    int64_t picks = 0;
    /* The counting pass: no rows are stored, but repeats are expanded and their nesting is
       checked. */
    if (dobbyRunProgram(p->program, p->instructions, fmt->instruction, fmt->classify, state, fmt->openLimit, NULL, 0,
                        0, &picks) != KLOAD_OK ||
        picks < 2 || picks > DOBBY_MAX_PICKS)
        return KLOAD_NOT_FORMAT;
    if (!dobbyWithinLimits(fmt->width, picks))
        return KLOAD_NO_MEMORY;
    /* Set last, since a matching format is what marks the program as ready for bands. */
    p->format = fmt;
    p->height = (int)picks;
    dobbyStandardOutputs(h, fmt->width, (int)picks);
    kl_set_description(h->description, fmt->description, (int)p->instructions);
    return KLOAD_OK;
}

int dobbyLoadBandProgram(const DobbyFormat *fmt, unsigned char *rows, int count, int stride)
{
    memset(rows, 0, (size_t)count * (size_t)stride);
    DobbyProgram *p = dobbyProgram();
    if (!p || !p->program || p->format != fmt)
        return KLOAD_BAD_DATA;
    unsigned char state[DOBBY_MAX_STATE] = {0};
    /* When the first call takes the whole picture, the rows are drawn straight into the caller's
       buffer and no second copy is needed. */
    if (p->delivered == 0 && count >= p->height) {
        int status = dobbyRunProgram(p->program, p->instructions, fmt->instruction, fmt->classify, state,
                                     fmt->openLimit, rows, p->height, (size_t)stride, NULL);
        dobbyReverseRows(rows, count, stride);
        p->delivered = p->height;
        return status;
    }
    /* With height 100 and bands of 40 the calls deliver 40, 40 and 20 rows; a further call returns
       KLOAD_OK with blank rows. */
    int n = p->height - p->delivered < count ? p->height - p->delivered : count;
    if (n <= 0)
        return KLOAD_OK;
    /* A repeat copies rows that earlier bands delivered: the picture is
     * walked once, whole, and handed out from there. */
    if (!p->picture) {
        /* Rows are stored at the full DOBBY_MAX_ROW, so the stride may differ between calls. They
           are zeroed because a pick may fill less than that. */
        p->picture = calloc((size_t)p->height, DOBBY_MAX_ROW);
        if (!p->picture)
            return KLOAD_NO_MEMORY;
        int status = dobbyRunProgram(p->program, p->instructions, fmt->instruction, fmt->classify, state,
                                     fmt->openLimit, p->picture, p->height, DOBBY_MAX_ROW, NULL);
        if (status != KLOAD_OK) {
            /* A half-drawn picture must not stay, or the next band would take it for a finished
               one. */
            free(p->picture);
            p->picture = NULL;
            return status;
        }
        dobbyReverseRows(p->picture, p->height, DOBBY_MAX_ROW);
    }
    size_t bytes = (size_t)stride < DOBBY_MAX_ROW ? (size_t)stride : DOBBY_MAX_ROW;
    for (int y = 0; y < n; y++)
        memcpy(rows + (size_t)y * (size_t)stride, p->picture + (size_t)(p->delivered + y) * DOBBY_MAX_ROW, bytes);
    p->delivered += n;
    return KLOAD_OK;
}

int dobbyEndLoadProgram(void)
{
    dobbyFreeProgram(dobbyProgram());
    return KLOAD_OK;
}
