/* Palette files as pictures of their colours: JASC and GIMP text palettes
 * (and bare RGB lists), Adobe colour swatches (.aco), colour books (.acb) and
 * swatch exchange files (.ase). Under 256 colours the picture is colour
 * mapped with pixels 0, 1, 2 ...; from 256 on it is RGB, one pixel a swatch. */
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "frame_p.h"
#include "kl_context.h"
#include "kl_header.h"
#include "palette_p.h"
#include "raster_p.h"

/* Turns colour lists into small pictures, one pixel per colour. The try-load functions test
   suffix, size and signature, open the file in the thread's PaletteState and parse it, and
   palReport fixes the layout that the band callbacks rely on. A colour-mapped picture has its
   colours in the header's map, so its bands are mere index numbers. For larger Adobe palettes the
   bands fetch the colours themselves: .aco and .acb records are read from the still open file,
   .ase colours come from an array filled beforehand. Bands have to be asked for in order, since
   rowsDone and nextSwatch only move forward. */
#define PAL_TEXT_MAX_BYTES 50000
#define PAL_ADOBE_MAX_BYTES 1000000
#define ASE_MAX_SWATCHES 10000
#define PAL_LINE 100

/* Tells the band callback where RGB pixels come from; text palettes store 0. */
enum { PAL_ACO = 1, PAL_ACB = 2, PAL_ASE = 3 };

/* One record per thread, used by all the palette loaders here. The fields from entries on describe
   the last palette reported and stay after the file is closed. */
typedef struct PaletteState {
    FILE *file; /* shared with the TongYuan loader */
    int entries;
    int width;
    /* Rows already delivered; bandIndices computes the first entry number of a row from it. */
    int rowsDone;
    unsigned char type;
    int kind;
    /* Next swatch to deliver in an RGB picture. 16 bits are enough because the .aco and .acb
       counts are 16-bit fields and .ase stops at 10000. */
    uint16_t nextSwatch;
    /* From the .aco header; in version 2 a name follows each record and has to be skipped. */
    uint16_t swatchVersion;
    /* Colour space of a whole .acb book: 0 RGB, 2 CMYK, 7 Lab. In .aco files each record names its
       own. */
    uint16_t bookSpace;
    /* Owned array of 3 bytes per colour, filled by the .ase loader and kept for the bands only
       from 256 colours on. */
    unsigned char *swatches;
} PaletteState;

static void palClose(PaletteState *ps)
{
    kl_close_file(&ps->file, 0);
}

/* The pointer is reset so that a second call does nothing and loadBandAdobe can tell that there is
   no array. */
static void freeSwatches(PaletteState *ps)
{
    free(ps->swatches);
    ps->swatches = NULL;
}

static void palRelease(void *state)
{
    palClose(state);
    freeSwatches(state);
}

KL_STATE_GETTER(PaletteState, palState, KL_SLOT_PALETTE, palRelease)

FILE **paletteFileSlot(void)
{
    PaletteState *ps = palState();
    return ps ? &ps->file : NULL;
}

/* The thread's state with path open in its shared file; NULL with *status
 * set when out of memory or when the file cannot be opened. */
static PaletteState *palOpen(const char *path, int *status)
{
    PaletteState *ps = palState();
    if (ps) palClose(ps);
    *status = kl_try_open(path, NULL, ps ? &ps->file : NULL, KL_SLOT_COUNT, NULL, 0, KLOAD_OK, NULL);
    return *status == KLOAD_OK ? ps : NULL;
}

/* Closes the file but keeps the state, which holds nothing else to free for the loaders that end
   this way. */
int endLoadPalette(void)
{
    PaletteState *ps = palState();
    if (ps) palClose(ps);
    return KLOAD_OK;
}

/* Drops the whole state instead of just closing the file, because an .ase picture of 256 or more
   colours still owns its swatch array here. */
static int releasePhotoshopASE(void)
{
    kl_state_drop(KL_SLOT_PALETTE);
    return KLOAD_OK;
}

/* The length test wants at least one character before the four of the suffix, so a path of just
   ".pal" does not match. */
static int suffixIs(const char *path, const char *ext)
{
    return path && strlen(path) > 4 && kl_ends_with_nocase(path, ext);
}

