/* Writer 4: a one-page PDF whose picture is kept as it was printed: Flate
 * compressed, with an indexed colour space for a colour-mapped page and one
 * bit per pixel for a bilevel page, so that the colours of a design reach
 * the file exactly. The JPEG writer does the work instead when a converter
 * command is set (the converter takes JPEG files) and for RGB pages when the
 * thread asked for JPEG (photographs). */
#include <stdlib.h>
#include <string.h>

#include <zlib.h>

#include "kp_internal.h"

typedef struct pdf_out {
    FILE *fp;
    char *name;
    int type, width, height;
    int xRes, yRes;
    int rowsDone, started, jpeg;
    int64_t rowBytes;
    z_stream z;
    int zOpen;
    uint8_t *row, *packed;
    kp_pdf pdf;
    long streamStart;
} pdf_out;

static _Thread_local pdf_out po;

enum { PDF_CHUNK = 1 << 15 };

static const uint8_t pdf_types[3] = {3, 1, 0};

static void pdf_info_cb(uint8_t *types, uint8_t *typeCount, ResolutionEntry *xr, uint8_t *xrc, ResolutionEntry *yr,
                        uint8_t *yrc, int32_t *yOffset, int32_t *spare, int32_t *xOffset, uint8_t *flag,
                        const char **name, uint64_t *reserved)
{
    kp_fill_info(pdf_types, 3, 7, 1, "PDF", types, typeCount, xr, xrc, yr, yrc, yOffset, spare, xOffset, flag, name,
                 reserved);
}

static void pdf_release(void)
{
    if (po.zOpen)
        deflateEnd(&po.z);
    po.zOpen = 0;
    free(po.row);
    free(po.packed);
    po.row = po.packed = NULL;
    po.started = 0;
}

/* Deflates the input given (none: finishes the stream) into the file. */
static int pdf_deflate(const uint8_t *data, size_t len, int finish)
{
    po.z.next_in = (Bytef *)data;
    po.z.avail_in = (uInt)len;
    for (;;) {
        po.z.next_out = po.packed;
        po.z.avail_out = PDF_CHUNK;
        int rc = deflate(&po.z, finish ? Z_FINISH : Z_NO_FLUSH);
        if (rc == Z_STREAM_ERROR)
            return WRITER_NO_MEMORY;
        size_t have = PDF_CHUNK - po.z.avail_out;
        if (have && kp_write(po.fp, po.packed, have))
            return WRITER_FILE_ERROR;
        if (finish ? rc == Z_STREAM_END : po.z.avail_out != 0)
            return WRITER_OK;
    }
}

static int pdf_init_cb(int type, int width, int height, int xResolution, int yResolution, int left, int top)
{
    pdf_release();
    kp_temp_abandon(&po.fp, &po.name);
    const char *command = getJpegToPDFCommandPlib();
    po.jpeg = (command && *command) || (type == PRINT_TYPE_RGB && kp_settings.pdfJpeg);
    if (po.jpeg)
        return kp_jpeg_init(PRINT_TYPE_RGB, width, height, xResolution, yResolution, left, top);
    po.type = type;
    po.rowsDone = 0;
    int st = kp_temp_open(&po.fp, &po.name);
    if (st)
        return st;
    if ((type != PRINT_TYPE_RGB && type != PRINT_TYPE_MAPPED && type != PRINT_TYPE_BILEVEL) || width <= 0 ||
        height <= 0)
        return WRITER_BAD_ARGUMENT;
    po.width = width;
    po.height = height;
    po.xRes = xResolution;
    po.yRes = yResolution;
    po.rowBytes = kp_row_bytes(type, width);
    po.row = malloc((size_t)po.rowBytes);
    po.packed = malloc(PDF_CHUNK);
    memset(&po.z, 0, sizeof po.z);
    if (!po.row || !po.packed || deflateInit(&po.z, Z_DEFAULT_COMPRESSION) != Z_OK)
        return WRITER_NO_MEMORY;
    po.zOpen = 1;
    return kp_pdf_begin(po.fp, &po.pdf, width, height, xResolution, yResolution);
}

/* The image object's dictionary, written with the first band (its colour
 * map is the palette of an indexed page); the stream follows. */
