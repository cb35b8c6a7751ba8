/* Selvik fabric projects: the parsed record, the thread sequences and the
 * rows of the cloth, shared by the reader and the painter. */
#ifndef FABRIC_P_H
#define FABRIC_P_H

#include "weave_p.h"

#define FABRIC_YARNS 50       /* warp A to Y, then weft a to y */
#define FABRIC_LETTERS 25
#define FABRIC_WEFT_OFFSET 25
#define FABRIC_WARP_Y_WEFT 49 /* a pick of this weft yarn shows the warp */
#define FABRIC_MAX_THREADS 262140
#define FABRIC_MAX_NESTING 100

typedef struct {
    char *code; /* at most 10 characters */
    char *name; /* at most 50 characters */
    int16_t L, a, b; /* times 100; all 0: no Lab colour */
    unsigned char red, green, blue;
    unsigned char red2, green2, blue2;
} YarnColor;

typedef struct {
    char *code, *name, *colourCode, *colourName;
    unsigned char countUnit; /* 0 to 11 */
    unsigned char model;
    unsigned char colours; /* at least 1 */
    unsigned char quantities[6];
    unsigned char length; /* at least 1 */
    float count;     /* at least 0.001 */
    float dimFactor; /* at least 1 */
} YarnDef;

typedef struct {
    char *warpText, *weftText;
    signed char warpMirror, weftMirror; /* -1, or 0 to 2 */
    int warpThreads;
    float warpDensity, weftDensity; /* threads per centimetre */
    YarnColor colours[FABRIC_YARNS];
    YarnDef yarns[FABRIC_YARNS];
} FabricTech;

typedef struct {
    int32_t *counts;
    unsigned char *letters; /* 0 to 24 */
    uint32_t groups;
    uint32_t threads; /* 0: no sequence */
    unsigned char *colours; /* one colour index a thread */
    int32_t usage[FABRIC_LETTERS];
    unsigned char distinct;
    signed char mirror;
} ThreadSequence;

/* Room the parser fills: FABRIC_MAX_THREADS letters and counts. */
typedef struct {
    unsigned char *letters;
    int32_t *counts;
    uint32_t groups;
} SequenceBuffer;

/* The thread's record of the last fabric read. */
FabricTech *kl_fabric_tech(void);

/* The thread's sequences, warp then weft. */
ThreadSequence *kl_fabric_sequences(void);
void kl_fabric_free_sequence(ThreadSequence *s);

/* Parses text into buf (groups appended), at most limit threads. Returns the
 * threads parsed, or -1 for an invalid text. */
int64_t parseThreadSequence(const char *text, int64_t limit, SequenceBuffer *buf);
int bracketsBalanced(const char *text);
void blankSecondLetters(char *text);
/* Builds sequence s from the groups of buf; offset 0 warp, 25 weft. Returns
 * the thread count (0 when out of memory). */
uint32_t expandThreadSequence(ThreadSequence *s, const SequenceBuffer *buf, int offset);
/* Both sequences from the record's texts: 1 when each has threads. The weft
 * text has its second letters blanked. */
int buildThreadSequences(FabricTech *tech, SequenceBuffer *buf);

int64_t leastCommonMultiple(int64_t a, int64_t b);
int repeatSize(int threads, int weaveSize);
void fillRepeat(void *buffer, int64_t unit, int64_t total, int64_t elementSize);

/* The picture readRowsFabric paints. */
typedef struct {
    unsigned char weaveOnly;
    unsigned char kind, bottomUp;
    int weaveWidth, weaveHeight;
    const int *threading;
    const unsigned char *bits;
    int width, height;
    int nextRow;
} FabricPicture;

FabricPicture *kl_fabric_picture(void);
int readRowsFabric(unsigned char *rows, int count, int stride);

#endif
