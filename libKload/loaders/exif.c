/* EXIF reader: walks the TIFF-structured directories of an EXIF block and
 * fills an ExifInfo record. Every offset is checked against the bytes
 * present; problems are reported through ErrNonfatal and skipped. */
#include "kload_exif.h"
#include "kl_context.h"

#include <float.h>
#include <limits.h>
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

/* Turns a raw EXIF block into an ExifInfo record. process_EXIF checks the byte-order mark and
   start offset, then processExifDirectory reads the entries of one directory and follows its link
   to the next one, converting numbers through ConvertAnyFormat. The byte order and the values
   needed across directories sit in a per-thread ExifState, so the Get functions give the right
   result only after the order has been set. Values that combine several tags, such as the sensor
   width, are computed once the walk is over. */
const int BytesPerFormat[13] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
/* Shared by all threads, unlike the walk state: process_EXIF overwrites it on each accepted call,
   hence the atomic access. */
int SuppressNonFatalErrors = 0;

enum {
    FMT_BYTE = 1,
    FMT_STRING = 2,
    FMT_USHORT = 3,
    FMT_ULONG = 4,
    FMT_URATIONAL = 5,
    FMT_SBYTE = 6,
    FMT_UNDEFINED = 7,
    FMT_SSHORT = 8,
    FMT_SLONG = 9,
    FMT_SRATIONAL = 10,
    FMT_SINGLE = 11,
    FMT_DOUBLE = 12,
    /* Highest valid format code, not the length of BytesPerFormat, which has a further entry for
       code 0. */
    NUM_FORMATS = 12
};

enum {
    TAG_MAKE = 271,
    TAG_MODEL = 272,
    TAG_ORIENTATION = 274,
    TAG_X_RESOLUTION = 282,
    TAG_Y_RESOLUTION = 283,
    TAG_RESOLUTION_UNIT = 296,
    TAG_DATETIME = 306,
    TAG_THUMBNAIL_OFFSET = 513,
    TAG_THUMBNAIL_LENGTH = 514,
    TAG_EXPOSURETIME = 33434,
    TAG_FNUMBER = 33437,
    TAG_EXPOSURE_PROGRAM = 34850,
    TAG_ISO_EQUIVALENT = 34855,
    TAG_DATETIME_ORIGINAL = 36867,
    TAG_DATETIME_DIGITIZED = 36868,
    TAG_SHUTTERSPEED = 37377,
    TAG_APERTURE = 37378,
    TAG_EXPOSURE_BIAS = 37380,
    TAG_MAXAPERTURE = 37381,
    TAG_SUBJECT_DISTANCE = 37382,
    TAG_METERING_MODE = 37383,
    TAG_LIGHT_SOURCE = 37384,
    TAG_FLASH = 37385,
    TAG_FOCALLENGTH = 37386,
    TAG_MAKER_NOTE = 37500,
    TAG_USERCOMMENT = 37510,
    TAG_XP_COMMENT = 40092,
    TAG_PIXEL_X_DIMENSION = 40962,
    TAG_PIXEL_Y_DIMENSION = 40963,
    TAG_FOCAL_PLANE_XRES = 41486,
    TAG_FOCAL_PLANE_UNITS = 41488,
    TAG_EXPOSURE_INDEX = 41493,
    TAG_EXPOSURE_MODE = 41986,
    TAG_WHITEBALANCE = 41987,
    TAG_DIGITALZOOMRATIO = 41988,
    TAG_FOCALLENGTH_35MM = 41989,
    TAG_DISTANCE_RANGE = 41996
};

/* Counted from level 0, so at most five directories are read in a chain. This also ends a chain
   that links back to itself. */
#define MAX_NESTING 4
#define MAX_COMPONENTS 65536
/* Applies to the start of a value stored outside its entry, not to its end. */
#define MAX_VALUE_OFFSET 65536

