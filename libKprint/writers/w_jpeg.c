/* Writer 2: baseline JPEG through libjpeg. Writer 4 (PDF) hands its RGB
 * pages here when they go in as JPEG: the finished file is then converted
 * to PDF by the converter command when one is set, and wrapped into a
 * one-page PDF of its own otherwise. */
#include <stddef.h>
#include <stdio.h>

#include <jpeglib.h>
#include <jerror.h>
#include <setjmp.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kp_internal.h"

/* Compresses one page of rows into a temporary JPEG file and hands it to enqueuePrintFile, turning
   it into a PDF first when kp_settings.pdf is set. kp_jpeg_init opens the file and starts
   compression, kp_jpeg_band converts rows and writes them in the order they arrive, and
   kp_jpeg_end fills up the page, closes the file and passes it on. They share jo, one per thread,
   so the calls for a page must come in that order on one thread. A libjpeg error leaves the
   library through jpeg_fatal, back to the setjmp of the running call, which turns it into a
   status. */
typedef struct jpeg_err {
    /* Must stay the first member: libjpeg knows only this part, and jpeg_fatal casts its address
       back to the whole jpeg_err to reach jump. */
    struct jpeg_error_mgr mgr;
    jmp_buf jump;
} jpeg_err;

typedef struct jpeg_out {
    FILE *fp;
    char *name;
    int type, width, height;
    int xRes, yRes; /* thousandths of dpi */
    int rowsDone;
    /* created: cinfo has to be destroyed. started: compression has begun, so rows may be written. */
    int created, started;
    struct jpeg_compress_struct cinfo;
    jpeg_err err;
    uint8_t *row;
} jpeg_out;

static _Thread_local jpeg_out jo;

static const uint8_t jpeg_types[1] = {3};

static void jpeg_info_cb(uint8_t *types, uint8_t *typeCount, ResolutionEntry *xr, uint8_t *xrc, ResolutionEntry *yr,
                         uint8_t *yrc, int32_t *yOffset, int32_t *spare, int32_t *xOffset, uint8_t *flag,
                         const char **name, uint64_t *reserved)
{
    kp_fill_info(jpeg_types, 1, 7, 1, "JPEG", types, typeCount, xr, xrc, yr, yrc, yOffset,
                 spare, xOffset, flag, name, reserved);
}

/* libjpeg requires that error_exit never returns, hence the jump; a setjmp must be armed in every
   function that calls the library. */
static void jpeg_fatal(j_common_ptr cinfo)
{
    jpeg_err *e = (jpeg_err *)cinfo->err;
    /* a failed write is the caller's to report, with its system error */
    if (cinfo->err->msg_code == JERR_FILE_WRITE)
        kp_note_errno();
    else
        (*cinfo->err->output_message)(cinfo);
    longjmp(e->jump, 1);
}

/* Leaves the file and its name alone. The flags and the pointer are reset, so a second call does
   nothing. */
static void jpeg_release(void)
{
    if (jo.created)
        jpeg_destroy_compress(&jo.cinfo);
    jo.created = jo.started = 0;
    free(jo.row);
    jo.row = NULL;
}

/* Whole dots per inch, rounded: 299999 thousandths are 300 dpi. */
static uint16_t jpeg_density(int resolution)
{
    /* The sum is 64 bits wide so that adding 500 cannot overflow. The density field of JFIF has 16
       bits: 70000000 thousandths give 70000, cut to 65535. */
    int dpi = resolution < 0 ? 0 : (int)(((int64_t)resolution + 500) / 1000);
    return (uint16_t)(dpi < 0 ? 0 : dpi > 65535 ? 65535 : dpi);
}

/* When an argument is refused or memory runs out, the temporary file stays in jo until kp_jpeg_end
   or the next kp_jpeg_init disposes of it; started is still 0, so bands are refused. */
