/* Staubli JC3 (text header, head-order rows), JC5 (descriptors and
 * sections), ZC5 (gzip-packed JC5, unpacked by the gzip command) and the
 * 1858III dobby file. */
#include <ctype.h>
#include <errno.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "archive_p.h"
#include "frame_p.h"
#include "kl_context.h"
#include "kl_header.h"
#include "kplatform.h"
#include "raster_p.h"
#include "staubli_p.h"

#define JC3_HEADER 512
/* A larger count makes the file another format, which bounds the first descriptor loop. */
#define JC5_MAX_HEADER_DESCRIPTORS 256
/* Descriptor data must be shorter than this to be read into the buffer. */
#define JC5_MAX_DATA 10000
#define JC5_NAME_MAX 199

/* A decimal field read as atoi would: blanks, a sign, digits. */
static long textNumber(const unsigned char *field, size_t length)
{
    char text[16];
    /* The fields have no terminator, so strtol works on a closed copy. Anything past 15 characters
       is dropped. */
    if (length >= sizeof text)
        length = sizeof text - 1;
    memcpy(text, field, length);
    text[length] = '\0';
    return strtol(text, NULL, 10);
}

/* Ends in "<tag>.DD" (tag compared exactly when given, else ".[jJ]DD"):
 * makes the copy's digits "01" and tells whether they were. */
static int partName(char *p, size_t n, const char *tag, unsigned char *first)
{
    size_t t = tag ? strlen(tag) : 3;
    /* At least one character must stand before the tag, which also keeps p[n - 4] inside the name. */
    if (n <= t + 2 || !isdigit((unsigned char)p[n - 2]) || !isdigit((unsigned char)p[n - 1]))
        return 0;
    if (tag ? memcmp(p + n - 2 - t, tag, t) != 0 : (p[n - 4] != '.' || tolowerAZ(p[n - 3]) != 'j'))
        return 0;
    *first = p[n - 2] == '0' && p[n - 1] == '1';
    /* Whichever part was named, loading starts at the first: "cloth.J03" becomes "cloth.J01" and
       first is set to 0. A name that doesn't match is left as it was, and so is first. */
    p[n - 2] = '0';
    p[n - 1] = '1';
    return 1;
}

/* ---- JC3 ------------------------------------------------------------------ */

static int fillStaubliJC3(const char *path, KlHeader *rec, int mode)
{
    (void)mode;
    StaubliState *s;
    int status = kl_staubli_begin(path, &s);
    if (status != KLOAD_OK)
        return status;
    /* A file that isn't part of a set counts as the first part. */
    unsigned char first = 1;
    /* This must come before the open, which uses the digits partName puts into s->path. */
    s->multiPart = partName(s->path, strlen(path), "jc3.", &first);
    s->file = kl_staubli_open_part(s);
    if (!s->file)
        return kl_staubli_fail(s, KLOAD_CANNOT_OPEN);
    unsigned char h[JC3_HEADER];
    if (fread(h, 1, sizeof h, s->file) != sizeof h)
        return kl_staubli_fail(s, KLOAD_CANNOT_OPEN);
    long hooks = textNumber(h + 1, 4), picks = textNumber(h + 21, 6), perPart = textNumber(h + 66, 4);
    /* Hooks come in whole modules of 1344, so the division by 8 further down leaves no remainder.
       perPart matters only in a set, where 0 would ask for the next file before the first row. */
    if (h[0] != 'B' || hooks <= 0 || hooks % 1344 != 0 || hooks > KL_MAX_DIMENSION || picks < 2 ||
        picks > KL_MAX_DIMENSION || (s->multiPart && perPart < 1))
        return kl_staubli_fail(s, KLOAD_NOT_FORMAT);
    /* The rows of this file (a part holds perPart of them) must be there in their share. */
    long rows = s->multiPart && perPart < picks ? perPart : picks;
    /* In a set only this part's share is expected: 2688 hooks with 2000 rows per part need 2000 *
       336 = 672000 bytes after the header, whatever the total number of picks. */
    if (!kl_claim_fits(fileSize64(s->file) - JC3_HEADER, (int64_t)rows * (hooks / 8), KL_CUT_SHORT_SHARE))
        return kl_staubli_fail(s, KLOAD_BAD_DATA);
    char name[17];
    memcpy(name, h + 5, 16);
    name[16] = '\0';
    s->hooks = (int)hooks;
    s->rowBytes = (int)(hooks / 8);
    s->rowsPerPart = perPart;
    /* Here the field counts up, from 0 to rowsPerPart, the rows already read from the current
       part. The JC5 code uses the same field to count down. */
    s->rowsLeft = 0;
    s->moduleSize = 1344;
    s->moduleCount = (int)((hooks + 1343) / 1344);
    status = kl_staubli_report(rec, (int)hooks, (int)picks);
    if (status != KLOAD_OK)
        return kl_staubli_fail(s, status);
    rec->firstPart = first;
    kl_set_description(rec->description, "\ndesign: %s\n head type: %d", name, s->moduleSize);
    return KLOAD_OK;
}

