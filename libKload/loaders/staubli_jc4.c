/* Staubli JC4 family: one bit per hook and pick, hooks in head order (JC4
 * files and sets, email envelopes, bare network rows) or in column order
 * (loom files). A 0 bit is a set pixel; the first pick is the bottom row. */
#include <ctype.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "frame_p.h"
#include "kl_context.h"
#include "kl_header.h"
#include "kplatform.h"
#include "raster_p.h"
#include "staubli_p.h"

#define JC4_HEADER 64
#define JC4_EMAIL_ENVELOPE 512
#define JC4_EMAIL_ROWS 9216
#define JC4_SINGLE_FILE_MAX 1449999

static void staubliRelease(void *state)
{
    StaubliState *s = state;
    kl_staubli_reset(s);
    free(s->path);
    free(s->sections);
    memset(s, 0, sizeof *s);
}

StaubliState *kl_staubli_state(void)
{
    return kl_state(KL_SLOT_STAUBLI, sizeof(StaubliState), staubliRelease);
}

void kl_staubli_reset(StaubliState *s)
{
    kl_close_file(&s->file, 0);
    if (s->tmpName)
        remove(s->tmpName);
    free(s->tmpName);
    s->tmpName = NULL;
    if (s->workDir)
        kp_remove_tree(s->workDir);
    free(s->workDir);
    s->workDir = NULL;
}

int kl_staubli_begin(const char *path, StaubliState **out)
{
    StaubliState *s = *out = kl_staubli_state();
    if (!s)
        return KLOAD_NO_MEMORY;
    kl_staubli_reset(s);
    if (!path)
        return KLOAD_NOT_FORMAT;
    return kl_staubli_set_path(s, path) != 0 ? KLOAD_NO_MEMORY : KLOAD_OK;
}

int kl_staubli_fail(StaubliState *s, int status)
{
    kl_staubli_reset(s);
    return status;
}

int kl_staubli_set_path(StaubliState *s, const char *path)
{
    char *copy = kl_strdup(path);
    if (!copy)
        return -1;
    free(s->path);
    s->path = copy;
    return 0;
}

FILE *kl_staubli_open_part(StaubliState *s)
{
    FILE *f = fopen(s->path, "rb");
    if (f)
        return f;
    char *found = kl_find_nocase(s->path, NULL);
    if (!found)
        return NULL;
    f = fopen(found, "rb");
    if (f) {
        free(s->path);
        s->path = found;
    } else {
        free(found);
    }
    return f;
}

int kl_staubli_next_digits(StaubliState *s)
{
    char *p = s->path;
    size_t n = p ? strlen(p) : 0;
    if (n < 2 || !isdigit((unsigned char)p[n - 1]))
        return 0;
    if (p[n - 1] != '9') {
        p[n - 1]++;
        return 1;
    }
    if (!isdigit((unsigned char)p[n - 2]) || p[n - 2] == '9')
        return 0;
    p[n - 1] = '0';
    p[n - 2]++;
    return 1;
}

static int releaseStaubli(void)
{
    StaubliState *s = kl_staubli_state();
    if (s)
        kl_staubli_reset(s);
    return KLOAD_OK;
}

int kl_staubli_report(KlHeader *rec, int w, int h)
{
    if (!kl_within_limits(w, h, (int64_t)((w + 7) / 8) * h))
        return KLOAD_NO_MEMORY;
    kl_header_picture(rec, KLOAD_TYPE_BILEVEL, w, h, 1);
    rec->cmap[0] = 0;
    return KLOAD_OK;
}

/* Sizes the mapping table of a design read in head order. */
static void setModules(StaubliState *s, int hooks)
{
    int size = hooks % 1344 == 0 ? 1344 : 1536;
    if (hooks == 12288 || hooks == 9216)
        size = 3072;
    s->moduleSize = size;
    s->moduleCount = (hooks + size - 1) / size;
}

/* Checks of a JC4 header shared by JC4 and email files; the pick count in
 * *picks. */
static int checkJc4Header(const unsigned char *h, int *picks)
{
    uint32_t hooks = kl_get16be(h);
    if (hooks == 0 || h[34] > 80 || h[35] > 2 || h[36] > 18 || (hooks % 1344 != 0 && hooks % 1536 != 0))
        return KLOAD_NOT_FORMAT;
    uint64_t n = (uint64_t)kl_get32be(h + 20) * 8 / hooks;
    if (n < 1 || n > KL_MAX_DIMENSION)
        return KLOAD_NOT_FORMAT;
    *picks = (int)n;
    return KLOAD_OK;
}