/* Reports the picture of n colours laid out w to a row; a picture beyond
 * the thread's limits closes the file and gives KLOAD_NO_MEMORY. */
static int palReport(PaletteState *ps, KlHeader *hd, int n, int w, unsigned char type, unsigned char up)
{
    /* Rounds up so that a part-filled last row counts: 20 colours at 16 to a row give (20 + 15) /
       16 = 2 rows. Both n and w have to be at least 1. */
    int h = (n + w - 1) / w;
    /* A single row shrinks to its colours: 5 colours at 16 to a row become a picture of 5 by 1. */
    if (h == 1) w = n;
    if (!kl_picture_within_limits(type, w, h)) return kl_close_file(&ps->file, KLOAD_NO_MEMORY);
    ps->entries = n;
    ps->width = w;
    ps->rowsDone = 0;
    ps->type = type;
    hd->type = type;
    hd->width = w;
    hd->height = h;
    hd->xres = hd->yres = 0;
    hd->mulX = hd->mulY = 1;
    hd->bottomUp = up;
    hd->firstPart = 1;
    return KLOAD_OK;
}

/* ---- big-endian readers ---------------------------------------------------- */

static int readBE16(FILE *f, uint32_t *v)
{
    unsigned char b[2];
    if (fread(b, 1, 2, f) != 2) return 0;
    *v = kl_get16be(b);
    return 1;
}

static int readBE32(FILE *f, uint32_t *v)
{
    unsigned char b[4];
    if (fread(b, 1, 4, f) != 4) return 0;
    *v = kl_get32be(b);
    return 1;
}

static int readBEFloat(FILE *f, float *v)
{
    uint32_t bits;
    if (!readBE32(f, &bits)) return 0;
    *v = binary32_to_float(bits);
    return 1;
}

/* Moves n bytes on; fails when that passes the end of the file. */
static int skipBytes(FILE *f, int64_t n)
{
    if (n <= 0) return 1;
    /* Seeking past the end of a file succeeds by itself, so the distance is checked first;
       otherwise a false length would only show at a later read. */
    int64_t left = kl_bytes_left(f);
    if (left < 0 || n > left) return 0;
    return fseeko(f, (off_t)n, SEEK_CUR) == 0;
}

static int skipUnicodeString32(FILE *f)
{
    /* The length counts 16-bit characters. It is widened before doubling because 2 * n can exceed
       32 bits. */
    uint32_t n;
    return readBE32(f, &n) && skipBytes(f, 2 * (int64_t)n);
}

/* Hands the character count back because fillPhotoshopASE has to subtract the name from the block
   length. */
static int skipUnicodeString16(FILE *f, uint32_t *n)
{
    return readBE16(f, n) && skipBytes(f, 2 * (int64_t)*n);
}

/* ---- colour conversions ------------------------------------------------------ */

static unsigned char unitToByte(float v)
{
    if (!(v > 0.0f)) return 0; /* also NaN */
    if (v >= 1.0f) return 255;
    /* Truncates rather than rounds: 0.5 gives 127. */
    return (unsigned char)(int)(255.0f * v);
}

/* Converting a float outside the range of int is undefined in C, so the value is limited first and
   NaN becomes 0. The limit itself has to fit an int. */
static int clampToInt(float v, float limit)
{
    if (!(v == v)) return 0;
    if (v > limit) v = limit;
    if (v < -limit) v = -limit;
    return (int)v;
}

/* Hue in degrees, saturation and brightness 0 to 1. */
static void hsbToRgb(double hue, double sat, double bri, unsigned char *rgb)
{
    double c = bri * sat;
    /* Splits the colour circle into six sectors of 60 degrees. Hue 120 at full saturation and
       brightness gives hp = 2, c = 1 and x = 0, so case 2 yields pure green (0, 255, 0). */
    double hp = fmod(hue, 360.0) / 60.0;
    double x = c * (1.0 - fabs(fmod(hp, 2.0) - 1.0));
    double r = 0, g = 0, b = 0;
    switch ((int)hp) {
    case 0: r = c; g = x; break;
    case 1: r = x; g = c; break;
    case 2: g = c; b = x; break;
    case 3: g = x; b = c; break;
    case 4: r = x; b = c; break;
    default: r = c; b = x; break;
    }
    /* Lifts all three channels so that the largest equals the brightness; with saturation 0, c is
       0 and the result is a grey of that brightness. */
    double m = bri - c;
    rgb[0] = (unsigned char)(int)((r + m) * 255.0 + 0.5);
    rgb[1] = (unsigned char)(int)((g + m) * 255.0 + 0.5);
    rgb[2] = (unsigned char)(int)((b + m) * 255.0 + 0.5);
}

