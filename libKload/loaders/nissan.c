/* Nissan .NAX dobby programs: a text header and one record of hex
 * characters per pick, four shafts to a character. */
#include <stdlib.h>
#include <string.h>

#include "dobby_p.h"
#include "kload_p.h"

#define NAX_HEADER 22
#define NAX_RECORD 11
#define NAX_ROW 5

static _Thread_local FILE *naxFile;
static _Thread_local int releaseRegistered;

static void closeNax(void)
{
    if (naxFile)
        fclose(naxFile);
    naxFile = NULL;
}

static void releaseNax(void *unused)
{
    (void)unused;
    closeNax();
}

/* A space counts as 0; -1 for anything but a hex digit. */
static int naxDigit(int c)
{
    c = tolowerAZ(c);
    if (c == ' ')
        return 0;
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

static int tryLoadNissan(const char *path, unsigned char *type, int *width, int *height, int *xres, int *yres,
                         int *mulX, int *mulY, unsigned char *cmap, char *description, unsigned char *bottomUp,
                         unsigned char *firstPart, int mode)
{
    (void)cmap;
    (void)mode;
    const unsigned char *h = loadImgCheckHeader(path);
    if (!h || memcmp(h, "patfil", 6) != 0)
        return KLOAD_NOT_FORMAT;
    int64_t size = loadImgLastFilesize();
    if (!releaseRegistered) {
        if (kl_at_thread_exit(releaseNax, NULL) != 0)
            return KLOAD_NO_MEMORY;
        releaseRegistered = 1;
    }
    closeNax();
    FILE *f = fopen(path, "rb");
    if (!f)
        return KLOAD_CANNOT_OPEN;
    unsigned char head[NAX_HEADER];
    if (fread(head, 1, sizeof head, f) != sizeof head) {
        fclose(f);
        return KLOAD_NOT_FORMAT;
    }
    int64_t picks = 0;
    for (int i = 0; i < 4; i++) {
        int d = naxDigit(head[17 + i]);
        if (d < 0) {
            fclose(f);
            return KLOAD_NOT_FORMAT;
        }
        picks = picks * 16 + d;
    }
    if (picks < 2 || picks > DOBBY_MAX_PICKS || size != NAX_HEADER + NAX_RECORD * picks) {
        fclose(f);
        return KLOAD_NOT_FORMAT;
    }
    naxFile = f;
    dobbyStandardOutputs(type, width, height, xres, yres, mulX, mulY, bottomUp, firstPart, NAX_ROW * 8, (int)picks);
    kl_set_description(description, " ");
    return KLOAD_OK;
}

static int loadBandNissan(unsigned char *rows, int count, int stride)
{
    if (!rows || count < 0 || stride < 0)
        return KLOAD_BAD_DATA;
    memset(rows, 0, (size_t)count * (size_t)stride);
    if (!naxFile)
        return KLOAD_BAD_DATA;
    int status = KLOAD_OK;
    size_t n = stride < NAX_ROW ? (size_t)stride : NAX_ROW;
    for (int y = 0; y < count; y++) {
        unsigned char record[NAX_RECORD], row[NAX_ROW];
        if (fread(record, 1, NAX_RECORD, naxFile) != NAX_RECORD) {
            status = KLOAD_BAD_DATA;
            break;
        }
        for (int j = 0; j < NAX_ROW; j++) {
            int lo = naxDigit(record[2 * j]), hi = naxDigit(record[2 * j + 1]);
            row[j] = lo < 0 || hi < 0 ? 0xFF : (unsigned char)(lo | hi << 4);
        }
        memcpy(rows + (size_t)y * (size_t)stride, row, n);
    }
    dobbyReverseRows(rows, count, stride);
    return status;
}

static int endLoadNissan(void)
{
    closeNax();
    return KLOAD_OK;
}

int registerLoadNissan(void)
{
    return registerLoader(tryLoadNissan, loadBandNissan, endLoadNissan);
}