static void jc4Name(const unsigned char *h, char name[17])
{
    memcpy(name, h + 2, 16);
    name[16] = '\0';
}

/* Row data of the current part from offset to the end of the file. */
static void startPart(StaubliState *s, int64_t offset)
{
    int64_t size = fileSize64(s->file);
    s->partBytes = size > offset ? size - offset : 0;
    s->consumed = 0;
    fseeko(s->file, offset, SEEK_SET);
}

/* The end of a JC4 try-load of hooks x picks: the rows of the open part
 * start at rowsAt (negative: where the file stands), and the description
 * names the design of header h (NULL: none). */
static int reportJc4(StaubliState *s, KlHeader *rec, int hooks, int picks, int64_t rowsAt, const unsigned char *h,
                     unsigned char first)
{
    s->hooks = hooks;
    s->rowBytes = (hooks + 7) / 8;
    setModules(s, hooks);
    if (rowsAt >= 0) {
        startPart(s, rowsAt);
        s->dataOffset = rowsAt;
    }
    int status = kl_staubli_report(rec, hooks, picks);
    if (status != KLOAD_OK)
        return kl_staubli_fail(s, status);
    rec->firstPart = first;
    char name[17] = " ";
    if (h)
        jc4Name(h, name);
    kl_set_description(rec->description, h ? "\ndesign: %s" : "%s", name);
    return KLOAD_OK;
}

static int fillStaubli(const char *path, KlHeader *rec, int mode)
{
    (void)mode;
    StaubliState *s;
    int status = kl_staubli_begin(path, &s);
    if (status != KLOAD_OK)
        return status;
    unsigned char first = 1;
    s->multiPart = 0;
    size_t n = strlen(path);
    char *p = s->path;
    if (n > 6 && memcmp(p + n - 6, "jc4.", 4) == 0 && isdigit((unsigned char)p[n - 2]) &&
        isdigit((unsigned char)p[n - 1])) {
        first = p[n - 2] == '0' && p[n - 1] == '1';
        p[n - 2] = '0';
        p[n - 1] = '1';
        s->multiPart = 1;
    }
    s->file = kl_staubli_open_part(s);
    if (!s->file)
        return kl_staubli_fail(s, KLOAD_CANNOT_OPEN);
    unsigned char h[JC4_HEADER];
    if (fread(h, 1, JC4_HEADER, s->file) != JC4_HEADER)
        return kl_staubli_fail(s, KLOAD_CANNOT_OPEN);
    for (int i = 2; i < 18; i++)
        if (h[i] & 0x80)
            return kl_staubli_fail(s, KLOAD_NOT_FORMAT);
    int picks = 0;
    status = checkJc4Header(h, &picks);
    if (status != KLOAD_OK)
        return kl_staubli_fail(s, status);
    int hooks = (int)kl_get16be(h);
    int rowBytes = (hooks + 7) / 8;
    int64_t size = 0;
    if (kl_file_size(path, &size) != 0)
        return kl_staubli_fail(s, KLOAD_CANNOT_OPEN);
    /* A single file holds the whole design; larger ones are parts of a set. */
    if (size <= JC4_SINGLE_FILE_MAX && size < (int64_t)picks * rowBytes)
        return kl_staubli_fail(s, KLOAD_NOT_FORMAT);
    return reportJc4(s, rec, hooks, picks, JC4_HEADER, h, first);
}

KL_TRY_LOAD(readHeaderStaubli, fillStaubli)