/* Undoes the Lab curve: a cube above the threshold, a straight line below it. 0.206893 is the cube
   root of the 0.008856 used in labToRgb, so the two tests switch at the same point. */
static double labInverse(double f)
{
    return f > 0.206893 ? f * f * f : (f - 16.0 / 116.0) / 7.787;
}

static unsigned char srgbByte(double v)
{
    /* Lab can describe colours that sRGB cannot show; their channels fall outside 0 to 1 and are
       cut off here before the curve and the cast. */
    if (!(v > 0.0)) return 0; /* also NaN */
    if (v >= 1.0) return 255;
    v = v <= 0.0031308 ? 12.92 * v : 1.055 * pow(v, 1.0 / 2.4) - 0.055;
    return (unsigned char)(int)(255.0 * v + 0.5);
}

/* L*a*b* in hundredths to sRGB. Adobe palettes give Lab relative to D50
 * (the colour-management white); the colours go to the D65 of sRGB by the
 * Bradford adaptation and get the sRGB curve, as a screen shows them. */
static void labToRgb(int L, int a, int b, unsigned char *rgb)
{
    double ls = L / 100.0, as = a / 100.0, bs = b / 100.0;
    double t = (16.0 + ls) / 116.0;
    double Y = t * t * t;
    /* Near black the cube no longer holds: L = 0 would leave Y at about 0.0026 instead of 0, so
       the linear part of the curve takes over. */
    if (Y < 0.008856) Y = ls / 903.3;
    double fy = Y > 0.008856 ? cbrt(Y) : 7.787 * Y + 16.0 / 116.0;
    double X = 0.96422 * labInverse(fy + as / 500.0);
    double Z = 0.82521 * labInverse(fy - bs / 200.0);
    /* Neutral colours stay neutral: L = 5000 with a = b = 0 gives Y of about 0.184 and 119 in all
       three channels. */
    rgb[0] = srgbByte(3.1338561 * X - 1.6168667 * Y - 0.4906146 * Z);
    rgb[1] = srgbByte(-0.9787684 * X + 1.9161415 * Y + 0.0334540 * Z);
    rgb[2] = srgbByte(0.0719453 * X - 0.2289914 * Y + 1.4052427 * Z);
}

/* CMYK stored inverted (0 is full ink). */
static void invertedCmykToRgb(unsigned c, unsigned m, unsigned y, unsigned k, unsigned char *rgb)
{
    /* With inverted inks the product does the mixing: k = 0 (full black) gives 0 whatever the ink,
       and k = 255 leaves c as it is. */
    rgb[0] = (unsigned char)(c * k / 255);
    rgb[1] = (unsigned char)(m * k / 255);
    rgb[2] = (unsigned char)(y * k / 255);
}

/* ---- text palettes ------------------------------------------------------------ */

/* One line into buf; 0 only at the end of the file (an empty line gives "").
 * A line of any length is read whole; a colour needs only its start, and a
 * comment or name longer than the buffer is passed over to its end. */
static int palLine(PaletteState *ps, char *buf)
{
    /* Clearing the whole buffer lets callers compare fixed numbers of bytes even when the line is
       shorter. */
    memset(buf, 0, PAL_LINE);
    if (kl_fgets_whole_line(buf, PAL_LINE, ps->file)) return 1;
    return !feof(ps->file) && !ferror(ps->file);
}

/* Whatever follows the third number is ignored, which lets the colour names of a GIMP palette
   pass. */
static int readTriplet(const char *line, unsigned char *rgb)
{
    return sscanf(line, "%hhu %hhu %hhu", &rgb[0], &rgb[1], &rgb[2]) == 3;
}

