/* JPEG loader: libjpeg behind the three-callback protocol. libjpeg's errors
 * long-jump back into the callback that called it; every jump stays inside
 * this file's C functions. */
#include "frame_p.h"
#include "kl_context.h"
#include "kl_header.h"
#include "kload_exif.h"
#include "kload_protocol.h"

#include <limits.h>
#include <setjmp.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <jpeglib.h>
#include <jerror.h>

#define JPEG_MAX_SIDE 262140
#define JPEG_QUANT_COLOURS 128

typedef struct JpegErrorManager {
    struct jpeg_error_mgr pub;
    jmp_buf jump;
} JpegErrorManager;

typedef struct JpegLoadState {
    FILE *file;
    struct jpeg_decompress_struct cinfo;
    JpegErrorManager err;
    unsigned char created; /* cinfo holds a decompression object */
    unsigned char started;
    unsigned char cmyk;
    unsigned char *workRow;
    long long fileBytes;
    unsigned char damaged; /* libjpeg warned of a cut or corrupt stream */
} JpegLoadState;

static void jpegErrorExit(j_common_ptr cinfo)
{
    JpegErrorManager *err = (JpegErrorManager *)cinfo->err;
    (*cinfo->err->output_message)(cinfo);
    longjmp(err->jump, 1);
}

/* libjpeg carries on past the end of a cut file, or over corrupt data, with
 * made-up blocks and only a warning: those warnings mark the picture as
 * damaged instead of going to standard error. */
static void jpegEmitMessage(j_common_ptr cinfo, int level)
{
    if (level >= 0)
        return;
    switch (cinfo->err->msg_code) {
    case JWRN_JPEG_EOF:
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_ARITH_BAD_CODE:
    case JWRN_MUST_RESYNC:
    case JWRN_NOT_SEQUENTIAL:
        /* the error manager lies inside the load's state */
        ((JpegLoadState *)(void *)((char *)cinfo->err - offsetof(JpegLoadState, err)))->damaged = 1;
        break;
    default:
        break;
    }
}

static void releaseJpeg(void *state)
{
    JpegLoadState *js = state;
    if (js->created)
        jpeg_destroy_decompress(&js->cinfo);
    js->created = 0;
    js->started = 0;
    kl_close_file(&js->file, 0);
    free(js->workRow);
    js->workRow = NULL;
}

KL_STATE_GETTER(JpegLoadState, jpegState, KL_SLOT_JPEG, releaseJpeg)

static int clampRes(double v)
{
    if (!(v > 0.0))
        return 0;
    if (v >= (double)INT_MAX)
        return INT_MAX;
    return (int)v;
}

/* Resolution from the last EXIF APP1 marker, in thousandths of a dpi. */
static void exifResolution(JpegLoadState *js, int *xres, int *yres)
{
    jpeg_saved_marker_ptr m, exif = NULL;
    unsigned char *block;
    ExifInfo *info;
    unsigned len;

    for (m = js->cinfo.marker_list; m; m = m->next)
        if (m->marker == JPEG_APP0 + 1 && m->data_length >= 6 && memcmp(m->data, "Exif\0\0", 6) == 0)
            exif = m;
    if (!exif)
        return;
    info = (ExifInfo *)calloc(1, sizeof *info);
    if (!info)
        return;
    /* The reader expects the segment's two length bytes in front of the data. */
    len = exif->data_length;
    block = (unsigned char *)malloc((size_t)len + 2);
    if (block) {
        block[0] = (unsigned char)((len + 2) >> 8);
        block[1] = (unsigned char)(len + 2);
        memcpy(block + 2, exif->data, len);
        process_EXIF(block, (int)len + 2, info, 0);
        free(block);
        if (info->resolutionX > 0.0f && info->resolutionY > 0.0f) {
            float fx = 1000.0f * info->resolutionX, fy = 1000.0f * info->resolutionY;
            *xres = clampRes(fx);
            *yres = clampRes(fy);
            if (info->resolutionUnit == 3) {
                *xres = clampRes(0.5 + *xres * 2.54);
                *yres = clampRes(0.5 + *yres * 2.54);
            }
        }
    }
    free(info);
}

