/* libKload: colour quantisation, remapping to a colour map and
 * Floyd-Steinberg dithering. */
#ifndef KLOAD_QUANTIZE_H
#define KLOAD_QUANTIZE_H

#include "kload_export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Colour maps are 256 R, G, B triplets (768 bytes); transparency flags are
 * 256 bytes, non-zero for the entry that stands for transparent pixels.
 *
 * Every call here takes its rows at a stride, the bytes from one row's start
 * to the next (negative: the rows run upwards), and refuses a stride smaller
 * than a row (3 or 4 bytes a pixel, one index a pixel; 16-bit units for
 * colorQuantizeDitherFS16's indices) before it reads or writes a row: it
 * returns 0, colorQuantize and colorQuantizeRGBA with *count set to 0.
 *
 * colorQuantize reduces a 3-byte RGB picture to at most *count (1 to 256)
 * colours:
 *   - rgb and idx given: colour map, *count and one index per pixel;
 *   - rgb given, idx null: the colour map and *count only;
 *   with rgb given, a picture with no more distinct colours than asked keeps
 *   them exactly, in order of first appearance;
 *   - rgb null, idx given: the width x height index rows are re-quantised in
 *     place; cmap holds their current 256 colours on entry, the new ones on
 *     return.
 * On return *count is the number of entries written and every index written
 * is below it. Returns 1 on success; 0 when the arguments are unusable or
 * memory is short, with *count set to 0. */
KLOAD_EXPORT int colorQuantize(const unsigned char *rgb, int rgbStride, unsigned char *idx, int idxStride,
                               int width, int height, unsigned char *cmap, int *count);

/* The same for 4-byte RGBA pixels. With flags given, pixels of alpha 0 get an
 * entry of their own (black, flag 1; entry 0 with exact colours, the last
 * entry otherwise) that no opaque pixel gets, and it is counted in *count
 * (then 2 to 256). Without flags alpha is ignored. */
KLOAD_EXPORT int colorQuantizeRGBA(const unsigned char *rgba, int rgbaStride, unsigned char *idx, int idxStride,
                                   int width, int height, unsigned char *cmap, int *count,
                                   unsigned char *flags);

/* Writes for every pixel the index of the nearest of the first n entries of
 * cmap (squared RGB distance, the lower index on ties), after adding noise
 * from -noise to +noise (noise 0 to 100) to each channel. Returns 1 when
 * done, 0 when a buffer is missing, n is below 1 or memory is short (nothing
 * written then). */
KLOAD_EXPORT int trueColorRemapToCmap(const unsigned char *rgb, int rgbStride, unsigned char *idx, int idxStride,
                                      int width, int height, const unsigned char *cmap, int n, int noise);

/* The same for RGBA; with flags marking an entry, pixels of alpha 0 get the
 * first marked entry and flagged entries are never chosen for others. */
KLOAD_EXPORT int RGBARemapToCmap(const unsigned char *rgba, int rgbaStride, unsigned char *idx, int idxStride,
                                 int width, int height, const unsigned char *cmap, int n,
                                 const unsigned char *flags, int noise);

/* Floyd-Steinberg dithering to the first n entries of cmap while scaling the
 * source to dstWidth x dstHeight by nearest-neighbour sampling. strength is
 * 0 (no diffusion) to 16 (full), noise 0 to 100 is added to the diffused
 * error. Return 1 when done, 0 when nothing was written (empty target,
 * missing buffer, n below 1, memory short). */
KLOAD_EXPORT int colorQuantizeDitherFS(const unsigned char *src, int srcStride, unsigned char *idx, int idxStride,
                                       int srcWidth, int srcHeight, int dstWidth, int dstHeight,
                                       const unsigned char *cmap, int n, int strength, int noise);

KLOAD_EXPORT int RGBAcolorQuantizeDitherFS(const unsigned char *src, int srcStride, unsigned char *idx,
                                           int idxStride, int srcWidth, int srcHeight, int dstWidth,
                                           int dstHeight, const unsigned char *cmap, int n,
                                           const unsigned char *flags, int strength, int noise);

/* Common form of the two above; pixelSize is 3 or 4 (flags only used for 4). */
KLOAD_EXPORT int colorQuantizeDitherFS_Internal(const unsigned char *src, int pixelSize, int srcStride,
                                                unsigned char *idx, int idxStride, int srcWidth, int srcHeight,
                                                int dstWidth, int dstHeight, const unsigned char *cmap, int n,
                                                const unsigned char *flags, int strength, int noise);

/* RGB dithering to 16-bit indices: cmap holds n (1 to 65535) triplets,
 * idxStride counts 16-bit units. */
KLOAD_EXPORT int colorQuantizeDitherFS16(const unsigned char *src, int srcStride, unsigned short *idx,
                                         int idxStride, int srcWidth, int srcHeight, int dstWidth, int dstHeight,
                                         const unsigned char *cmap, int n, int strength, int noise);

#ifdef __cplusplus
}
#endif

#endif