/* Per-thread scratch of the reader. */
/* The walk of one block on this thread: the record it fills and what it
 * learnt so far. */
typedef struct ExifState {
    ExifInfo *info;
    /* Nonzero when the high byte comes first; Get16u and Get32u depend on it. */
    int motorola;
    double focalPlaneXRes;
    /* Millimetres per focal plane unit, 0 while no known unit has been seen. */
    double focalPlaneUnits;
    int largestDimension;
    /* Number of orientation tags accepted so far, over all directories of the block. */
    int orientations;
} ExifState;

KL_STATE_GETTER(ExifState, exifState, KL_SLOT_EXIF, NULL)

/* Whether the thread's block stores numbers with the high byte first. */
static int motorolaOrder(void)
{
    const ExifState *e = exifState();
    /* Without a state the order falls back to low byte first. */
    return e && e->motorola;
}

static int toInt(double v)
{
    /* Only NaN differs from itself. It becomes 0, and the limits below clamp the rest, because
       converting a double outside the int range is undefined in C. */
    if (!(v == v))
        return 0;
    if (v >= (double)INT_MAX)
        return INT_MAX;
    if (v <= (double)INT_MIN)
        return INT_MIN;
    return (int)v;
}

static unsigned toUnsigned(double v)
{
    /* Written as a negated comparison so that NaN gives 0 as well as negative values. */
    if (!(v > 0.0))
        return 0;
    if (v >= (double)UINT_MAX)
        return UINT_MAX;
    return (unsigned)v;
}

static float toFloat(double v)
{
    /* Infinities are clamped too, while NaN fails both comparisons and is passed on. */
    if (v > FLT_MAX)
        return FLT_MAX;
    if (v < -FLT_MAX)
        return -FLT_MAX;
    return (float)v;
}

/* The format may use up to two int conversions; callers pass 0 for arguments they do not need. */
void ErrNonfatal(const char *format, int a, int b)
{
    if (__atomic_load_n(&SuppressNonFatalErrors, __ATOMIC_RELAXED))
        return;
    printf("\nNonfatal Error : ");
    printf(format, a, b);
    printf("\n");
}

int Get16u(const void *p)
{
    const unsigned char *s = (const unsigned char *)p;
    /* The bytes 01 02 give 258 with the high byte first and 513 otherwise. The result is never
       negative, so signed values need a cast by the caller. */
    if (motorolaOrder())
        return (s[0] << 8) | s[1];
    return (s[1] << 8) | s[0];
}

unsigned Get32u(const void *p)
{
    const unsigned char *s = (const unsigned char *)p;
    /* The casts come before the shifts because a byte of 128 or more shifted by 24 would overflow
       an int. */
    if (motorolaOrder())
        return ((unsigned)s[0] << 24) | ((unsigned)s[1] << 16) | ((unsigned)s[2] << 8) | s[3];
    return ((unsigned)s[3] << 24) | ((unsigned)s[2] << 16) | ((unsigned)s[1] << 8) | s[0];
}

int Get32s(const void *p)
{
    return (int)Get32u(p);
}

/* Converts the first component only. The value must have as many readable bytes as its format
   needs, up to 8, which the directory walk ensures with its padded copy. Text, undefined data and
   code 0 are not numbers here and end in the default branch with a message and 0. */