/* Colours from the line at hand (when have) and the lines after it. */
static int readColourLines(PaletteState *ps, char *line, int have, unsigned char *cmap)
{
    int n = 0;
    /* The count is tested first, so no more than 256 colours enter the 768-byte map and the rest
       of the file is left unread. */
    while (n < 256 && (have || palLine(ps, line))) {
        have = 0;
        if (line[0] == '#' || strlen(line) < 3) continue;
        /* The -1 makes the n < 1 test in fillPAL refuse the whole file. */
        if (!readTriplet(line, cmap + 3 * n)) return -1;
        n++;
    }
    return n;
}

static int fillPAL(const char *path, KlHeader *hd, int mode)
{
    (void)mode;
    int isPal = suffixIs(path, ".pal");
    if (!isPal && !suffixIs(path, ".gpl")) return KLOAD_NOT_FORMAT;
    if (!loadImgCheckHeader(path) || loadImgLastFilesize() > PAL_TEXT_MAX_BYTES) return KLOAD_NOT_FORMAT;
    int status;
    PaletteState *ps = palOpen(path, &status);
    if (!ps) return status;
    memset(hd->cmap, 0, 768);

    char line[PAL_LINE];
    if (!palLine(ps, line)) return kl_close_file(&ps->file, KLOAD_NOT_FORMAT);
    /* The shift carries the terminating 0 along, so the signature tests below see a normal string. */
    if (memcmp(line, "\xEF\xBB\xBF", 3) == 0) memmove(line, line + 3, PAL_LINE - 3); /* UTF-8 mark */
    int n = 0, w = 16;
    const char *text;
    if (isPal && strncmp(line, "JASC-PAL", 8) == 0) {
        /* The tests run in file order: the second line has to be the version, and only then is the
           third, the colour count, read into the buffer. */
        if (!palLine(ps, line) || strncmp(line, "0100", 4) != 0 || !palLine(ps, line))
            return kl_close_file(&ps->file, KLOAD_NOT_FORMAT);
        n = atoi(line);
        if (n != 16 && n != 256) return kl_close_file(&ps->file, KLOAD_NOT_FORMAT);
        for (int i = 0; i < n; i++)
            if (!palLine(ps, line) || !readTriplet(line, hd->cmap + 3 * i)) return kl_close_file(&ps->file, KLOAD_NOT_FORMAT);
        text = "\nJasc .PAL";
    } else if (!isPal && strncmp(line, "GIMP Palette", 12) == 0) {
        /* Name and Columns are both optional. The buffer always holds the next line not yet used,
           so the first line that is neither goes to readColourLines as its first line. */
        int have = palLine(ps, line);
        if (have && strncmp(line, "Name:", 5) == 0) have = palLine(ps, line);
        if (have && strncmp(line, "Columns:", 8) == 0) {
            long c = strlen(line) > 8 ? strtol(line + 8, NULL, 10) : 0;
            if (c == 0)
                w = 16; /* GIMP writes 0 for no column count */
            else if (c < 1 || c > 256)
                return kl_close_file(&ps->file, KLOAD_NOT_FORMAT);
            else
                w = (int)c;
            have = palLine(ps, line);
        }
        n = have ? readColourLines(ps, line, 1, hd->cmap) : 0;
        text = "\nGimp .GPL";
    } else {
        int r, g, b;
        /* The first line is read as plain ints so that values outside 0 to 255 are noticed; this
           keeps other text files with these suffixes out. */
        if (sscanf(line, "%d %d %d", &r, &g, &b) != 3 || r < 0 || r > 255 || g < 0 || g > 255 || b < 0 || b > 255)
            return kl_close_file(&ps->file, KLOAD_NOT_FORMAT);
        /* The probed line is itself the first colour, so reading restarts at the top, where a
           UTF-8 mark has to be removed again. */
        rewind(ps->file);
        n = 0;
        for (int first = 1; n < 256 && palLine(ps, line); first = 0) {
            if (first && memcmp(line, "\xEF\xBB\xBF", 3) == 0) memmove(line, line + 3, PAL_LINE - 3);
            if (strlen(line) < 3) continue;
            if (!readTriplet(line, hd->cmap + 3 * n)) return kl_close_file(&ps->file, KLOAD_NOT_FORMAT);
            n++;
        }
        text = isPal ? "\nJasc .PAL" : "\nPalette";
    }
    /* Also catches the -1 of readColourLines. */
    if (n < 1) return kl_close_file(&ps->file, KLOAD_NOT_FORMAT);
    ps->kind = 0;
    status = palReport(ps, hd, n, w, KLOAD_TYPE_CMAP, 1);
    if (status != KLOAD_OK) return status;
    kl_set_description(hd->description, "%s", text);
    return KLOAD_OK;
}