/* The work of readHeaderJPEG after the jump buffer is armed. */
static int readJpegHeader(JpegLoadState *js, KlHeader *hd, int mode)
{
    struct jpeg_decompress_struct *c = &js->cinfo;
    int grey, colours = 0, i;

    jpeg_create_decompress(c);
    js->created = 1;
    jpeg_save_markers(c, JPEG_APP0 + 1, 0xFFFF);
    jpeg_stdio_src(c, js->file);
    jpeg_read_header(c, TRUE);
    if (c->image_width < 1 || c->image_height < 1 || c->image_width > JPEG_MAX_SIDE ||
        c->image_height > JPEG_MAX_SIDE)
        return KLOAD_BAD_DATA;

    /* Huffman coding spends at least one bit per block, so a file too short
     * for that is a few bytes posing as a huge picture: refuse it before
     * libjpeg fills gigabytes of coefficients (a multi-scan file is decoded
     * whole when the decompression starts) or the caller its rows. */
    if (mode != KLOAD_MODE_HEADER && !c->arith_code) {
        long long blocks = 0;
        for (i = 0; i < c->num_components; i++)
            blocks += (long long)c->comp_info[i].width_in_blocks * (long long)c->comp_info[i].height_in_blocks;
        if (js->fileBytes >= 0 && js->fileBytes * 8 < blocks)
            return KLOAD_BAD_DATA;
    }

    c->quantize_colors = FALSE;
    c->dither_mode = JDITHER_NONE;
    grey = c->out_color_space == JCS_GRAYSCALE;
    js->cmyk = 0;
    if (grey) {
        /* Grey samples are delivered as indices into an identity ramp;
         * libjpeg's 256-level quantiser would shift every level down by one
         * and turn white into 254. */
    } else if (c->jpeg_color_space == JCS_CMYK || c->jpeg_color_space == JCS_YCCK ||
               c->out_color_space == JCS_CMYK) {
        c->out_color_space = JCS_CMYK;
        js->cmyk = 1;
    } else {
        c->out_color_space = JCS_RGB;
    }

    int quantize = mode != KLOAD_MODE_HEADER && hd->type == KLOAD_TYPE_CMAP && !js->cmyk;
    if (!kl_picture_within_limits(quantize || grey ? KLOAD_TYPE_CMAP : KLOAD_TYPE_RGB, c->image_width,
                                  c->image_height))
        return KLOAD_NO_MEMORY;
    if (mode != KLOAD_MODE_HEADER) {
        if (quantize) {
            /* one component: libjpeg takes its one-pass quantiser */
            c->quantize_colors = TRUE;
            c->two_pass_quantize = grey ? FALSE : TRUE;
            c->dither_mode = JDITHER_NONE;
            c->desired_number_of_colors = JPEG_QUANT_COLOURS;
        }
        jpeg_start_decompress(c);
        js->started = 1;
        if (js->damaged)
            return KLOAD_BAD_DATA;
    }

    hd->width = (int)c->image_width;
    hd->height = (int)c->image_height;
    hd->type = (c->quantize_colors || grey) ? KLOAD_TYPE_CMAP : KLOAD_TYPE_RGB;

    if (js->started && grey && !c->quantize_colors) {
        for (i = 0; i < 256; i++)
            hd->cmap[3 * i] = hd->cmap[3 * i + 1] = hd->cmap[3 * i + 2] = (unsigned char)i;
    } else if (js->started && c->quantize_colors && c->colormap) {
        int actual = c->actual_number_of_colors;
        colours = c->desired_number_of_colors;
        if (colours > 256)
            colours = 256;
        /* Only the entries libjpeg made are read; the rest are cleared. */
        for (i = 0; i < colours; i++) {
            unsigned char r = 0, g = 0, b = 0;
            if (i < actual) {
                if (c->out_color_components == 1) {
                    r = g = b = c->colormap[0][i];
                } else {
                    r = c->colormap[0][i];
                    g = c->colormap[1][i];
                    b = c->colormap[2][i];
                }
            }
            hd->cmap[3 * i] = r;
            hd->cmap[3 * i + 1] = g;
            hd->cmap[3 * i + 2] = b;
        }
    }

    hd->xres = 0;
    hd->yres = 0;
    if (c->saw_JFIF_marker && c->density_unit == 1) {
        hd->xres = (int)c->X_density * 1000;
        hd->yres = (int)c->Y_density * 1000;
    } else if (c->saw_JFIF_marker && c->density_unit == 2) {
        /* dots per centimetre */
        hd->xres = (int)c->X_density * 2540;
        hd->yres = (int)c->Y_density * 2540;
    } else {
        exifResolution(js, &hd->xres, &hd->yres);
    }
    return KLOAD_OK;
}