double ConvertAnyFormat(const void *value, int format)
{
    const unsigned char *v = (const unsigned char *)value;
    switch (format) {
    case FMT_SBYTE:
        return (double)(signed char)v[0];
    case FMT_BYTE:
        return (double)v[0];
    case FMT_USHORT:
        return (double)Get16u(v);
    case FMT_ULONG:
        return (double)Get32u(v);
    case FMT_URATIONAL: {
        unsigned num = Get32u(v), den = Get32u(v + 4);
        /* A zero denominator yields 0 instead of infinity, which later code treats like a tag that
           is not set. */
        return den == 0 ? 0.0 : (double)num / (double)den;
    }
    case FMT_SSHORT:
        /* The cast restores the sign: 0xFFFE becomes -2. */
        return (double)(int16_t)Get16u(v);
    case FMT_SLONG:
        return (double)Get32s(v);
    case FMT_SRATIONAL: {
        int num = Get32s(v), den = Get32s(v + 4);
        return den == 0 ? 0.0 : (double)num / (double)den;
    }
    case FMT_SINGLE: {
        uint32_t bits = Get32u(v);
        float f;
        /* Copies the bit pattern, as a cast would convert the integer's value instead. */
        memcpy(&f, &bits, sizeof f);
        return (double)f;
    }
    case FMT_DOUBLE: {
        int motorola = motorolaOrder();
        /* The two halves swap places with the byte order, just as the bytes inside each half do. */
        uint64_t hi = Get32u(motorola ? v : v + 4), lo = Get32u(motorola ? v + 4 : v);
        uint64_t bits = (hi << 32) | lo;
        double d;
        memcpy(&d, &bits, sizeof d);
        return d;
    }
    default:
        ErrNonfatal("Illegal format code %d in Exif header", format, 0);
        return 0.0;
    }
}

/* Resets what a walk has learnt, including the byte order, but keeps the record pointer.
   process_EXIF therefore sets the record before this call and the order after it. */
void Clear_EXIF(void)
{
    ExifState *e = exifState();
    if (!e)
        return;
    e->focalPlaneXRes = 0.0;
    e->focalPlaneUnits = 0.0;
    e->largestDimension = 0;
    e->orientations = 0;
    e->motorola = 0;
}

/* Copies at most max bytes of a text value, stopping at a zero byte; the
 * destination stays terminated. */
static void copyText(char *dst, size_t max, const unsigned char *src, size_t n)
{
    size_t i = 0;
    /* The destination needs max + 1 bytes, which is why callers pass the field size less one. With
       max 4, the bytes A, B, 0, C give "AB" followed by three zeros. */
    if (n > max)
        n = max;
    for (; i < n && src[i]; i++)
        dst[i] = (char)src[i];
    for (; i <= max; i++)
        dst[i] = 0;
}

static void dateRule(ExifInfo *info, const unsigned char *value, size_t byteCount, size_t valueOffset)
{
    /* A date that already starts with a digit is kept. The original date is copied over
       unconditionally before this call, so it wins wherever it stands among the date tags. */
    if (!(info->dateTimeText[0] >= '0' && info->dateTimeText[0] <= '9'))
        copyText(info->dateTimeText, sizeof info->dateTimeText - 1, value, byteCount);
    /* Notes where each date lies, relative to the byte-order mark, even when its text was not
       taken. */
    if (info->dateValueCount < EXIF_MAX_DATE_COPIES)
        info->dateValueOffsets[info->dateValueCount++] = (int)valueOffset;
    else
        ErrNonfatal("More than %d date fields in Exif.  This is nuts", EXIF_MAX_DATE_COPIES, 0);
}

/* The comment's trailing blanks count as zero bytes; the block itself is
 * left as it is. */
static void userComment(ExifInfo *info, const unsigned char *value, size_t byteCount, size_t present)
{
    size_t trimmed, length, start = 0, a, i;
    /* The first comment found is kept, whichever of the two comment tags supplied it. */
    if (info->commentText[0])
        return;
    trimmed = byteCount < present ? byteCount : present;
    while (trimmed > 0 && value[trimmed - 1] == ' ')
        trimmed--;
    length = byteCount;
    if (length > present)
        length = present;
    /* One byte of the field is reserved for the terminator. */
    if (length > EXIF_MAX_COMMENT - 1)
        length = EXIF_MAX_COMMENT - 1;
    /* The text may begin with a character code name, which is not part of the comment. For
       "ASCII", three zero bytes and "Hello", the search from position 5 stops at 8 and only
       "Hello" is copied. */
    if (length >= 6 && trimmed >= 5 && memcmp(value, "ASCII", 5) == 0) {
        /* If positions 5 to 9 hold nothing but zeros and blanks, start stays at the end and the
           comment is empty. */
        start = length;
        for (a = 5; a < 10 && a < length; a++) {
            unsigned char c = a < trimmed ? value[a] : 0;
            if (c != 0 && c != ' ') {
                start = a;
                break;
            }
        }
    }
    for (i = 0; start + i < length && start + i < trimmed && value[start + i]; i++)
        info->commentText[i] = (char)value[start + i];
    for (; i < EXIF_MAX_COMMENT; i++)
        info->commentText[i] = 0;
}