/* Type 1 rows: entry numbers in reading order, 0 beyond the palette. */
static int bandIndices(PaletteState *ps, unsigned char *rows, int count, int stride)
{
    for (int y = 0; y < count; y++) {
        unsigned char *r = rows + (size_t)y * (size_t)stride;
        /* With 16 to a row, row 2 of the picture starts at entry 32. rowsDone makes this hold
           across bands. */
        int64_t first = (int64_t)(ps->rowsDone + y) * ps->width;
        for (int x = 0; x < ps->width && x < stride; x++)
            if (first + x < ps->entries) r[x] = (unsigned char)(first + x);
    }
    ps->rowsDone += count;
    return KLOAD_OK;
}

/* Needs no file, since fillPAL has already put all colours into the map. */
static int readRowsPAL(unsigned char *rows, int count, int stride)
{
    PaletteState *ps = palState();
    if (!ps) return KLOAD_NO_MEMORY;
    memset(rows, 0, (size_t)count * (size_t)stride);
    return bandIndices(ps, rows, count, stride);
}

/* ---- Adobe colour swatches (.aco) ------------------------------------------ */

/* Reads one record (and its name in version 2) as RGB; 0 at a short read. */
static int readAcoRecord(PaletteState *ps, unsigned char *rgb)
{
    uint32_t v[5];
    /* All five words are read whatever the colour space uses, because the record has a fixed
       length and the next one has to start in the right place. */
    for (int i = 0; i < 5; i++)
        if (!readBE16(ps->file, &v[i])) return 0;
    if (ps->swatchVersion == 2 && !skipUnicodeString32(ps->file)) return 0;
    switch (v[0]) {
    case 0:
        /* Components are 16 bits wide and the high byte is kept: 0xFFFF gives 255. */
        rgb[0] = (unsigned char)(v[1] >> 8);
        rgb[1] = (unsigned char)(v[2] >> 8);
        rgb[2] = (unsigned char)(v[3] >> 8);
        break;
    case 1:
        /* The hue byte spans the circle in 256 steps, so it stays below 360 degrees: 128 gives
           180. */
        hsbToRgb((v[1] >> 8) * 360.0 / 256.0, (v[2] >> 8) / 255.0, (v[3] >> 8) / 255.0, rgb);
        break;
    case 2:
        invertedCmykToRgb(v[1] >> 8, v[2] >> 8, v[3] >> 8, v[4] >> 8, rgb);
        break;
    case 7:
        labToRgb((int)v[1], (int16_t)v[2], (int16_t)v[3], rgb);
        break;
    case 8: {
        /* Grey runs from 0 to 10000: 5000 / 39.0625 = 128, while 10000 gives 256 and needs the
           cap. */
        int g = (int)(v[1] / 39.0625);
        rgb[0] = rgb[1] = rgb[2] = (unsigned char)(g > 255 ? 255 : g);
        break;
    }
    /* An unknown colour space leaves rgb untouched; it is black because callers clear the map or
       the rows beforehand. The swatch still counts. */
    default: break;
    }
    return 1;
}

/* ---- Adobe colour books (.acb) ---------------------------------------------- */

static int readAcbRecord(PaletteState *ps, unsigned char *rgb)
{
    unsigned char c[4];
    if (!skipUnicodeString32(ps->file) || !skipBytes(ps->file, 6)) return 0;
    /* CMYK books store four component bytes per colour, the others three. */
    size_t n = ps->bookSpace == 2 ? 4 : 3;
    if (fread(c, 1, n, ps->file) != n) return 0;
    if (ps->bookSpace == 0)
        memcpy(rgb, c, 3);
    else if (ps->bookSpace == 2)
        invertedCmykToRgb(c[0], c[1], c[2], c[3], rgb);
    else
        labToRgb((int)(c[0] / 255.0 * 10000), (c[1] - 128) * 100, (c[2] - 128) * 100, rgb);
    return 1;
}