static int fillStaubliJC4email(const char *path, KlHeader *rec, int mode)
{
    (void)mode;
    StaubliState *s = kl_staubli_state();
    if (!s)
        return KLOAD_NO_MEMORY;
    kl_staubli_reset(s);
    size_t n = path ? strlen(path) : 0;
    if (n <= 4)
        return KLOAD_NOT_FORMAT;
    const char *e = path + n - 4;
    int jc4 = e[0] == '.' && tolowerAZ(e[1]) == 'j' && tolowerAZ(e[2]) == 'c' && e[3] == '4';
    if (!jc4 && !kl_ends_with_nocase(path, ".dat"))
        return KLOAD_NOT_FORMAT;
    unsigned char envelope[JC4_EMAIL_ENVELOPE], h[JC4_HEADER];
    int status =
        kl_try_open(path, NULL, &s->file, KL_SLOT_COUNT, envelope, sizeof envelope, KLOAD_CANNOT_OPEN, NULL);
    if (status != KLOAD_OK)
        return kl_staubli_fail(s, status);
    if (envelope[0] != 'C' || envelope[33] != 1 || envelope[34] < 1 || envelope[34] > 25)
        return kl_staubli_fail(s, KLOAD_NOT_FORMAT);
    if (kl_staubli_set_path(s, path) != 0)
        return kl_staubli_fail(s, KLOAD_NO_MEMORY);
    s->firstLength = n;
    s->insertedAt = -1;
    if (fread(h, 1, sizeof h, s->file) != sizeof h)
        return kl_staubli_fail(s, KLOAD_CANNOT_OPEN);
    int picks = 0;
    status = checkJc4Header(h, &picks);
    if (status != KLOAD_OK)
        return kl_staubli_fail(s, status);
    /* No part of a set holds more rows than the first: the parts must hold
     * their share of the rows the header claims. */
    int hooks = (int)kl_get16be(h);
    int64_t partRows = fileSize64(s->file) - JC4_EMAIL_ROWS;
    if (!kl_claim_fits(partRows * envelope[34], (int64_t)picks * ((hooks + 7) / 8), KL_CUT_SHORT_SHARE))
        return kl_staubli_fail(s, KLOAD_BAD_DATA);
    return reportJc4(s, rec, hooks, picks, JC4_EMAIL_ROWS, h, 1);
}

KL_TRY_LOAD(readHeaderStaubliJC4email, fillStaubliJC4email)

static int fillStaubliJC4network(const char *path, KlHeader *rec, int mode)
{
    (void)mode;
    StaubliState *s = kl_staubli_state();
    if (!s)
        return KLOAD_NO_MEMORY;
    kl_staubli_reset(s);
    size_t n = path ? strlen(path) : 0;
    size_t mark = 0;
    for (size_t i = n; i-- > 1;)
        if (path[i] == '.' || path[i] == '+') {
            mark = i;
            break;
        }
    if (mark == 0 || n - mark - 1 < 2)
        return KLOAD_NOT_FORMAT;
    long hooks = 0;
    for (size_t i = mark + 1; i < n; i++) {
        if (!isdigit((unsigned char)path[i]))
            return KLOAD_NOT_FORMAT;
        if (hooks <= KL_MAX_DIMENSION)
            hooks = hooks * 10 + (path[i] - '0');
    }
    if (hooks < 40 || hooks > KL_MAX_DIMENSION)
        return KLOAD_NOT_FORMAT;
    if (!loadImgCheckHeader(path))
        return KLOAD_NOT_FORMAT;
    int64_t size = loadImgLastFilesize();
    int rowBytes = (int)((hooks + 7) / 8);
    if (size % rowBytes != 0)
        return KLOAD_NOT_FORMAT;
    int64_t picks = size / rowBytes;
    if (picks < 2 || picks > KL_MAX_DIMENSION)
        return KLOAD_NOT_FORMAT;
    int status = kl_try_open(path, NULL, &s->file, KL_SLOT_COUNT, NULL, 0, KLOAD_OK, NULL);
    if (status != KLOAD_OK)
        return status;
    return reportJc4(s, rec, (int)hooks, (int)picks, -1, NULL, 1);
}

KL_TRY_LOAD(readHeaderStaubliJC4network, fillStaubliJC4network)

static int fillStaubliJC4loom(const char *path, KlHeader *rec, int mode)
{
    (void)mode;
    StaubliState *s = kl_staubli_state();
    if (!s)
        return KLOAD_NO_MEMORY;
    kl_staubli_reset(s);
    const unsigned char *h = path ? loadImgCheckHeader(path) : NULL;
    if (!h)
        return KLOAD_NOT_FORMAT;
    int64_t size = loadImgLastFilesize();
    uint32_t hooks = kl_get16be(h);
    if (hooks == 0 || hooks % 8 != 0)
        return KLOAD_NOT_FORMAT;
    int rowBytes = (int)(hooks / 8);
    uint32_t data = kl_get32be(h + 20);
    uint32_t picks = data / (uint32_t)rowBytes;
    if (picks < 1 || picks > KL_MAX_DIMENSION || size != (int64_t)data + JC4_HEADER)
        return KLOAD_NOT_FORMAT;
    int status = kl_try_open(path, NULL, &s->file, KL_SLOT_COUNT, NULL, 0, KLOAD_OK, NULL);
    if (status != KLOAD_OK)
        return status;
    if (fseeko(s->file, JC4_HEADER, SEEK_SET) != 0)
        return kl_staubli_fail(s, KLOAD_CANNOT_OPEN);
    s->hooks = (int)hooks;
    s->rowBytes = rowBytes;
    status = kl_staubli_report(rec, (int)hooks, (int)picks);
    if (status != KLOAD_OK)
        return kl_staubli_fail(s, status);
    rec->firstPart = 1;
    kl_set_description(rec->description, " ");
    return KLOAD_OK;
}