/* Offsets count from base, the byte-order mark, and available is the number of bytes from there.
   The offsets are 64 bits wide so that sums of 32-bit file values cannot wrap around. */
static void processExifDirectory(ExifState *e, const unsigned char *base, uint64_t available, uint64_t dirOffset,
                                 int level)
{
    ExifInfo *info = e->info;
    uint64_t end, thumbOffset = 0, thumbLength = 0;
    unsigned n, i;

    if (level > MAX_NESTING) {
        ErrNonfatal("Maximum Exif directory nesting exceeded (corrupt Exif header)", 0, 0);
        return;
    }
    if (dirOffset + 2 > available) {
        ErrNonfatal("Illegally sized Exif subdirectory (%d entries)", 0, 0);
        return;
    }
    n = (unsigned)Get16u(base + dirOffset);
    /* Two bytes of count, then 12 bytes per entry: three entries at offset 8 end at 46, where the
       four-byte link follows. */
    end = dirOffset + 2 + 12 * (uint64_t)n;
    /* Besides a directory with a complete link, one that ends exactly at the end of the block or
       two bytes before it is accepted. In each case all entries lie inside the block. */
    if (end + 4 > available && end != available && !(available >= 2 && end == available - 2)) {
        ErrNonfatal("Illegally sized Exif subdirectory (%d entries)", (int)n, 0);
        return;
    }

    for (i = 0; i < n; i++) {
        const unsigned char *entry = base + dirOffset + 2 + 12 * (uint64_t)i;
        int tag = Get16u(entry);
        int format = Get16u(entry + 2);
        unsigned components = Get32u(entry + 4);
        uint64_t byteCount, valueOffset, present;
        const unsigned char *value;
        unsigned char numeric[8];
        double v;

        /* Must come before the lookup in BytesPerFormat, which has no entry above 12. Code 0
           passes and yields a size of 0. */
        if (format > NUM_FORMATS) {
            ErrNonfatal("Illegal number format %d for tag %04x in Exif", format, tag);
            continue;
        }
        if (components > MAX_COMPONENTS) {
            ErrNonfatal("Too many components %d for tag %04x in Exif", (int)components, tag);
            continue;
        }
        byteCount = (uint64_t)components * (uint64_t)BytesPerFormat[format];
        /* Up to four bytes sit in the entry itself, longer values at an offset. One 2-byte
           orientation is read in place, a 6-byte text from elsewhere. */
        if (byteCount > 4) {
            uint64_t offset = Get32u(entry + 8);
            if (offset + byteCount > available || offset > MAX_VALUE_OFFSET) {
                ErrNonfatal("Illegal value pointer for tag %04x in Exif", tag, 0);
                continue;
            }
            /* Remembers the farthest value start, against which the thumbnail position is compared
               at the end. */
            if (offset > info->largestOffset)
                info->largestOffset = (unsigned)offset;
            valueOffset = offset;
        } else {
            valueOffset = (uint64_t)(entry + 8 - base);
        }
        value = base + valueOffset;
        /* At least byteCount after the checks above, so the text copies below stay inside the
           block. */
        present = available - valueOffset;

        /* Numbers are read from a zero-padded copy so that a short value
         * at the end of the block is never read past. */
        memset(numeric, 0, sizeof numeric);
        memcpy(numeric, value, present < sizeof numeric ? (size_t)present : sizeof numeric);

        switch (tag) {
        case TAG_MAKE:
            copyText(info->makerText, sizeof info->makerText - 1, value, (size_t)byteCount);
            break;
        case TAG_MODEL:
            copyText(info->modelText, sizeof info->modelText - 1, value, (size_t)byteCount);
            break;
        case TAG_ORIENTATION:
            /* The first value counts; a second is tolerated but not stored, and further ones are
               only reported. */
            if (e->orientations >= 2) {
                ErrNonfatal("More than two orientation in Exif", 0, 0);
                break;
            }
            v = ConvertAnyFormat(numeric, format);
            if (e->orientations == 0)
                info->orientation = toInt(v);
            if (v < 0.0 || v > 8.0)
                ErrNonfatal("Undefined rotation value %d in Exif", toInt(v), 0);
            e->orientations++;
            break;
        case TAG_X_RESOLUTION:
            /* Only the first directory describes the main picture, so the resolution of linked
               ones is ignored. */
            if (level == 0) {
                info->resolutionX = toFloat(ConvertAnyFormat(numeric, format));
                /* A block giving only one direction gets the same value for the other; if the
                   missing tag does follow, it replaces the copy. */
                if (fabsf(info->resolutionY) <= 1e-9f)
                    info->resolutionY = info->resolutionX;
            }
            break;
        case TAG_Y_RESOLUTION:
            if (level == 0) {
                info->resolutionY = toFloat(ConvertAnyFormat(numeric, format));
                if (fabsf(info->resolutionX) <= 1e-9f)
                    info->resolutionX = info->resolutionY;
            }
            break;
        case TAG_RESOLUTION_UNIT:
            if (level == 0)
                info->resolutionUnit = toInt(ConvertAnyFormat(numeric, format));
            break;
        case TAG_DATETIME_ORIGINAL:
            copyText(info->dateTimeText, sizeof info->dateTimeText - 1, value, (size_t)byteCount);
            dateRule(info, value, (size_t)byteCount, (size_t)valueOffset);
            break;
        case TAG_DATETIME:
        case TAG_DATETIME_DIGITIZED:
            dateRule(info, value, (size_t)byteCount, (size_t)valueOffset);
            break;
        case TAG_THUMBNAIL_OFFSET:
            /* Only noted here, because offset and length may come in either order; both are
               applied after the loop. */
            thumbOffset = toUnsigned(ConvertAnyFormat(numeric, format));
            break;
        case TAG_THUMBNAIL_LENGTH:
            thumbLength = toUnsigned(ConvertAnyFormat(numeric, format));
            info->thumbSizeValueOffset = (int)valueOffset;
            break;
        case TAG_EXPOSURETIME:
            info->exposureSeconds = toFloat(ConvertAnyFormat(numeric, format));
            break;
        case TAG_FNUMBER:
            info->apertureF = toFloat(ConvertAnyFormat(numeric, format));
            break;
        case TAG_EXPOSURE_PROGRAM:
            info->programCode = toInt(ConvertAnyFormat(numeric, format));
            break;
        case TAG_ISO_EQUIVALENT:
            info->isoSpeed = toInt(ConvertAnyFormat(numeric, format));
            break;
        case TAG_SHUTTERSPEED:
            /* Used only while no exposure time is known; the exposure time tag overwrites the
               result if it comes later. The tag is a base-2 logarithm: 7 gives 1 / 128 second. */
            if (info->exposureSeconds == 0.0f)
                info->exposureSeconds = toFloat(1.0 / exp(ConvertAnyFormat(numeric, format) * log(2.0)));
            break;
        case TAG_APERTURE:
        case TAG_MAXAPERTURE:
            /* Likewise a fallback for the f-number, computed as 2 to the power of half the value:
               4 gives f/4, 5 about f/5.66. Of the two aperture tags, the first to come is used. */
            if (info->apertureF == 0.0f)
                info->apertureF = toFloat(exp(ConvertAnyFormat(numeric, format) * log(2.0) * 0.5));
            break;
        case TAG_EXPOSURE_BIAS:
            info->exposureBiasEv = toFloat(ConvertAnyFormat(numeric, format));
            break;
        case TAG_SUBJECT_DISTANCE:
            info->subjectDistance = toFloat(ConvertAnyFormat(numeric, format));
            break;
        case TAG_METERING_MODE:
            info->meteringCode = toInt(ConvertAnyFormat(numeric, format));
            break;
        case TAG_LIGHT_SOURCE:
            info->lightSourceCode = toInt(ConvertAnyFormat(numeric, format));
            break;
        case TAG_FLASH:
            info->flashCode = toInt(ConvertAnyFormat(numeric, format));
            break;
        case TAG_FOCALLENGTH:
            info->focalLengthMm = toFloat(ConvertAnyFormat(numeric, format));
            break;
        case TAG_MAKER_NOTE:
            break;
        case TAG_USERCOMMENT:
            userComment(info, value, (size_t)byteCount, (size_t)present);
            break;
        case TAG_XP_COMMENT:
            if (info->commentText[0] == 0 && byteCount >= 2) {
                size_t copy = (size_t)byteCount;
                if (copy > EXIF_MAX_COMMENT - 1)
                    copy = EXIF_MAX_COMMENT - 1;
                /* The bytes are taken over raw, two per character, and commentWideChars tells that
                   the field is not plain text: 10 bytes count as 5 characters. */
                memcpy(info->commentText, value, copy);
                info->commentText[copy] = 0;
                info->commentWideChars = (int)(copy / 2);
            }
            break;
        case TAG_PIXEL_X_DIMENSION:
        case TAG_PIXEL_Y_DIMENSION: {
            int d = toInt(ConvertAnyFormat(numeric, format));
            /* Keeps the longer side, so the sensor width below does not depend on how the picture
               is turned. */
            if (d > e->largestDimension)
                e->largestDimension = d;
            break;
        }
        case TAG_FOCAL_PLANE_XRES:
            e->focalPlaneXRes = ConvertAnyFormat(numeric, format);
            break;
        case TAG_FOCAL_PLANE_UNITS:
            switch (toInt(ConvertAnyFormat(numeric, format))) {
            case 1:
            case 2:
                e->focalPlaneUnits = 25.4;
                break;
            case 3:
                e->focalPlaneUnits = 10;
                break;
            case 4:
                e->focalPlaneUnits = 1;
                break;
            case 5:
                e->focalPlaneUnits = .001;
                break;
            default:
                break;
            }
            break;
        case TAG_EXPOSURE_INDEX:
            if (info->isoSpeed == 0)
                info->isoSpeed = toInt(ConvertAnyFormat(numeric, format));
            break;
        case TAG_EXPOSURE_MODE:
            info->exposureModeCode = toInt(ConvertAnyFormat(numeric, format));
            break;
        case TAG_WHITEBALANCE:
            info->whiteBalanceCode = toInt(ConvertAnyFormat(numeric, format));
            break;
        case TAG_DIGITALZOOMRATIO:
            info->zoomRatio = toFloat(ConvertAnyFormat(numeric, format));
            break;
        case TAG_FOCALLENGTH_35MM:
            info->focal35mm = toInt(ConvertAnyFormat(numeric, format));
            break;
        case TAG_DISTANCE_RANGE:
            info->distanceRangeCode = toInt(ConvertAnyFormat(numeric, format));
            break;
        default:
            break;
        }
    }

    /* The link is read only if all four of its bytes are present; the shorter endings accepted
       above have none. */
    if (end + 4 <= available) {
        uint64_t next = Get32u(base + end);
        if (next != 0) {
            /* The next directory needs room for at least its entry count. Its level is one higher,
               which shuts off the resolution tags and counts towards the nesting limit. */
            if (available >= 2 && next <= available - 2)
                processExifDirectory(e, base, available, next, level + 1);
            if (next > info->largestOffset)
                info->largestOffset = (unsigned)next;
        }
    }

    /* Runs after the linked directories have been read, so a thumbnail named here replaces one
       they found. */
    if (thumbOffset != 0) {
        info->thumbAtEnd = 0;
        if (thumbOffset <= available) {
            info->thumbOffset = (unsigned)thumbOffset;
            /* Cuts the thumbnail to the bytes present: with 1000 available, offset 900 and length
               300 leave 100. */
            if (thumbLength > available - thumbOffset)
                thumbLength = available - thumbOffset;
            info->thumbSize = (unsigned)thumbLength;
        }
    }
}