/* Only for the two formats read record by record; .ase colours never come through here. */
static int readAdobeRecord(PaletteState *ps, unsigned char *rgb)
{
    return ps->kind == PAL_ACO ? readAcoRecord(ps, rgb) : readAcbRecord(ps, rgb);
}

static int fillPhotoshopACO(const char *path, KlHeader *hd, int mode)
{
    (void)mode;
    if (!suffixIs(path, ".aco")) return KLOAD_NOT_FORMAT;
    const unsigned char *h = loadImgCheckHeader(path);
    /* Besides version and a count other than 0, this looks at the first record's colour space,
       since the format has no signature text to test. */
    if (!h || loadImgLastFilesize() > PAL_ADOBE_MAX_BYTES || h[0] != 0 || (h[1] != 1 && h[1] != 2) ||
        (h[2] == 0 && h[3] == 0) || h[4] != 0 || (h[5] != 0 && h[5] != 1 && h[5] != 2 && h[5] != 7 && h[5] != 8))
        return KLOAD_NOT_FORMAT;
    int status;
    PaletteState *ps = palOpen(path, &status);
    if (!ps) return status;
    memset(hd->cmap, 0, 768);
    uint32_t version, count;
    if (!readBE16(ps->file, &version) || !readBE16(ps->file, &count)) return kl_close_file(&ps->file, KLOAD_NOT_FORMAT);
    /* Has to be set before the first readAcoRecord, which decides by it whether a name follows. */
    ps->swatchVersion = (uint16_t)version;
    ps->kind = PAL_ACO;
    ps->nextSwatch = 0;
    /* Version 1 records have a fixed size: a file too short for them is not one. */
    if (version == 1 && kl_bytes_left(ps->file) < 10 * (int64_t)count) return kl_close_file(&ps->file, KLOAD_NOT_FORMAT);
    /* From 256 colours on nothing is read here, which leaves the file at the first record for the
       band callback. */
    if (count < 256)
        for (uint32_t i = 0; i < count; i++)
            if (!readAcoRecord(ps, hd->cmap + 3 * i)) return kl_close_file(&ps->file, KLOAD_NOT_FORMAT);
    status = palReport(ps, hd, (int)count, 7, count < 256 ? KLOAD_TYPE_CMAP : KLOAD_TYPE_RGB, 0);
    if (status != KLOAD_OK) return status;
    kl_set_description(hd->description, " ");
    return KLOAD_OK;
}

static int fillPhotoshopACB(const char *path, KlHeader *hd, int mode)
{
    (void)mode;
    if (!suffixIs(path, ".acb")) return KLOAD_NOT_FORMAT;
    const unsigned char *h = loadImgCheckHeader(path);
    if (!h || loadImgLastFilesize() > PAL_ADOBE_MAX_BYTES || memcmp(h, "8BCB\0\1", 6) != 0)
        return KLOAD_NOT_FORMAT;
    int status;
    PaletteState *ps = palOpen(path, &status);
    if (!ps) return status;
    memset(hd->cmap, 0, 768);
    uint32_t count, page, key, space;
    if (!skipBytes(ps->file, 8)) return kl_close_file(&ps->file, KLOAD_NOT_FORMAT); /* signature, version, book id */
    for (int i = 0; i < 4; i++)
        if (!skipUnicodeString32(ps->file)) return kl_close_file(&ps->file, KLOAD_NOT_FORMAT);
    /* The four fields are read in file order by the chain itself; key is read only to get past it. */
    if (!readBE16(ps->file, &count) || !readBE16(ps->file, &page) || !readBE16(ps->file, &key) ||
        !readBE16(ps->file, &space) || (space != 0 && space != 2 && space != 7) || count == 0)
        return kl_close_file(&ps->file, KLOAD_NOT_FORMAT);
    ps->bookSpace = (uint16_t)space;
    ps->kind = PAL_ACB;
    ps->nextSwatch = 0;
    /* As with .aco, a larger book stays unread so that the bands start at its first record. */
    if (count < 256)
        for (uint32_t i = 0; i < count; i++)
            if (!readAcbRecord(ps, hd->cmap + 3 * i)) return kl_close_file(&ps->file, KLOAD_NOT_FORMAT);
    /* The book's own page size sets the row length; 0 would divide by zero in palReport, so 16
       replaces it. */
    status = palReport(ps, hd, (int)count, page ? (int)page : 16, count < 256 ? KLOAD_TYPE_CMAP : KLOAD_TYPE_RGB, 0);
    if (status != KLOAD_OK) return status;
    kl_set_description(hd->description, " ");
    return KLOAD_OK;
}