int kp_jpeg_init(int type, int width, int height, int xResolution, int yResolution, int left, int top)
{
    (void)left;
    (void)top;
    jpeg_release();
    kp_temp_abandon(&jo.fp, &jo.name);
    jo.type = type;
    jo.rowsDone = 0;
    int st = kp_temp_open(&jo.fp, &jo.name);
    if (st)
        return st;
    if (type != PRINT_TYPE_RGB || width <= 0 || height <= 0 || width > 65500 || height > 65500)
        return WRITER_BAD_ARGUMENT;
    jo.row = malloc((size_t)width * 3);
    if (!jo.row)
        return WRITER_NO_MEMORY;
    jo.width = width;
    jo.height = height;
    jo.xRes = xResolution;
    jo.yRes = yResolution;
    /* The error manager and the jump target come before jpeg_create_compress, since that call can
       already fail. */
    jo.cinfo.err = jpeg_std_error(&jo.err.mgr);
    jo.err.mgr.error_exit = jpeg_fatal;
    if (setjmp(jo.err.jump)) {
        jpeg_release();
        return WRITER_BAD_ARGUMENT;
    }
    jpeg_create_compress(&jo.cinfo);
    jo.created = 1;
    jpeg_stdio_dest(&jo.cinfo, jo.fp);
    jo.cinfo.image_width = (JDIMENSION)width;
    jo.cinfo.image_height = (JDIMENSION)height;
    jo.cinfo.input_components = 3;
    jo.cinfo.in_color_space = JCS_RGB;
    /* Picks the file's colour space from in_color_space, so that must be set before; the settings
       below change its presets and must come after. */
    jpeg_set_defaults(&jo.cinfo);
    jpeg_set_quality(&jo.cinfo, 80, TRUE);
    /* The presets store colour at half the resolution each way; factors of 1 keep it full, so that
       coloured edges stay sharp. */
    for (int i = 0; i < 3; i++) {
        jo.cinfo.comp_info[i].h_samp_factor = 1;
        jo.cinfo.comp_info[i].v_samp_factor = 1;
    }
    jo.cinfo.write_JFIF_header = TRUE;
    jo.cinfo.density_unit = 1;
    jo.cinfo.X_density = jpeg_density(xResolution);
    jo.cinfo.Y_density = jpeg_density(yResolution);
    jpeg_start_compress(&jo.cinfo, TRUE);
    jo.started = 1;
    const char *sw = getSoftwareNamePlib();
    size_t len = strlen(sw);
    /* A marker's 16-bit length counts its own two bytes, which leaves 65535 - 2 = 65533 for the
       text. */
    if (len > 65533)
        len = 65533;
    jpeg_write_marker(&jo.cinfo, JPEG_COM, (const JOCTET *)sw, (unsigned)len);
    return WRITER_OK;
}

int kp_jpeg_band(int width, const uint8_t *rows, int bytesPerRow, int firstRow, int rowCount, int type,
                        const uint8_t *colourMap)
{
    int st = kp_check_band(rows, type, jo.type, width, bytesPerRow, firstRow, rowCount);
    if (st)
        return st;
    if (jo.type != PRINT_TYPE_RGB || !jo.started)
        return WRITER_BAD_ARGUMENT;
    int n = width < jo.width ? width : jo.width;
    /* Armed anew in each call: the target set in kp_jpeg_init is invalid once that function has
       returned. */
    if (setjmp(jo.err.jump))
        return WRITER_BAD_ARGUMENT;
    /* Rows beyond the page are dropped: with 95 of 100 rows done, a band of 10 adds 5. */
    for (int i = 0; i < rowCount && jo.rowsDone < jo.height; i++) {
        const uint8_t *src = rows + (int64_t)i * bytesPerRow;
        JSAMPROW line = jo.row;
        /* Such a row goes to libjpeg without a copy; the library reads just the first jo.width
           pixels, and the cast only drops const. */
        if (type == PRINT_TYPE_RGB && width >= jo.width) {
            line = (JSAMPROW)src;
        } else {
            if (n < jo.width)
                memset(jo.row, 255, (size_t)jo.width * 3);
            kp_row_to_rgb(jo.row, 3, 0, src, type, n, colourMap);
        }
        jpeg_write_scanlines(&jo.cinfo, &line, 1);
        jo.rowsDone++;
    }
    return WRITER_OK;
}

/* Runs the converter on the finished JPEG file; the output replaces it. */
static int jpeg_to_pdf(const char *command)
{
    size_t len = strlen(jo.name);
    char *jpg = malloc(len + 5);
    if (!jpg)
        return WRITER_NO_MEMORY;
    memcpy(jpg, jo.name, len);
    memcpy(jpg + len, ".jpg", 5);
    int n = 0;
    char **words = kp_split_words(command, &n);
    /* Room for the n words, 7 options, the output name, the input name and the closing NULL, which
       calloc provides: n + 10. */
    char **argv = words ? calloc((size_t)n + 10, sizeof(char *)) : NULL;
    int st = WRITER_NO_MEMORY;
    /* The JPEG moves aside so that the converter can write under jo.name, the name kp_jpeg_end
       goes on to use. */
    if (argv && n > 0 && rename(jo.name, jpg) == 0) {
        static const char *const opts[7] = {"-p", "auto", "-n", "portrait", "-z", "none", "-o"};
        memcpy(argv, words, (size_t)n * sizeof(char *));
        for (int i = 0; i < 7; i++)
            argv[n + i] = (char *)opts[i];
        argv[n + 7] = jo.name;
        argv[n + 8] = jpg;
        st = kp_run_words(argv) == 0 ? WRITER_OK : WRITER_FILE_ERROR;
        if (st)
            unlink(jo.name);
        unlink(jpg);
    } else if (argv) {
        st = WRITER_FILE_ERROR;
    }
    free(argv);
    kp_free_words(words);
    free(jpg);
    return st;
}