void process_EXIF(unsigned char *block, int length, ExifInfo *record, int suppress)
{
    uint64_t first, len;

    ExifState *e = record ? exifState() : NULL;
    if (!e)
        return;
    e->info = record;
    /* Just these fields are reset. Others keep what the caller put in, and the rules that fill
       only zero fields go by those values. */
    record->resolutionX = 0.0f;
    record->resolutionY = 0.0f;
    record->resolutionUnit = 0;
    record->dateValueCount = 0;
    record->commentWideChars = 0;
    __atomic_store_n(&SuppressNonFatalErrors, suppress, __ATOMIC_RELAXED);
    Clear_EXIF();

    len = (block && length > 0) ? (uint64_t)length : 0;
    /* The first eight bytes of the block are skipped; the byte-order mark follows, then the number
       0x2a and the offset of the first directory. */
    if (len < 10 || !((block[8] == 'I' && block[9] == 'I') || (block[8] == 'M' && block[9] == 'M'))) {
        ErrNonfatal("Invalid Exif alignment marker.", 0, 0);
        e->info = NULL;
        return;
    }
    /* Has to be set before the first Get16u call, which is in the next test. */
    e->motorola = block[8] == 'M';
    if (len < 12 || Get16u(block + 10) != 0x2a) {
        ErrNonfatal("Invalid Exif start (1)", 0, 0);
        e->info = NULL;
        return;
    }
    if (len < 16) {
        ErrNonfatal("invalid offset for first Exif IFD value", 0, 0);
        e->info = NULL;
        return;
    }
    first = Get32u(block + 12);
    /* Offsets from 8 to 16 are taken silently. Lower ones, or ones too close to the end, are
       refused: in a block of 100 bytes the limit is 84. Those between are reported and still
       followed. */
    if (first < 8 || first > 16) {
        if (first < 16 || len <= 15 || first >= len - 15) {
            ErrNonfatal("invalid offset for first Exif IFD value", 0, 0);
            e->info = NULL;
            return;
        }
        ErrNonfatal("Suspicious offset of first Exif IFD value", 0, 0);
    }

    processExifDirectory(e, block + 8, len - 8, first, 0);

    /* The thumbnail counts as last when no recorded value or directory starts behind it. This
       needs the finished walk, as each directory can raise the largest offset. */
    record->thumbAtEnd = record->thumbOffset >= record->largestOffset;

    /* Pixels times unit over resolution: 6000 pixels at 2500 per 10 mm make a 24 mm sensor. A 50
       mm lens then equals 50 / 24 * 36, or 75 mm on 35 mm film; the 0.5 rounds to the nearest
       integer. */
    if (fabs(e->focalPlaneXRes) > 1e-9 && e->largestDimension != 0) {
        record->sensorWidthMm = toFloat(e->largestDimension * e->focalPlaneUnits / e->focalPlaneXRes);
        if (record->focalLengthMm != 0.0f && record->focal35mm == 0 && record->sensorWidthMm != 0.0f)
            record->focal35mm = toInt(0.5 + record->focalLengthMm / record->sensorWidthMm * 36);
    }
}