/* Type 2 rows: the next swatches as R, G, B, black after the last. */
static int bandSwatches(PaletteState *ps, unsigned char *rows, int count, int stride)
{
    memset(rows, 0, (size_t)count * (size_t)stride);
    /* bandIndices advances rowsDone itself, so this path has to return before the update below. */
    if (ps->type == KLOAD_TYPE_CMAP) return bandIndices(ps, rows, count, stride);
    int perRow = ps->width < stride / 3 ? ps->width : stride / 3;
    int status = KLOAD_OK;
    for (int y = 0; y < count; y++)
        for (int x = 0; x < perRow && ps->nextSwatch < ps->entries; x++) {
            unsigned char *p = rows + (size_t)y * (size_t)stride + 3 * (size_t)x;
            if (ps->kind == PAL_ASE) {
                memcpy(p, ps->swatches + 3 * (size_t)ps->nextSwatch, 3);
            } else if (status == KLOAD_OK && !readAdobeRecord(ps, p)) {
                memset(p, 0, 3);
                status = KLOAD_BAD_DATA; /* the file ended early */
            }
            ps->nextSwatch++;
        }
    ps->rowsDone += count;
    return status;
}

static int loadBandAdobe(unsigned char *rows, int count, int stride)
{
    PaletteState *ps = palState();
    if (!ps) return KLOAD_NO_MEMORY;
    /* An RGB picture needs its source, the array for .ase and the open file otherwise. A mapped
       one needs neither. */
    if (ps->type == KLOAD_TYPE_RGB && (ps->kind == PAL_ASE ? !ps->swatches : !ps->file)) return KLOAD_BAD_DATA;
    return bandSwatches(ps, rows, count, stride);
}

/* ---- Adobe swatch exchange (.ase) ------------------------------------------- */

static void aseConvert(int model, const float *v, unsigned char *rgb)
{
    switch (model) {
    case 1:
        /* L comes as a fraction of 1 and a and b in whole units, so L = 0.5 becomes 5000 and a =
           20 becomes 2000. */
        labToRgb(clampToInt(10000.0f * v[0], 1e6f), clampToInt(100.0f * v[1], 1e6f), clampToInt(100.0f * v[2], 1e6f),
                 rgb);
        break;
    case 2: {
        for (int i = 0; i < 3; i++) {
            /* Each ink and black dim the light in turn: 0.5 of both gives 0.5 * 0.5 = 0.25, byte
               63. */
            float c = (1.0f - v[i]) * (1.0f - v[3]);
            rgb[i] = unitToByte(c);
        }
        break;
    }
    case 3: rgb[0] = rgb[1] = rgb[2] = unitToByte(v[0]); break;
    /* RGB, and also a model name that is not recognised. */
    default:
        for (int i = 0; i < 3; i++) rgb[i] = unitToByte(v[i]);
        break;
    }
}

