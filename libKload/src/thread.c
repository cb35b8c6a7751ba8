/* Release of per-thread memory when a thread exits. */
#include <pthread.h>
#include <stdlib.h>

#include "kload_p.h"

/* Keeps a list of clean-up handlers for each thread under one pthread key, created once per
   process. kl_at_thread_exit puts a handler at the head, and when the thread ends runExitHandlers
   calls them, newest first, and frees the entries. On -1 nothing was registered and arg stays with
   the caller. */
typedef struct ExitHandler {
    void (*fn)(void *);
    void *arg;
    struct ExitHandler *next;
} ExitHandler;

static pthread_key_t exitKey;
static pthread_once_t exitKeyOnce = PTHREAD_ONCE_INIT;
static int exitKeyOk;

static void runExitHandlers(void *head)
{
    ExitHandler *h = head;
    while (h) {
        /* Read before the entry is freed. */
        ExitHandler *next = h->next;
        h->fn(h->arg);
        free(h);
        h = next;
    }
}

static void makeExitKey(void)
{
    exitKeyOk = pthread_key_create(&exitKey, runExitHandlers) == 0;
}

int kl_at_thread_exit(void (*fn)(void *), void *arg)
{
    pthread_once(&exitKeyOnce, makeExitKey);
    if (!exitKeyOk || !fn)
        return -1;
    ExitHandler *h = malloc(sizeof *h);
    if (!h)
        return -1;
    h->fn = fn;
    h->arg = arg;
    h->next = pthread_getspecific(exitKey);
    if (pthread_setspecific(exitKey, h) != 0) {
        free(h);
        return -1;
    }
    return 0;
}