KL_TRY_LOAD(readHeaderStaubliJC3, fillStaubliJC3)

static int readRowsStaubliJC3(unsigned char *rows, int count, int stride)
{
    /* Reads the file row by row and lets the plan put each row into design order. The stream, the
       path digits and rowsLeft carry over between calls, so bands must be asked for in order. */
    memset(rows, 0, (size_t)count * (size_t)stride);
    StaubliState *s = kl_staubli_state();
    if (!s || !s->file)
        return KLOAD_BAD_DATA;
    size_t length = 0;
    uint32_t *table = kl_staubli_table(1344, s->moduleCount, 1, &length);
    unsigned char *row = malloc((size_t)s->rowBytes);
    /* The smaller of the stride's bits and the hooks, so that the conversion stays inside the
       caller's rows. */
    size_t columns = (size_t)stride * 8 < (size_t)s->hooks ? (size_t)stride * 8 : (size_t)s->hooks;
    /* Left NULL when either buffer is missing, so one branch below frees whatever was obtained. */
    KlStaubliPlan *plan = table && row ? kl_staubli_plan_make(table, length, columns, s->rowBytes) : NULL;
    if (!plan) {
        free(table);
        free(row);
        return KLOAD_NO_MEMORY;
    }
    int status = KLOAD_OK;
    for (int y = 0; y < count; y++) {
        /* Tested before a read rather than after one, so finishing the last part doesn't call for
           a file that needn't exist. */
        if (s->multiPart && s->rowsLeft == s->rowsPerPart) {
            fclose(s->file);
            /* Cleared at once, because a failure to open the next part would otherwise leave a
               closed stream in the state. */
            s->file = NULL;
            /* Each part has its own 512-byte header, which is stepped over without being checked. */
            if (!kl_staubli_next_digits(s) || !(s->file = kl_staubli_open_part(s)) ||
                fseeko(s->file, JC3_HEADER, SEEK_SET) != 0) {
                status = KLOAD_CANNOT_OPEN;
                break;
            }
            s->rowsLeft = 0;
        }
        /* A short file leaves its missing rows clear. */
        if (fread(row, 1, (size_t)s->rowBytes, s->file) != (size_t)s->rowBytes)
            break;
        s->rowsLeft++;
        status = kl_staubli_plan_convert(plan, rows + (size_t)y * (size_t)stride, 1, stride, row, s->rowBytes);
        if (status != KLOAD_OK)
            break;
    }
    kl_staubli_plan_free(plan);
    free(table);
    free(row);
    return status;
}

/* ---- JC5 ------------------------------------------------------------------ */

static int readExactly(FILE *f, void *buffer, size_t n)
{
    /* Asking for 0 bytes succeeds, so descriptors without data pass. */
    return fread(buffer, 1, n, f) == n;
}

/* Appends to an array that doubles from 16 entries. When realloc fails the old array is still held
   by the state, so nothing is lost. */
static int addSection(StaubliState *s, int hooks)
{
    if (s->sectionCount == s->sectionCapacity) {
        int capacity = s->sectionCapacity ? 2 * s->sectionCapacity : 16;
        int *grown = realloc(s->sections, (size_t)capacity * sizeof *grown);
        if (!grown)
            return 0;
        s->sections = grown;
        s->sectionCapacity = capacity;
    }
    s->sections[s->sectionCount++] = hooks;
    return 1;
}