static int fillPhotoshopASE(const char *path, KlHeader *hd, int mode)
{
    (void)mode;
    if (!suffixIs(path, ".ase")) return KLOAD_NOT_FORMAT;
    const unsigned char *h = loadImgCheckHeader(path);
    if (!h || loadImgLastFilesize() > PAL_ADOBE_MAX_BYTES || memcmp(h, "ASEF\0\1\0\0", 8) != 0 || h[8] != 0)
        return KLOAD_NOT_FORMAT;
    uint32_t blocks = kl_get32be(h + 8);
    if (blocks < 1 || blocks > ASE_MAX_SWATCHES) return KLOAD_NOT_FORMAT;
    int status;
    PaletteState *ps = palOpen(path, &status);
    if (!ps) return status;
    /* An array left from an earlier load on this thread would leak when the pointer is
       overwritten. */
    freeSwatches(ps);
    /* Sized for the largest accepted block count, because how many blocks are colours is known
       only after reading them. */
    ps->swatches = calloc(ASE_MAX_SWATCHES, 3);
    if (!ps->swatches) return kl_close_file(&ps->file, KLOAD_NO_MEMORY);
    if (!skipBytes(ps->file, 12)) return kl_fail(KL_SLOT_PALETTE, KLOAD_CANNOT_OPEN);

    int stored = 0;
    for (uint32_t b = 0; b < blocks; b++) {
        uint32_t blockType, length, nameLength;
        if (!readBE16(ps->file, &blockType) || !readBE32(ps->file, &length)) return kl_fail(KL_SLOT_PALETTE, KLOAD_CANNOT_OPEN);
        /* An empty block has no name field, so the next block header follows at once. */
        if (length == 0) continue;
        if (!skipUnicodeString16(ps->file, &nameLength)) return kl_fail(KL_SLOT_PALETTE, KLOAD_CANNOT_OPEN);
        /* What is left after the name. An RGB block of length 28 with a 4-character name leaves 28
           - 2 - 8 = 18; model and three floats take 16, and the last 2 bytes are skipped below. */
        int64_t rest = (int64_t)length - 2 - 2 * (int64_t)nameLength;
        /* Other block types add no colour; their remaining bytes are skipped by the seek at the
           end of the loop. */
        if (blockType == 0x0001) {
            unsigned char model[4];
            if (fread(model, 1, 4, ps->file) != 4) return kl_fail(KL_SLOT_PALETTE, KLOAD_CANNOT_OPEN);
            int m = 0, n = 3;
            if (memcmp(model, "LAB", 3) == 0) {
                m = 1;
            } else if (memcmp(model, "CMYK", 4) == 0) {
                m = 2;
                n = 4;
            } else if (memcmp(model, "Gray", 4) == 0) {
                m = 3;
                n = 1;
            }
            float v[4] = {0, 0, 0, 0};
            for (int i = 0; i < n; i++)
                if (!readBEFloat(ps->file, &v[i])) return kl_fail(KL_SLOT_PALETTE, KLOAD_CANNOT_OPEN);
            if (stored < ASE_MAX_SWATCHES) aseConvert(m, v, ps->swatches + 3 * stored++);
            rest -= 4 + 4 * n;
        }
        if (rest > 0 && fseeko(ps->file, (off_t)rest, SEEK_CUR) != 0) return kl_fail(KL_SLOT_PALETTE, KLOAD_CANNOT_OPEN);
    }
    if (stored == 0) return kl_fail(KL_SLOT_PALETTE, KLOAD_NOT_FORMAT);
    ps->kind = PAL_ASE;
    ps->nextSwatch = 0;
    /* Below 256 colours the map holds everything and the array can go; otherwise bandSwatches
       copies from it until the loader is released. */
    if (stored < 256) {
        memcpy(hd->cmap, ps->swatches, 3 * (size_t)stored);
        freeSwatches(ps);
    }
    /* The word is searched for in the whole path, directory names included, and only changes the
       row length. */
    int perRow = strstr(path, "Archroma") ? 8 : 10;
    status = palReport(ps, hd, stored, perRow, stored < 256 ? KLOAD_TYPE_CMAP : KLOAD_TYPE_RGB, 0);
    if (status != KLOAD_OK) {
        /* palReport closes the file on failure but does not free the array. */
        freeSwatches(ps);
        return status;
    }
    kl_set_description(hd->description, " ");
    return KLOAD_OK;
}

KL_TRY_LOAD(readHeaderPAL, fillPAL)

KL_LOADER(PAL, readHeaderPAL, readRowsPAL, endLoadPalette)

KL_TRY_LOAD(readHeaderPhotoshopACO, fillPhotoshopACO)

KL_LOADER(PhotoshopACO, readHeaderPhotoshopACO, loadBandAdobe, endLoadPalette)

KL_TRY_LOAD(readHeaderPhotoshopACB, fillPhotoshopACB)

KL_LOADER(PhotoshopACB, readHeaderPhotoshopACB, loadBandAdobe, endLoadPalette)

KL_TRY_LOAD(readHeaderPhotoshopASE, fillPhotoshopASE)

KL_LOADER(PhotoshopASE, readHeaderPhotoshopASE, loadBandAdobe, releasePhotoshopASE)
