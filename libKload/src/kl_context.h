/* The per-thread context of libKload: every loader's state between its
 * calls, the thread's settings and the limits a loader checks a file's
 * sizes against before it allocates. It is made on a thread's first use
 * and freed, with every loader's state, when the thread exits. */
#ifndef KL_CONTEXT_H
#define KL_CONTEXT_H

#include <stddef.h>
#include <stdint.h>

#include "kload_limits.h"
#include "kload_protocol.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One slot per loader file (or shared walk) that keeps state from its
 * try-load to its band reads and its end. */
typedef enum KlSlot {
    KL_SLOT_APF,
    KL_SLOT_BMP,
    KL_SLOT_BONAS,
    KL_SLOT_CARDS,
    KL_SLOT_CPMLD_ELTEX,
    KL_SLOT_DOBBY_WALK,
    KL_SLOT_DORNIER,
    KL_SLOT_EAT_COLORADO,
    KL_SLOT_EXIF,
    KL_SLOT_FABRIC,
    KL_SLOT_FABRIC_THREADS,
    KL_SLOT_GIF,
    KL_SLOT_JPEG,
    KL_SLOT_NEDGRAPHICS,
    KL_SLOT_NESTED,
    KL_SLOT_NISSAN,
    KL_SLOT_PALETTE,
    KL_SLOT_PBM,
    KL_SLOT_PCX,
    KL_SLOT_PICANOL,
    KL_SLOT_PIGNONE,
    KL_SLOT_PNG,
    KL_SLOT_QTE,
    KL_SLOT_RAWDOBBY,
    KL_SLOT_SMIT,
    KL_SLOT_SOPHIS_GROSSE,
    KL_SLOT_STAUBLI, /* the Staubli family's shared state */
    KL_SLOT_STAUBLI_JC,
    KL_SLOT_STAUBLI_JC4,
    KL_SLOT_STAUBLI_MAP,
    KL_SLOT_TAKEMURA,
    KL_SLOT_TIFF,
    KL_SLOT_TIS,
    KL_SLOT_UPT,
    KL_SLOT_UWF,
    KL_SLOT_WEAVE,
    KL_SLOT_WEBP,
    KL_SLOT_WIF,
    KL_SLOT_DETECT,      /* the header cache of detection */
    KL_SLOT_FRAME,       /* the band rules' record of every loader */
    KL_SLOT_TEXT,        /* the text helpers' buffers */
    KL_SLOT_COUNT
} KlSlot;

/* The calling thread's state of a slot: size bytes, zero-filled when first
 * asked for on this thread. release (may be NULL) frees what the state
 * points to (files, buffers) but not the state itself; it runs when the
 * state is dropped and at thread exit. Every call for one slot passes the
 * same size and release. NULL when out of memory. */
void *kl_state(KlSlot slot, size_t size, void (*release)(void *state));

/* Defines `static Type *getter(void)`: the calling thread's state of slot,
 * NULL when out of memory. */
#define KL_STATE_GETTER(Type, getter, slot, release) \
    static Type *getter(void) { return kl_state(slot, sizeof(Type), release); }

/* Releases and frees the calling thread's state of a slot now; the next
 * kl_state gives a zero-filled one again. */
void kl_state_drop(KlSlot slot);

/* The failure path of a loader whose state is its slot's alone: runs the
 * release of the calling thread's state of slot, which closes its files and
 * frees its buffers but keeps the state and the settings it holds, and
 * returns status. */
int kl_fail(KlSlot slot, int status);

/* The thread's settings (the llibSet* functions). */
typedef enum KlSetting {
    KL_SETTING_TMP_DIR,
    KL_SETTING_GZIP,
    KL_SETTING_UNZIP,
    KL_SETTING_EXPAND,
    KL_SETTING_VECTOR_PREVIEW,
    KL_SETTING_COUNT
} KlSetting;

/* The calling thread's setting, NULL when unset. Asking makes no context. */
const char *kl_setting(KlSetting which);

/* Sets (a copy of text) or clears (NULL) the calling thread's setting; out
 * of memory leaves it as it was. */
void kl_set_setting(KlSetting which, const char *text);

/* The loader the calling thread registered last, and whether the thread's
 * one-time set-up of the loader tables has run. */
typedef struct KlRegistered {
    TryLoadFunc tryLoad;
    LoadBandFunc loadBand;
    EndLoadFunc endLoad;
    unsigned char tablesReady;
} KlRegistered;

/* The calling thread's record of the registered loader; NULL when out of
 * memory. */
KlRegistered *kl_registered(void);

/* The calling thread's limits (never NULL; the defaults until set). */
const KlLimits *kl_limits(void);

/* Whether a picture of width × height whose buffer takes bytes (pass 0
 * when only the sides are known) is within the calling thread's limits.
 * A loader checks this before it allocates for a file's claim and refuses
 * a file beyond it with KLOAD_NO_MEMORY. Negative values never fit. */
int kl_within_limits(int64_t width, int64_t height, int64_t bytes);

/* kl_within_limits for a picture of a KLOAD_TYPE_*, its buffer counted as
 * the caller's rows of that type. */
static inline int kl_picture_within_limits(int type, int64_t width, int64_t height)
{
    if (width < 0 || height < 0 || width > INT32_MAX || height > INT32_MAX)
        return 0;
    int64_t row = type == KLOAD_TYPE_BILEVEL ? (width + 7) / 8
                  : type == KLOAD_TYPE_CMAP  ? width
                  : type == KLOAD_TYPE_RGB   ? 3 * width
                                             : 4 * width;
    return kl_within_limits(width, height, row * height);
}

#ifdef __cplusplus
}
#endif

#endif