static int fillJPEG(const char *path, KlHeader *hd, int mode)
{
    unsigned char head[2];
    int status;
    JpegLoadState *js = jpegState();

    int64_t size;
    status = kl_try_open(path, NULL, js ? &js->file : NULL, KL_SLOT_JPEG, head, sizeof head, KLOAD_NOT_FORMAT, &size);
    /* A file that does not open is no JPEG file to this loader. */
    if (status != KLOAD_OK)
        return status == KLOAD_CANNOT_OPEN ? KLOAD_NOT_FORMAT : status;
    if (head[0] != 0xFF || head[1] != 0xD8)
        return kl_fail(KL_SLOT_JPEG, KLOAD_NOT_FORMAT);
    js->fileBytes = size;
    rewind(js->file);

    js->cinfo.err = jpeg_std_error(&js->err.pub);
    js->err.pub.error_exit = jpegErrorExit;
    js->err.pub.emit_message = jpegEmitMessage;
    js->damaged = 0;
    if (setjmp(js->err.jump)) {
        releaseJpeg(js);
        return KLOAD_NOT_FORMAT;
    }
    status = readJpegHeader(js, hd, mode);
    if (status != KLOAD_OK) {
        releaseJpeg(js);
        return status;
    }
    hd->description[0] = ' ';
    hd->description[1] = 0;
    hd->bottomUp = 0;
    hd->firstPart = 1;
    hd->mulX = 1;
    hd->mulY = 1;
    return KLOAD_OK;
}

KL_TRY_LOAD(readHeaderJPEG, fillJPEG)

static int readScanlines(JpegLoadState *js, unsigned char *rows, int count, int stride)
{
    struct jpeg_decompress_struct *c = &js->cinfo;
    int k, x, w = (int)c->output_width;
    JSAMPROW row;

    if (js->cmyk) {
        if (!js->workRow)
            js->workRow = (unsigned char *)malloc((size_t)w * 4);
        if (!js->workRow)
            return KLOAD_NO_MEMORY;
        row = js->workRow;
        for (k = 0; k < count; k++) {
            unsigned char *out = rows + (size_t)k * (size_t)stride;
            const unsigned char *in = js->workRow;
            jpeg_read_scanlines(c, &row, 1);
            for (x = 0; x < w; x++, in += 4, out += 3) {
                unsigned kk = in[3];
                out[0] = (unsigned char)((in[0] * kk) >> 8);
                out[1] = (unsigned char)((in[1] * kk) >> 8);
                out[2] = (unsigned char)((in[2] * kk) >> 8);
            }
        }
    } else {
        for (k = 0; k < count; k++) {
            row = rows + (size_t)k * (size_t)stride;
            jpeg_read_scanlines(c, &row, 1);
        }
    }
    return KLOAD_OK;
}

static int readRowsJPEG(unsigned char *rows, int count, int stride)
{
    JpegLoadState *js = jpegState();
    if (!js)
        return KLOAD_NO_MEMORY;
    struct jpeg_decompress_struct *c = &js->cinfo;
    int rowBytes, status;

    if (!js->created || !js->started)
        return KLOAD_BUSY;
    rowBytes = (int)c->output_width * (js->cmyk ? 3 : c->output_components);
    if (c->quantize_colors)
        rowBytes = (int)c->output_width;
    if (count > (int)(c->output_height - c->output_scanline))
        count = (int)(c->output_height - c->output_scanline);
    if (count <= 0)
        return KLOAD_OK;
    if (!rows || stride < rowBytes)
        return KLOAD_BUSY;
    if (setjmp(js->err.jump)) {
        /* The decoder is unusable now: release it and the file at once. */
        releaseJpeg(js);
        return KLOAD_BAD_DATA;
    }
    status = readScanlines(js, rows, count, stride);
    if (status == KLOAD_OK && js->damaged) {
        /* Rows past the cut or the corruption are made up: no picture. */
        releaseJpeg(js);
        return KLOAD_BAD_DATA;
    }
    return status;
}

static int releaseJPEG(void)
{
    JpegLoadState *js = jpegState();
    if (!js)
        return 0;
    if (!js->created) {
        releaseJpeg(js);
        return 0;
    }
    if (setjmp(js->err.jump) == 0) {
        if (js->started) {
            /* Finishing early would only raise an error: abort instead. */
            if (js->cinfo.output_scanline < js->cinfo.output_height)
                jpeg_abort_decompress(&js->cinfo);
            else
                jpeg_finish_decompress(&js->cinfo);
        }
    }
    releaseJpeg(js);
    return 0;
}

KL_LOADER(JPEG, readHeaderJPEG, readRowsJPEG, releaseJPEG)