/* Writes the PDF around the finished JPEG file: the page frame and the JPEG
 * as a DCTDecode image. */
static int pdf_write(FILE *out, FILE *jpg, int64_t jpgSize)
{
    kp_pdf pdf;
    char buf[1 << 15];
    int st = kp_pdf_begin(out, &pdf, jo.width, jo.height, jo.xRes, jo.yRes);
    if (st)
        return st;
    kp_pdf_mark(out, &pdf, 4);
    fprintf(out,
            "4 0 obj\n<< /Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceRGB\n"
            "   /BitsPerComponent 8 /Filter /DCTDecode /Length %lld >>\nstream\n",
            jo.width, jo.height, (long long)jpgSize);
    int64_t copied = 0;
    size_t n;
    while (st == 0 && (n = fread(buf, 1, sizeof buf, jpg)) > 0) {
        st = kp_write(out, buf, n);
        copied += (int64_t)n;
    }
    /* /Length is already in the file, so a copy of another size would make it false. */
    if (st == 0 && (ferror(jpg) || copied != jpgSize))
        st = WRITER_FILE_ERROR;
    if (st)
        return st;
    fprintf(out, "\nendstream\nendobj\n");
    return kp_pdf_finish(out, &pdf, 5);
}

/* Replaces the finished JPEG file by a PDF holding it; the PDF is a new
 * temporary file, handed on like any other output. */
static int jpeg_wrap_pdf(void)
{
    FILE *jpg = fopen(jo.name, "rb");
    if (!jpg)
        return WRITER_FILE_ERROR;
    struct stat st;
    if (fstat(fileno(jpg), &st) != 0) {
        fclose(jpg);
        return WRITER_FILE_ERROR;
    }
    FILE *out = NULL;
    char *pdfName = NULL;
    int status = kp_temp_open(&out, &pdfName);
    if (status == 0) {
        status = pdf_write(out, jpg, (int64_t)st.st_size);
        /* The file is closed even after a failed write, but the first error is the one reported. */
        int closed = kp_temp_finish(&out);
        if (status == 0)
            status = closed;
    }
    fclose(jpg);
    /* The JPEG goes in either case; on failure jo.name keeps its string, which kp_jpeg_end still
       has to give up. */
    unlink(jo.name);
    if (status) {
        if (pdfName)
            unlink(pdfName);
        free(pdfName);
        return status;
    }
    free(jo.name);
    jo.name = pdfName;
    return WRITER_OK;
}

int kp_jpeg_end(int status)
{
    if (status == 0 && (!jo.started || jo.rowsDone == 0))
        status = WRITER_BAD_ARGUMENT;
    if (jo.started) {
        if (setjmp(jo.err.jump)) {
            if (status == 0)
                status = WRITER_BAD_ARGUMENT;
        } else if (status == 0) {
            /* rows no band delivered are written white */
            memset(jo.row, 255, (size_t)jo.width * 3);
            JSAMPROW line = jo.row;
            while (jo.rowsDone < jo.height) {
                jpeg_write_scanlines(&jo.cinfo, &line, 1);
                jo.rowsDone++;
            }
            /* Writes out what libjpeg still buffers, so it must run before kp_temp_finish closes
               the file. */
            jpeg_finish_compress(&jo.cinfo);
        } else {
            jpeg_abort_compress(&jo.cinfo);
        }
    }
    jpeg_release();
    if (status == 0) {
        status = kp_temp_finish(&jo.fp);
        const char *command = getJpegToPDFCommandPlib();
        if (status == 0 && kp_settings.pdf)
            status = command && *command ? jpeg_to_pdf(command) : jpeg_wrap_pdf();
        if (status == 0)
            status = enqueuePrintFile(jo.name);
    } else {
        kp_temp_discard(&jo.fp);
    }
    removeFileFreeFilename(jo.name, status);
    jo.name = NULL;
    return status;
}

void registerJPEG(void)
{
    /* The PDF writer sets this to 1 and shares kp_jpeg_end; without the reset a JPEG job after a
       PDF job would be turned into a PDF. */
    kp_settings.pdf = 0;
    registerPrinter(jpeg_info_cb, kp_jpeg_init, kp_jpeg_band, kp_jpeg_end);
}