static int pdf_start(const uint8_t *colourMap)
{
    kp_pdf_mark(po.fp, &po.pdf, 4);
    fprintf(po.fp, "4 0 obj\n<< /Type /XObject /Subtype /Image /Width %d /Height %d\n   /ColorSpace ", po.width,
            po.height);
    if (po.type == PRINT_TYPE_MAPPED) {
        const uint8_t *m = colourMap ? colourMap : kp_default_map();
        fprintf(po.fp, "[/Indexed /DeviceRGB 255 <");
        for (int i = 0; i < 768; i++)
            fprintf(po.fp, "%02X%s", m[i], i % 48 == 47 && i < 767 ? "\n" : "");
        fprintf(po.fp, ">] /BitsPerComponent 8");
    } else if (po.type == PRINT_TYPE_BILEVEL) {
        /* a set bit is ink */
        fprintf(po.fp, "/DeviceGray /BitsPerComponent 1 /Decode [1 0]");
    } else {
        fprintf(po.fp, "/DeviceRGB /BitsPerComponent 8");
    }
    fprintf(po.fp, "\n   /Filter /FlateDecode /Length 6 0 R >>\nstream\n");
    po.streamStart = ftell(po.fp);
    po.started = 1;
    return ferror(po.fp) || po.streamStart < 0 ? WRITER_FILE_ERROR : WRITER_OK;
}

/* One row of n pixels of the band type as a row of the page. */
static void pdf_convert(const uint8_t *src, int type, int n, const uint8_t *colourMap)
{
    switch (po.type) {
    case PRINT_TYPE_RGB:
        if (n < po.width)
            memset(po.row, 255, (size_t)po.rowBytes);
        kp_row_to_rgb(po.row, 3, 0, src, type, n, colourMap);
        break;
    case PRINT_TYPE_MAPPED:
        if (n < po.width)
            memset(po.row, 0, (size_t)po.rowBytes);
        if (type == PRINT_TYPE_MAPPED)
            memcpy(po.row, src, (size_t)n);
        else
            kp_row_bits_to_index(po.row, src, n, 255, 254);
        break;
    default:
        memset(po.row, 0, (size_t)po.rowBytes);
        memcpy(po.row, src, (size_t)kp_row_bytes(PRINT_TYPE_BILEVEL, n));
        if (n & 7)
            po.row[n >> 3] &= (uint8_t)(0xFF00 >> (n & 7));
        break;
    }
}

static int pdf_band_cb(int width, const uint8_t *rows, int bytesPerRow, int firstRow, int rowCount, int type,
                       const uint8_t *colourMap)
{
    if (po.jpeg)
        return kp_jpeg_band(width, rows, bytesPerRow, firstRow, rowCount, type, colourMap);
    int st = kp_check_band(rows, type, po.type, width, bytesPerRow, firstRow, rowCount);
    if (st)
        return st;
    if (!po.zOpen || !po.fp)
        return WRITER_BAD_ARGUMENT;
    if (!po.started && (st = pdf_start(colourMap)) != 0)
        return st;
    int n = width < po.width ? width : po.width;
    for (int i = 0; i < rowCount && po.rowsDone < po.height && st == 0; i++, po.rowsDone++) {
        pdf_convert(rows + (int64_t)i * bytesPerRow, type, n, colourMap);
        st = pdf_deflate(po.row, (size_t)po.rowBytes, 0);
    }
    return st;
}

/* Rows no band delivered (white, index 0 or paper), the end of the stream,
 * its length object and the cross-reference table. */
static int pdf_finish(void)
{
    memset(po.row, po.type == PRINT_TYPE_RGB ? 255 : 0, (size_t)po.rowBytes);
    int st = 0;
    for (; po.rowsDone < po.height && st == 0; po.rowsDone++)
        st = pdf_deflate(po.row, (size_t)po.rowBytes, 0);
    if (st == 0)
        st = pdf_deflate(NULL, 0, 1);
    if (st)
        return st;
    long length = ftell(po.fp) - po.streamStart;
    fprintf(po.fp, "\nendstream\nendobj\n");
    kp_pdf_mark(po.fp, &po.pdf, 6);
    fprintf(po.fp, "6 0 obj\n%ld\nendobj\n", length);
    return kp_pdf_finish(po.fp, &po.pdf, 6);
}

static int pdf_end_cb(int status)
{
    if (po.jpeg) {
        po.jpeg = 0;
        return kp_jpeg_end(status);
    }
    if (status == 0 && (!po.started || po.rowsDone == 0))
        status = WRITER_BAD_ARGUMENT;
    if (status == 0)
        status = pdf_finish();
    if (status == 0) {
        status = kp_temp_finish(&po.fp);
        if (status == 0)
            status = enqueuePrintFile(po.name);
    } else {
        kp_temp_discard(&po.fp);
    }
    pdf_release();
    removeFileFreeFilename(po.name, status);
    po.name = NULL;
    return status;
}

void registerPDF(void)
{
    kp_settings.pdf = 1;
    registerPrinter(pdf_info_cb, pdf_init_cb, pdf_band_cb, pdf_end_cb);
}

void setPdfJpegPlib(bool on) { kp_settings.pdfJpeg = on ? 1 : 0; }
