/* The frame every loader is written in. A loader gives its own try-load
 * (the header fields), its row code and its release; KL_LOADER writes the
 * protocol's tryLoad<X>, loadBand<X> and endLoad<X> around them and the
 * export registerLoad<X>. The frame keeps, per thread and per loader, what
 * the band rules of kload_protocol.h need, and enforces them before a
 * loader's row code runs, so that row code is only ever asked for rows the
 * picture still has (0 to the rows left, and never once none is left), into
 * a non-null buffer, at a stride that holds a row of the type the try-load
 * reported. */
#ifndef KLOAD_FRAME_P_H
#define KLOAD_FRAME_P_H

#include <stdio.h>
#include <stdlib.h>

#include "kl_context.h"
#include "kl_header.h"
#include "kl_loader_index.h"
#include "kload_p.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The frame's three steps; KL_LOADER calls them. kl_frame_try runs own and,
 * when it succeeds in a mode other than KLOAD_MODE_HEADER, readies the
 * loader's bands for the picture it reported. kl_frame_band applies the
 * band rules and hands the rows left to rows. kl_frame_end stops the bands
 * and runs release (NULL: nothing to release). */
int kl_frame_try(KlLoader loader, TryLoadFunc own, const char *path, unsigned char *type, int *width, int *height,
                 int *xres, int *yres, int *mulX, int *mulY, unsigned char *cmap, char *description,
                 unsigned char *bottomUp, unsigned char *firstPart, int mode);
int kl_frame_band(KlLoader loader, LoadBandFunc rows, unsigned char *buffer, int count, int stride);
int kl_frame_end(KlLoader loader, EndLoadFunc release);
/* kl_frame_end whose release is the release of the state of slot (kl_fail). */
int kl_frame_end_slot(KlLoader loader, int slot);

/* The state of a loader that keeps an open file in the member file of
 * Type: defines release, which closes it, and getter, the calling thread's
 * state of slot (NULL out of memory). */
#define KL_FILE_STATE(Type, getter, slot, release)                                                                  \
    static void release(void *state) { kl_close_file(&((Type *)state)->file, 0); }                                 \
    KL_STATE_GETTER(Type, getter, slot, release)

/* KL_FILE_STATE of a state that also keeps a malloc'd buffer in the member
 * buffer, freed by release as well. */
#define KL_FILE_BUFFER_STATE(Type, getter, slot, release, buffer)                                                   \
    static void release(void *state)                                                                               \
    {                                                                                                              \
        Type *s = state;                                                                                           \
        kl_close_file(&s->file, 0);                                                                                \
        free(s->buffer);                                                                                           \
        s->buffer = NULL;                                                                                          \
    }                                                                                                              \
    KL_STATE_GETTER(Type, getter, slot, release)

/* The opening of a try-load, the same in every family: path must be
 * longer than suffix and end in it, ASCII case ignored (suffix NULL: any
 * name), else KLOAD_NOT_FORMAT; file, the place in the loader's state that
 * keeps the file (or a variable of the caller's), must be there (NULL: no
 * state) else KLOAD_NO_MEMORY; the state of slot is released of an earlier
 * load (KL_SLOT_COUNT: nothing to release) and *file, when still open,
 * closed (a local file starts NULL); path is opened into *file, else
 * KLOAD_CANNOT_OPEN; its first headBytes bytes are read into head (0: none),
 * and a file holding fewer gives shortStatus, with *file closed and NULL.
 * On KLOAD_OK *file is open behind the header and *size (size not NULL)
 * holds the file's size, -1 when unknown. */
int kl_try_open(const char *path, const char *suffix, FILE **file, KlSlot slot, void *head, size_t headBytes,
                int shortStatus, int64_t *size);

/* kl_try_open of a file wanted for its first headBytes bytes alone, with
 * nothing to release: the file is closed again before it returns. */
int kl_try_peek(const char *path, const char *suffix, void *head, size_t headBytes, int shortStatus);

/* Opens path for reading, or else the file beside it whose name equals its
 * name in any ASCII case; NULL when neither opens. */
FILE *kl_open_any_case(const char *path);

/* Loader X of the table (KL_LOADER_X) from its own try-load own (a
 * TryLoadFunc), its row code rows (a LoadBandFunc) and release. */
#define KL_LOADER(X, own, rows, release)                                                                            \
    static int tryLoad##X(const char *path, unsigned char *type, int *width, int *height, int *xres, int *yres,     \
                          int *mulX, int *mulY, unsigned char *cmap, char *description, unsigned char *bottomUp,   \
                          unsigned char *firstPart, int mode)                                                      \
    {                                                                                                              \
        return kl_frame_try(KL_LOADER_##X, own, path, type, width, height, xres, yres, mulX, mulY, cmap,            \
                            description, bottomUp, firstPart, mode);                                               \
    }                                                                                                              \
    static int loadBand##X(unsigned char *buffer, int count, int stride)                                           \
    {                                                                                                              \
        return kl_frame_band(KL_LOADER_##X, rows, buffer, count, stride);                                          \
    }                                                                                                              \
    static int endLoad##X(void) { return kl_frame_end(KL_LOADER_##X, release); }                                   \
    int registerLoad##X(void) { return registerLoader(tryLoad##X, loadBand##X, endLoad##X); }

/* KL_LOADER whose end runs the release of the loader's slot, for a loader
 * whose state is that slot's alone. */
#define KL_LOADER_SLOT(X, own, rows, slot)                                                                          \
    static int frameEnd##X(void) { return kl_frame_end_slot(KL_LOADER_##X, slot); }                                \
    KL_LOADER(X, own, rows, frameEnd##X)

#ifdef __cplusplus
}
#endif

#endif
