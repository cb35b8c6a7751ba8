/* The per-thread context: made on a thread's first use, freed with every
 * loader's state when the thread exits. */
#include <pthread.h>
#include <stdlib.h>

#include "kl_context.h"
#include "kload_p.h"

/* Keeps one heap block per thread with the loaders' states, settings, limits and registered
   loader, reached through a thread-local pointer and therefore used without locks. The block is
   made by the first call that needs to store or hand out something; reading a setting, dropping a
   state or failing a loader only looks at a block that already exists. A pthread key serves solely
   to run freeContext at thread exit. Pointers handed out lead into the calling thread's block or
   to what it owns, so they must not outlive that thread. */
typedef struct KlStateSlot {
    void *state;
    void (*release)(void *state);
} KlStateSlot;

typedef struct KlContext {
    KlStateSlot slots[KL_SLOT_COUNT];
    KlLimits limits;
    char *settings[KL_SETTING_COUNT];
    KlRegistered registered;
} KlContext;

/* The thread's context, so that each use costs no key lookup; the key only
 * frees it at thread exit. */
static _Thread_local KlContext *current;
static pthread_key_t contextKey;
static pthread_once_t contextKeyOnce = PTHREAD_ONCE_INIT;
/* Written once under pthread_once and only read after that; if the key could not be made, it is
   not tried again. */
static int contextKeyOk;

/* The release runs before the free because it needs the state to find what it owns. Clearing both
   fields lets the next kl_state start afresh. */
static void dropSlot(KlStateSlot *s)
{
    if (!s->state)
        return;
    if (s->release)
        s->release(s->state);
    free(s->state);
    s->state = NULL;
    s->release = NULL;
}

static void freeContext(void *p)
{
    KlContext *c = p;
    /* A release may ask for another slot's state: keep the context
     * reachable until every slot is dropped. */
    current = c;
    for (int i = KL_SLOT_COUNT - 1; i >= 0; i--)
        dropSlot(&c->slots[i]);
    /* Settings go after the slots, so a release can still read them. */
    for (int i = 0; i < KL_SETTING_COUNT; i++)
        free(c->settings[i]);
    /* Cleared so that a later call in this exiting thread makes a new context instead of using
       freed memory. */
    current = NULL;
    free(c);
}

static void makeContextKey(void)
{
    contextKeyOk = pthread_key_create(&contextKey, freeContext) == 0;
}

void llibDefaultLimits(KlLimits *limits)
{
    if (!limits)
        return;
    limits->maxWidth = KL_MAX_DIMENSION;
    limits->maxHeight = KL_MAX_DIMENSION;
    limits->maxPixels = INT64_MAX;
    limits->maxAllocBytes = INT64_MAX;
}

/* NULL when out of memory or when the thread cannot be given one. */
static KlContext *context(void)
{
    if (current)
        return current;
    pthread_once(&contextKeyOnce, makeContextKey);
    if (!contextKeyOk)
        return NULL;
    KlContext *c = calloc(1, sizeof *c);
    if (!c)
        return NULL;
    /* The zeroes from calloc would refuse any picture with a side above 0. */
    llibDefaultLimits(&c->limits);
    /* The key is set before the context is published in current; otherwise a failure here would
       leave a block in use that thread exit never frees. */
    if (pthread_setspecific(contextKey, c) != 0) {
        free(c);
        return NULL;
    }
    current = c;
    return c;
}

void *kl_state(KlSlot slot, size_t size, void (*release)(void *state))
{
    if ((unsigned)slot >= KL_SLOT_COUNT || size == 0)
        return NULL;
    KlContext *c = context();
    if (!c)
        return NULL;
    KlStateSlot *s = &c->slots[slot];
    /* Size and release count only when the state is made; later calls get the same block back. */
    if (!s->state) {
        s->state = calloc(1, size);
        if (!s->state)
            return NULL;
        s->release = release;
    }
    return s->state;
}

void kl_state_drop(KlSlot slot)
{
    if ((unsigned)slot < KL_SLOT_COUNT && current)
        dropSlot(&current->slots[slot]);
}

/* The state survives, so its release may run again on the next failure or drop. A release must
   therefore clear what it has freed. */
int kl_fail(KlSlot slot, int status)
{
    if ((unsigned)slot < KL_SLOT_COUNT && current) {
        KlStateSlot *s = &current->slots[slot];
        if (s->state && s->release)
            s->release(s->state);
    }
    return status;
}

const char *kl_setting(KlSetting which)
{
    if ((unsigned)which >= KL_SETTING_COUNT || !current)
        return NULL;
    return current->settings[which];
}

void kl_set_setting(KlSetting which, const char *text)
{
    if ((unsigned)which >= KL_SETTING_COUNT)
        return;
    /* Clearing a setting needs no context, so none is made for it. */
    KlContext *c = text ? context() : current;
    if (!c)
        return;
    char *copy = NULL;
    if (text) {
        /* Copying before the old text is freed keeps the setting when memory runs out, and lets
           text be the current setting itself. */
        copy = kl_strdup(text);
        if (!copy)
            return;
    }
    free(c->settings[which]);
    c->settings[which] = copy;
}

KlRegistered *kl_registered(void)
{
    KlContext *c = context();
    return c ? &c->registered : NULL;
}

/* What a thread without a context (out of memory) is held to: the
 * defaults, which never change. */
static const KlLimits fallbackLimits = {KL_MAX_DIMENSION, KL_MAX_DIMENSION, INT64_MAX, INT64_MAX};

const KlLimits *kl_limits(void)
{
    KlContext *c = context();
    return c ? &c->limits : &fallbackLimits;
}

void llibGetLimits(KlLimits *limits)
{
    if (limits)
        *limits = *kl_limits();
}

/* Zero does not mean unlimited: it becomes 1, as do negative values. */
static int64_t atLeastOne(int64_t v) { return v < 1 ? 1 : v; }

void llibSetLimits(const KlLimits *limits)
{
    KlContext *c = context();
    if (!c)
        return;
    if (!limits) {
        llibDefaultLimits(&c->limits);
        return;
    }
    c->limits.maxWidth = atLeastOne(limits->maxWidth);
    c->limits.maxHeight = atLeastOne(limits->maxHeight);
    c->limits.maxPixels = atLeastOne(limits->maxPixels);
    c->limits.maxAllocBytes = atLeastOne(limits->maxAllocBytes);
}

int kl_within_limits(int64_t width, int64_t height, int64_t bytes)
{
    if (width < 0 || height < 0 || bytes < 0)
        return 0;
    const KlLimits *l = kl_limits();
    if (width > l->maxWidth || height > l->maxHeight)
        return 0;
    /* Dividing avoids overflow in width * height. With maxPixels 100 and height 30 the quotient is
       3, so width 3 passes and width 4 is refused. */
    if (height != 0 && width > l->maxPixels / height)
        return 0;
    return bytes <= l->maxAllocBytes;
}