KL_TRY_LOAD(readHeaderStaubliJC4loom, fillStaubliJC4loom)

/* Next part of a JC4 set: ...jc4.01 -> ...jc4.02. */
static int nextPartJc4(StaubliState *s)
{
    fclose(s->file);
    s->file = NULL;
    /* A file not named as a part has no next part. */
    if (!s->multiPart || !kl_staubli_next_digits(s))
        return KLOAD_CANNOT_OPEN;
    s->file = kl_staubli_open_part(s);
    if (!s->file)
        return KLOAD_CANNOT_OPEN;
    startPart(s, JC4_HEADER);
    return KLOAD_OK;
}

/* Adds one to the letter or digit at i; 0 when it has no successor. */
static int bumpCharacter(char *p, size_t i)
{
    char c = p[i];
    if (!isalnum((unsigned char)c) || c == '9' || c == 'z' || c == 'Z')
        return 0;
    p[i] = (char)(c + 1);
    return 1;
}

static int openExact(StaubliState *s)
{
    s->file = fopen(s->path, "rb");
    return s->file != NULL;
}

/* Next part of an email set: SET.jc4 -> SETB.jc4 (or b, A, a, 2, 1), then
 * SETC.jc4 ...; without a letter SET1.jc4 -> SET2.jc4. */
static int nextPartEmail(StaubliState *s)
{
    fclose(s->file);
    s->file = NULL;
    size_t n = strlen(s->path);
    if (s->insertedAt >= 0) {
        if (!bumpCharacter(s->path, (size_t)s->insertedAt))
            return KLOAD_CANNOT_OPEN;
        s->file = kl_staubli_open_part(s);
    } else {
        if (n != s->firstLength || n < 5)
            return KLOAD_CANNOT_OPEN;
        char *longer = malloc(n + 2);
        if (!longer)
            return KLOAD_NO_MEMORY;
        size_t at = n - 4;
        memcpy(longer, s->path, at);
        memcpy(longer + at + 1, s->path + at, 5);
        char *shorter = s->path;
        s->path = longer;
        static const char tries[] = "BbAa21";
        for (int pass = 0; pass < 2 && !s->file; pass++)
            for (const char *t = tries; *t && !s->file; t++) {
                longer[at] = *t;
                if (pass == 0)
                    openExact(s);
                else
                    s->file = kl_staubli_open_part(s);
            }
        if (s->file) {
            s->insertedAt = (long)at;
            free(shorter);
        } else {
            free(longer);
            s->path = shorter;
            if (!bumpCharacter(s->path, n - 5))
                return KLOAD_CANNOT_OPEN;
            s->file = kl_staubli_open_part(s);
        }
    }
    if (!s->file)
        return KLOAD_CANNOT_OPEN;
    startPart(s, JC4_EMAIL_ROWS);
    return KLOAD_OK;
}

/* Reads want bytes of row data across parts; *got holds what was read. */
static int readRowData(StaubliState *s, unsigned char *work, int64_t want, int64_t *got,
                       int (*nextPart)(StaubliState *))
{
    *got = 0;
    int switches = 0;
    while (*got < want) {
        if (s->consumed >= s->partBytes) {
            if (!nextPart || ++switches > 100)
                return KLOAD_CANNOT_OPEN;
            int status = nextPart(s);
            if (status != KLOAD_OK)
                return status;
            continue;
        }
        int64_t chunk = s->partBytes - s->consumed;
        if (chunk > want - *got)
            chunk = want - *got;
        size_t r = fread(work + *got, 1, (size_t)chunk, s->file);
        *got += (int64_t)r;
        s->consumed += (int64_t)r;
        if ((int64_t)r < chunk)
            break; /* the part is shorter than it was: the rest stays clear */
    }
    return KLOAD_OK;
}

/* The column table of a band; null with *length 0 for rows of at most 167
 * bytes, which are read in file order. *failed on a lack of memory. */