typedef struct {
    char *text;
    size_t length, capacity;
} TextOut;

static void appendText(TextOut *t, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
static void appendText(TextOut *t, const char *fmt, ...)
{
    /* The description keeps its first 259 characters. */
    if (t->length >= KLOAD_DESCRIPTION_MAX)
        return;
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(t->text + t->length, t->capacity - t->length, fmt, ap);
    va_end(ap);
    /* Measured again instead of adding what vsnprintf returns, which for cut text is the full
       length and would move the end past the buffer. */
    t->length = strlen(t->text);
}

/* Reads both descriptor lists, fills the state for readRowsStaubliJC5 and writes the header
   record. JC5 and ZC5 both use it. On failure it frees its own buffers but leaves the open file in
   the state, for the caller to clean up. */
static int jc5Probe(StaubliState *s, const char *path, const char *reportedPath, KlHeader *rec)
{
    /* Only the count goes back to 0; the array itself is used again. */
    s->sectionCount = 0;
    s->hookTotal = s->paddedTotal = 0;
    if (kl_staubli_set_path(s, path) != 0)
        return KLOAD_NO_MEMORY;
    unsigned char first = 1;
    s->multiPart = partName(s->path, strlen(path), NULL, &first);
    const unsigned char *sig = loadImgCheckHeader(path);
    if (!sig || loadImgLastFilesize() < 2 || sig[0] != 0x81 || sig[1] != 0xFE)
        return KLOAD_NOT_FORMAT;
    FILE *f = s->file = kl_staubli_open_part(s);
    if (!f)
        return KLOAD_CANNOT_OPEN;
    unsigned char head[8];
    if (!readExactly(f, head, 8))
        return KLOAD_CANNOT_OPEN;
    int major = head[2], minor = head[3];
    /* The 8 bytes are the signature, the major and minor version and a big-endian count of
       descriptors. */
    uint32_t descriptors = kl_get32be(head + 4);
    if (descriptors > JC5_MAX_HEADER_DESCRIPTORS)
        return KLOAD_NOT_FORMAT;
    unsigned char *data = malloc(JC5_MAX_DATA);
    char *names = NULL;
    if (!data)
        return KLOAD_NO_MEMORY;
    char design[JC5_NAME_MAX + 1] = "";
    int64_t picks = 0;
    /* The upper 16 bits are what counts later. This default has 0 there, so a set without a format
       descriptor is refused, while 65537 (0x10001) would pass. */
    uint32_t format = 257;
    int status = KLOAD_OK, invalid = 0;
    for (uint32_t d = 0; d < descriptors && status == KLOAD_OK; d++) {
        if (!readExactly(f, head, 8)) {
            status = KLOAD_CANNOT_OPEN;
            break;
        }
        uint32_t id = kl_get32be(head), length = kl_get32be(head + 4);
        int have = length < JC5_MAX_DATA;
        /* Data too long for the buffer is stepped over, which keeps the stream at the start of the
           next descriptor. */
        if (have ? !readExactly(f, data, length) : fseeko(f, (off_t)length, SEEK_CUR) != 0) {
            status = KLOAD_CANNOT_OPEN;
            break;
        }
        switch (id) {
        case 1:
            if (have && length <= JC5_NAME_MAX) {
                memcpy(design, data, length);
                design[length] = '\0';
            }
            break;
        case 2:
            if (have && length >= 4)
                picks = kl_get32be(data);
            break;
        case 3:
            if (have && length >= 4)
                format = kl_get32be(data);
            break;
        case 4: case 5: case 6: case 8: case 9: case 13: case 17:
            break;
        /* An unknown descriptor is reported but doesn't stop the load, as its length is enough to
           get past it. */
        default:
            printf("JC5: Unknown descriptor %u in file %s!\n", id, reportedPath);
            break;
        }
    }
    /* Section names, NUL-separated, for the description. */
    size_t namesLength = 0, namesCapacity = 0;
    if (status == KLOAD_OK && !readExactly(f, head, 4))
        status = KLOAD_CANNOT_OPEN;
    uint32_t sectionDescriptors = status == KLOAD_OK ? kl_get32be(head) : 0;
    int64_t hookTotal = 0, paddedTotal = 0;
    /* The count has no upper limit here; the loop ends early when the file runs out or the padded
       total grows too large. */
    for (uint32_t d = 0; d < sectionDescriptors && status == KLOAD_OK && !invalid; d++) {
        if (!readExactly(f, head, 8)) {
            status = KLOAD_CANNOT_OPEN;
            break;
        }
        uint32_t id = kl_get32be(head), length = kl_get32be(head + 4);
        /* Unlike the first list, an overlong descriptor here makes the file invalid. */
        if (length >= JC5_MAX_DATA) {
            invalid = 1;
            break;
        }
        if (!readExactly(f, data, length)) {
            status = KLOAD_CANNOT_OPEN;
            break;
        }
        if (id != 100) {
            printf("JC5: Unknown descriptor %u!", id);
            continue;
        }
        uint32_t hooks = length >= 8 ? kl_get32be(data + 4) : 0;
        if (hooks == 0 || hooks > KL_MAX_DIMENSION) {
            invalid = 1;
            break;
        }
        hookTotal += hooks;
        /* In the file each section starts on a byte boundary. Sections of 100 and 60 hooks give a
           hookTotal of 160 but a paddedTotal of 104 + 64 = 168, or 21 bytes a row. */
        paddedTotal += (hooks + 7) / 8 * 8;
        if (paddedTotal > KL_MAX_DIMENSION) {
            invalid = 1;
            break;
        }
        /* The name may lack a terminator, so the search stops at the end of the descriptor. */
        size_t nameLength = length > 8 ? strnlen((const char *)data + 8, length - 8) : 0;
        if (namesLength + nameLength + 1 > namesCapacity) {
            size_t capacity = (namesLength + nameLength + 1) * 2;
            char *grown = realloc(names, capacity);
            if (!grown) {
                status = KLOAD_NO_MEMORY;
                break;
            }
            names = grown;
            namesCapacity = capacity;
        }
        /* One name is stored for each section, even an empty one, so that the description can walk
           both lists in step. */
        memcpy(names + namesLength, data + 8, nameLength);
        names[namesLength + nameLength] = '\0';
        namesLength += nameLength + 1;
        if (!addSection(s, (int)hooks))
            status = KLOAD_NO_MEMORY;
    }
    free(data);
    if (status == KLOAD_OK && !invalid) {
        s->hookTotal = (int)hookTotal;
        s->paddedTotal = (int)paddedTotal;
        /* The rows begin right after the last section descriptor. Later parts of a set are read
           from this same offset. */
        s->dataOffset = ftello(f);
        if (hookTotal < 2 || paddedTotal < 2 || picks < 2 || picks > KL_MAX_DIMENSION || s->dataOffset < 0)
            invalid = 1;
    }
    if (status == KLOAD_OK && !invalid && s->multiPart) {
        int64_t size = fileSize64(f);
        /* The whole rows in the first part: with a paddedTotal of 168, 2100 bytes of data make 100
           rows. A part without data gives 0, which sends the reader straight to the next one. */
        s->rowsLeft = size > s->dataOffset ? (size - s->dataOffset) * 8 / paddedTotal : 0;
        if ((format >> 16) != 1)
            invalid = 1;
    }
    /* A read or memory failure keeps its own status; only a file that was readable but wrong
       becomes KLOAD_NOT_FORMAT. */
    if (status == KLOAD_OK && invalid)
        status = KLOAD_NOT_FORMAT;
    if (status != KLOAD_OK) {
        free(names);
        return status;
    }
    s->rowBytes = s->paddedTotal / 8;
    status = kl_staubli_report(rec, s->hookTotal, (int)picks);
    if (status != KLOAD_OK) {
        free(names);
        return status;
    }
    rec->firstPart = first;
    char text[KLOAD_DESCRIPTION_MAX + 1];
    TextOut out = {text, 0, sizeof text};
    text[0] = '\0';
    appendText(&out, "\nStaubli JC5 v%d.%d\n%s", major, minor, design);
    if (s->sectionCount > 1) {
        appendText(&out, "\n");
        const char *name = names;
        for (int i = 0; i < s->sectionCount; i++) {
            appendText(&out, "%d(%s) ", s->sections[i], name);
            name += strlen(name) + 1;
        }
    }
    free(names);
    /* Passed through %s because the design and section names come from the file and may contain
       percent signs. */
    kl_set_description(rec->description, "%s", text);
    return KLOAD_OK;
}

static int fillStaubliJC5(const char *path, KlHeader *rec, int mode)
{
    (void)mode;
    StaubliState *s = kl_staubli_state();
    if (!s)
        return KLOAD_NO_MEMORY;
    kl_staubli_reset(s);
    if (!path)
        return KLOAD_NOT_FORMAT;
    int status = jc5Probe(s, path, path, rec);
    return status == KLOAD_OK ? status : kl_staubli_fail(s, status);
}

KL_TRY_LOAD(readHeaderStaubliJC5, fillStaubliJC5)

/* Opens the next part of a JC5 set. */
static int nextPartJc5(StaubliState *s, int n)
{
    /* n is the number of bytes in a row. Only the signature of the new part is checked; its data
       offset is taken to be the first part's. */
    fclose(s->file);
    s->file = NULL;
    if (!kl_staubli_next_digits(s) || !(s->file = kl_staubli_open_part(s)))
        return KLOAD_CANNOT_OPEN;
    unsigned char sig[2];
    if (!readExactly(s->file, sig, 2) || sig[0] != 0x81 || sig[1] != 0xFE)
        return KLOAD_CANNOT_OPEN;
    int64_t size = fileSize64(s->file);
    s->rowsLeft = size > s->dataOffset ? (size - s->dataOffset) / n : 0;
    if (fseeko(s->file, s->dataOffset, SEEK_SET) != 0)
        return KLOAD_CANNOT_OPEN;
    return KLOAD_OK;
}

static int readRowsStaubliJC5(unsigned char *rows, int count, int stride)
{
    memset(rows, 0, (size_t)count * (size_t)stride);
    StaubliState *s = kl_staubli_state();
    /* A paddedTotal of at least 8 makes n at least 1, which nextPartJc5 divides by. */
    if (!s || !s->file || s->paddedTotal < 8)
        return KLOAD_BAD_DATA;
    int n = s->paddedTotal / 8;
    /* The totals are equal only when every section is a multiple of 8 hooks; the rows then have no
       gaps and can be copied whole. */
    int straight = s->hookTotal == s->paddedTotal;
    unsigned char *buffer = malloc((size_t)n);
    if (!buffer)
        return KLOAD_NO_MEMORY;
    size_t outBytes = (size_t)stride;
    int status = KLOAD_OK;
    for (int y = 0; y < count; y++) {
        /* Parts without a full row are passed over, and the limit on tries ends a long run of
           them. A file that isn't in a set skips this and reads until its data ends. */
        for (int tries = 0; s->multiPart && s->rowsLeft <= 0; tries++) {
            if (tries > 100 || (status = nextPartJc5(s, n)) != KLOAD_OK) {
                if (status == KLOAD_OK)
                    status = KLOAD_CANNOT_OPEN;
                break;
            }
        }
        if (status != KLOAD_OK)
            break;
        /* A short file leaves its missing rows clear. */
        if (!readExactly(s->file, buffer, (size_t)n))
            break;
        unsigned char *row = rows + (size_t)y * (size_t)stride;
        if (straight) {
            memcpy(row, buffer, (size_t)n < outBytes ? (size_t)n : outBytes);
        } else {
            /* start is the file bit where a section begins, c the next design column. With
               sections of 100 and 60 hooks the second starts at file bit 104 but goes on at column
               100, which drops the 4 padding bits. */
            uint64_t start = 0, c = 0, limit = (uint64_t)outBytes * 8;
            for (int j = 0; j < s->sectionCount; j++) {
                for (uint64_t k = 0; k < (uint64_t)s->sections[j] && c < limit; k++, c++) {
                    uint64_t b = start + k;
                    if ((buffer[b / 8] >> (b % 8)) & 1)
                        row[c / 8] |= (unsigned char)(1u << (c % 8));
                }
                start += ((uint64_t)s->sections[j] + 7) / 8 * 8;
            }
        }
        s->rowsLeft--;
    }
    free(buffer);
    /* Runs once over the whole band, missing rows included, so both branches above must leave the
       bits in the file's own order. */
    reverseNegateBytes(rows, (int)((size_t)count * outBytes), 0);
    return status;
}

/* ---- ZC5 ------------------------------------------------------------------ */

static int fillStaubliZC5(const char *path, KlHeader *rec, int mode)
{
    StaubliState *s = kl_staubli_state();
    if (!s)
        return KLOAD_NO_MEMORY;
    kl_staubli_reset(s);
    /* Without a temporary folder and a gzip command the file can't be unpacked, so it is declined
       before anything is created. */
    const char *tmp = llibGetTmpDir(), *gzip = llibGetGzipCommand();
    if (!tmp || !*tmp || !gzip || !*gzip)
        return KLOAD_NOT_FORMAT;
    size_t n = path ? strlen(path) : 0;
    if (n <= 5)
        return KLOAD_NOT_FORMAT;
    const char *e = path + n - 4;
    if (e[0] != '.' || tolowerAZ(e[1]) != 'z' || tolowerAZ(e[2]) != 'c' || e[3] != '5')
        return KLOAD_NOT_FORMAT;
    unsigned char sig[5];
    int status = kl_try_peek(path, NULL, sig, sizeof sig, KLOAD_NOT_FORMAT);
    if (status != KLOAD_OK)
        return status;
    /* The two bytes that open every gzip file. */
    if (sig[0] != 0x1F || sig[1] != 0x8B)
        return KLOAD_NOT_FORMAT;

    s->workDir = kl_make_work_dir("zc5");
    int fd = -1;
    /* Saved straight away, since later calls may change errno before the message is printed. */
    int err = errno;
    if (s->workDir) {
        fd = kp_make_temp_file(s->workDir, "zc5-", ".jc5", &s->tmpName);
        err = errno;
    }
    if (fd < 0) {
        fprintf(stderr, "llib zc5 tmp file creation failed: %s\n", strerror(err));
        return kl_staubli_fail(s, KLOAD_CANNOT_OPEN);
    }
    /* Only the name is needed from here on; the command and the probe both work by path. */
    close(fd);
    /* An absolute name, so the unpacker reads it from its own folder. */
    char *source = kl_absolute_path(path);
    if (!source)
        return kl_staubli_fail(s, KLOAD_NO_MEMORY);
    /* With -dc gzip writes the unpacked data to its standard output and leaves the source file in
       place. */
    const char *args[] = {"-dc", source, NULL};
    int run = kl_run_command(gzip, args, s->workDir, s->tmpName);
    free(source);
    /* Other results go on to the probe, which judges the unpacked file by its contents. */
    if (run == KL_RUN_FAILED)
        return kl_staubli_fail(s, KLOAD_NOT_FORMAT);
    /* A name ending in .jc5 has no two digits at its end, so the unpacked file isn't taken for
       part of a set. */
    status = jc5Probe(s, s->tmpName, s->tmpName, rec);
    /* When only the header is wanted no rows will follow, so the state is reset at once. Otherwise
       it stays open for readRowsStaubliJC5. */
    if (status != KLOAD_OK || mode == KLOAD_MODE_HEADER)
        kl_staubli_reset(s);
    return status;
}

KL_TRY_LOAD(readHeaderStaubliZC5, fillStaubliZC5)

/* ---- 1858III -------------------------------------------------------------- */

typedef struct {
    FILE *file;
} DobbyState;

KL_FILE_STATE(DobbyState, dobbyState, KL_SLOT_STAUBLI_JC, dobbyRelease)

static int fill1858III(const char *path, KlHeader *rec, int mode)
{
    (void)mode;
    if (!loadImgCheckHeader(path) || loadImgLastFilesize() <= 20)
        return KLOAD_NOT_FORMAT;
    DobbyState *d = dobbyState();
    int64_t size;
    int status = kl_try_open(path, ".db1", d ? &d->file : NULL, KL_SLOT_STAUBLI_JC, NULL, 0, KLOAD_OK, &size);
    if (status != KLOAD_OK)
        return status;
    unsigned char t[10];
    /* The pick count is in the last two of the ten bytes that end the file. */
    if (fseeko(d->file, -10, SEEK_END) != 0 || !readExactly(d->file, t, sizeof t))
        return kl_fail(KL_SLOT_STAUBLI_JC, KLOAD_NOT_FORMAT);
    int64_t picks = kl_get16be(t + 8);
    int changsu = 0;
    /* The file size settles the byte order. A file of 1010 bytes must hold 200 picks of 5 bytes;
       if the big-endian count doesn't give that, the little-endian one is tried and the file is
       described as Changsu. */
    if (5 * picks + 10 != size) {
        picks = kl_get16le(t + 8);
        changsu = 1;
    }
    /* The bytes are unsigned, so a sum of 0 means that all three are 0. */
    if (t[5] + t[6] + t[7] != 0 || 5 * picks + 10 != size)
        return kl_fail(KL_SLOT_STAUBLI_JC, KLOAD_NOT_FORMAT);
    if (!kl_within_limits(40, picks, 5 * picks))
        return kl_fail(KL_SLOT_STAUBLI_JC, KLOAD_NO_MEMORY);
    /* The rows start at the beginning of the file, while reading the trailer has left the stream
       at its end. */
    rewind(d->file);
    kl_header_picture(rec, KLOAD_TYPE_BILEVEL, 40, (int)picks, 1);
    kl_set_description(rec->description, "%s 1858III dobby", changsu ? "Changsu" : "Staubli");
    return KLOAD_OK;
}

KL_TRY_LOAD(readHeader1858III, fill1858III)

static int readRows1858III(unsigned char *rows, int count, int stride)
{
    memset(rows, 0, (size_t)count * (size_t)stride);
    DobbyState *d = dobbyState();
    FILE *dobbyFile = d ? d->file : NULL;
    if (!dobbyFile)
        return KLOAD_BAD_DATA;
    size_t want = stride < 5 ? (size_t)stride : 5;
    int status = KLOAD_OK;
    /* Rows as long as the stored ones are read in a single call. */
    if (stride == 5) {
        size_t got = fread(rows, 1, (size_t)count * 5, dobbyFile);
        if (got != (size_t)count * 5) {
            /* Clears from the first incomplete row on: after 12 bytes, 12 / 5 * 5 = 10 keeps two
               rows and drops the 2 odd bytes. */
            memset(rows + got / 5 * 5, 0, (size_t)count * 5 - got / 5 * 5);
            status = KLOAD_BAD_DATA;
        }
    } else {
        for (int y = 0; y < count; y++) {
            unsigned char *row = rows + (size_t)y * (size_t)stride;
            /* When the stride is below 5 the rest of each stored row is skipped, or the next row
               would start in the middle of this one. */
            if (!readExactly(dobbyFile, row, want) || (want < 5 && fseeko(dobbyFile, 5 - (off_t)want, SEEK_CUR) != 0)) {
                memset(row, 0, want);
                status = KLOAD_BAD_DATA;
                break;
            }
        }
    }
    reverseNegateBytes(rows, (int)((size_t)count * (size_t)stride), 0);
    return status;
}

/* ZC5 shares the JC5 row reader, because after unpacking its state is the same as that of a JC5
   file. */
KL_LOADER(StaubliJC3, readHeaderStaubliJC3, readRowsStaubliJC3, kl_staubli_end)

KL_LOADER(StaubliJC5, readHeaderStaubliJC5, readRowsStaubliJC5, kl_staubli_end)

KL_LOADER(StaubliZC5, readHeaderStaubliZC5, readRowsStaubliJC5, kl_staubli_end)

KL_LOADER_SLOT(1858III, readHeader1858III, readRows1858III, KL_SLOT_STAUBLI_JC)