static uint32_t *bandTable(StaubliState *s, const unsigned char *work, int count, size_t *length, int *failed)
{
    *length = 0;
    *failed = 0;
    if (s->rowBytes <= 167)
        return NULL;
    int size = chooseStaubliModule(work, count, s->rowBytes, s->hooks);
    s->moduleSize = size;
    s->moduleCount = (s->hooks + size - 1) / size;
    uint32_t *table = kl_staubli_table(size, s->moduleCount, 0, length);
    *failed = table == NULL;
    return table;
}

/* Reads want bytes of rows, from the parts or in one read; a status. */
static int readRows(StaubliState *s, unsigned char *work, int64_t want, int64_t *got,
                    int (*nextPart)(StaubliState *), int oneRead)
{
    if (!oneRead)
        return readRowData(s, work, want, got, nextPart);
    *got = (int64_t)fread(work, 1, (size_t)want, s->file);
    return KLOAD_OK;
}

/* Row bytes of a plain file from `start` on, read wherever asked. */
typedef struct {
    int fd;
    int64_t start;
} PartReader;

static int readPartAt(void *context, unsigned char *buffer, size_t length, int64_t offset)
{
    const PartReader *r = context;
    size_t done = 0;
    while (done < length) {
        ssize_t n = pread(r->fd, buffer + done, length - done, (off_t)(r->start + offset + (int64_t)done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return 0;
        done += (size_t)n;
    }
    return 1;
}

/* Reads and converts a band whose rows all lie in the current part of a
 * plain file, the threads reading their own rows at their places; the file
 * then stands after the band. Anything but KLOAD_OK leaves the file where it
 * was, for the band to be read in turn. */
static int readBandInPlace(StaubliState *s, const KlStaubliPlan *plan, unsigned char *rows, int count, int stride,
                           int oneRead)
{
    const int64_t want = (int64_t)count * s->rowBytes;
    if (!oneRead && (s->consumed < 0 || s->consumed > s->partBytes || want > s->partBytes - s->consumed))
        return KLOAD_CANNOT_OPEN; /* the band goes on in the next part */
    struct stat st;
    int fd = fileno(s->file);
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return KLOAD_CANNOT_OPEN;
    off_t start = ftello(s->file);
    if (start < 0 || want > INT64_MAX - (int64_t)start)
        return KLOAD_CANNOT_OPEN;
    PartReader reader = {fd, (int64_t)start};
    int status = kl_staubli_plan_read_convert(plan, rows, count, stride, readPartAt, &reader);
    if (status == KLOAD_OK && fseeko(s->file, (off_t)((int64_t)start + want), SEEK_SET) == 0) {
        s->consumed += want;
        return KLOAD_OK;
    }
    fseeko(s->file, start, SEEK_SET);
    return status == KLOAD_OK ? KLOAD_CANNOT_OPEN : status;
}

/* Rows of about this many bytes are read and converted at a time when the
 * module does not depend on the band's rows; enough rows that converting
 * them is worth sharing with threads, few enough reads to start them for. */
#define HEAD_ORDER_CHUNK (4 * 1024 * 1024)

static int loadBandHeadOrder(unsigned char *rows, int count, int stride, int (*nextPart)(StaubliState *),
                             int oneRead)
{
    StaubliState *s = kl_staubli_state();
    if (!s || !s->file || count == 0) {
        memset(rows, 0, (size_t)count * (size_t)stride);
        return s && s->file ? KLOAD_OK : KLOAD_BAD_DATA;
    }
    /* The whole band at once when the module is chosen from its rows;
     * otherwise in place where the file allows, else in chunks through one
     * small buffer. */
    const int wholeBand = s->rowBytes > 167 && staubliModuleNeedsRows(s->hooks);
    int chunkRows = wholeBand ? count : HEAD_ORDER_CHUNK / s->rowBytes;
    if (chunkRows < 1)
        chunkRows = 1;
    if (chunkRows > count)
        chunkRows = count;
    size_t length = 0, columns = (size_t)stride * 8 < (size_t)s->hooks ? (size_t)stride * 8 : (size_t)s->hooks;
    int failed = 0;
    uint32_t *table = NULL;
    KlStaubliPlan *plan = NULL;
    int status = KLOAD_OK;
    if (!wholeBand) {
        table = bandTable(s, NULL, 0, &length, &failed);
        plan = failed ? NULL : kl_staubli_plan_make(table, length, columns, s->rowBytes);
        if (!plan)
            status = KLOAD_NO_MEMORY;
        /* a band that cannot be read in place is read in turn below */
        else if (readBandInPlace(s, plan, rows, count, stride, oneRead) == KLOAD_OK) {
            kl_staubli_plan_free(plan);
            free(table);
            return KLOAD_OK;
        }
    }
    unsigned char *work = malloc((size_t)chunkRows * (size_t)s->rowBytes); /* only the bytes read are looked at */
    if (!work)
        status = KLOAD_NO_MEMORY;
    /* the conversion writes every byte of the rows it is given */
    int cleared = 0;
    for (int y = 0; status == KLOAD_OK && y < count; y += chunkRows) {
        int n = count - y < chunkRows ? count - y : chunkRows;
        int64_t want = (int64_t)n * s->rowBytes, got = 0;
        status = readRows(s, work, want, &got, nextPart, oneRead);
        if (status != KLOAD_OK)
            break;
        if (wholeBand) {
            kl_staubli_plan_free(plan);
            free(table);
            table = bandTable(s, work, n, &length, &failed);
            plan = failed ? NULL : kl_staubli_plan_make(table, length, columns, s->rowBytes);
            if (!plan) {
                status = KLOAD_NO_MEMORY;
                break;
            }
        }
        cleared = y + n;
        status = kl_staubli_plan_convert(plan, rows + (size_t)y * (size_t)stride, n, stride, work, got);
        /* a short read leaves the rest of the band clear */
        if (got < want)
            break;
    }
    /* a band that fails holds no rows, as when it is read at once */
    if (status != KLOAD_OK)
        memset(rows, 0, (size_t)count * (size_t)stride);
    else
        memset(rows + (size_t)cleared * (size_t)stride, 0, (size_t)(count - cleared) * (size_t)stride);
    kl_staubli_plan_free(plan);
    free(table);
    free(work);
    return status;
}

static int readRowsStaubli(unsigned char *rows, int count, int stride)
{
    return loadBandHeadOrder(rows, count, stride, nextPartJc4, 0);
}

static int readRowsStaubliJC4email(unsigned char *rows, int count, int stride)
{
    return loadBandHeadOrder(rows, count, stride, nextPartEmail, 0);
}

static int readRowsStaubliJC4network(unsigned char *rows, int count, int stride)
{
    return loadBandHeadOrder(rows, count, stride, NULL, 1);
}

static int readRowsStaubliJC4loom(unsigned char *rows, int count, int stride)
{
    memset(rows, 0, (size_t)count * (size_t)stride);
    StaubliState *s = kl_staubli_state();
    if (!s || !s->file)
        return KLOAD_BAD_DATA;
    size_t want = (size_t)(stride < s->rowBytes ? stride : s->rowBytes);
    if (stride == s->rowBytes) {
        /* rows as the file holds them: one read, mirrored at once */
        size_t all = (size_t)count * want, got = fread(rows, 1, all, s->file);
        size_t whole = got / want * want;
        memset(rows + whole, 0, all - whole);
        for (size_t done = 0; done < whole;) {
            size_t n = whole - done < ((size_t)1 << 30) ? whole - done : (size_t)1 << 30;
            reverseNegateBytes(rows + done, (int)n, 1);
            done += n;
        }
        return got == all ? KLOAD_OK : KLOAD_BAD_DATA;
    }
    for (int y = 0; y < count; y++) {
        unsigned char *row = rows + (size_t)y * (size_t)stride;
        if (fread(row, 1, want, s->file) != want) {
            memset(row, 0, want);
            return KLOAD_BAD_DATA;
        }
        if (want < (size_t)s->rowBytes && fseeko(s->file, s->rowBytes - (off_t)want, SEEK_CUR) != 0)
            return KLOAD_BAD_DATA;
        reverseNegateBytes(row, (int)want, 1);
    }
    return KLOAD_OK;
}

int kl_staubli_end(void)
{
    return releaseStaubli();
}

KL_LOADER(Staubli, readHeaderStaubli, readRowsStaubli, releaseStaubli)

KL_LOADER(StaubliJC4email, readHeaderStaubliJC4email, readRowsStaubliJC4email, releaseStaubli)

KL_LOADER(StaubliJC4network, readHeaderStaubliJC4network, readRowsStaubliJC4network, releaseStaubli)

KL_LOADER(StaubliJC4loom, readHeaderStaubliJC4loom, readRowsStaubliJC4loom, releaseStaubli)
