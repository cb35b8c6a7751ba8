/* What the dobby-program loaders share: their standard outputs, the bit
 * order of pick rows and the walk of a program with nested repeats. */
#ifndef KLOAD_DOBBY_P_H
#define KLOAD_DOBBY_P_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "kl_header.h"

/* Picks of a program; a running pick index beyond this is bad data. */
#define DOBBY_MAX_PICKS 262140
/* Deepest nesting any loader allows. */
#define DOBBY_MAX_OPEN 9
/* Longest pick row a loader builds. */
#define DOBBY_MAX_ROW 16

/* Standard outputs of a successful first callback: bilevel, no resolution,
 * multipliers 1, first part, pick 1 at the bottom. */
void dobbyStandardOutputs(KlHeader *h, int w, int height);

/* Whether a picture of w × h bilevel pixels is within the calling
 * thread's limits (the rows the caller allocates for it included). */
int dobbyWithinLimits(int64_t w, int64_t h);

/* Pick rows hold shaft 1 in bit 0: reverses the bit order of every byte of
 * count rows so that shaft 1 becomes the first pixel. */
void dobbyReverseRows(unsigned char *rows, int count, int stride);

/* Reads count stored rows of rowBytes each from f, each giving its first
 * stride or rowBytes bytes, into rows the caller cleared: a row cut short
 * and the rows after it stay clear. Returns 0, 7 when a row is cut short,
 * or 2 out of memory. */
int dobbyReadStoredRows(FILE *f, size_t rowBytes, unsigned char *rows, int count, int stride);

/* Copies the next count rows of rowBytes from a table of total rows at
 * *next, each giving its first stride or rowBytes bytes, and advances *next. */
void dobbyCopyTableRows(const unsigned char *table, size_t rowBytes, int total, int *next, unsigned char *rows,
                        int count, int stride);

/* A table of picks made by a loader's first callback and handed out band
 * by band: count rows of rowBytes (rows may stay NULL while only the count
 * is known), next the first row not yet delivered. */
typedef struct {
    unsigned char *rows;
    int count;
    int next;
    size_t rowBytes;
} DobbyTable;

/* Frees the rows and clears the table. */
void dobbyTableFree(DobbyTable *t);
/* The failure path of a table's try-load: closes file, frees the table and
 * returns status. */
int dobbyTableFail(DobbyTable *t, FILE *file, int status);
/* The release of a slot whose state is a DobbyTable. */
void dobbyTableRelease(void *table);
/* The band callback over a table: the next count rows, the rest clear;
 * 7 without a table or rows. */
int dobbyTableBand(DobbyTable *t, unsigned char *rows, int count, int stride);

/* The walk: a current pick index r and a stack of open repeats. Counting
 * walks have no rows; writing walks write inside rows[0, rowLimit) only. */
typedef struct {
    int openLimit;
    int open;
    struct {
        uint32_t count;
        int64_t start;
    } stack[DOBBY_MAX_OPEN];
    int64_t r;
    unsigned char *rows;
    int64_t rowLimit;
    size_t stride;
} DobbyWalk;

void dobbyWalkBegin(DobbyWalk *w, int openLimit, unsigned char *rows, int64_t rowLimit, size_t stride);
/* Writes run copies of a row of length bytes at r and advances r by run.
 * Returns 0, or 6 when r passes the pick limit. */
int dobbyPick(DobbyWalk *w, const unsigned char *row, size_t length, int64_t run);
/* Returns 0, or 6 when openLimit repeats are open already. */
int dobbyRepeatStart(DobbyWalk *w, uint32_t count);
/* Repeats the innermost block count - 1 more times behind it (count 0
 * drops it). Returns 0, or 6 with none open or when r passes the limit. */
int dobbyRepeatEnd(DobbyWalk *w);

/* A program of fixed-size instructions, classified one by one. */
enum { DOBBY_PICK, DOBBY_REPEAT_START, DOBBY_REPEAT_END, DOBBY_STATE, DOBBY_OTHER };

typedef struct {
    int kind;
    uint32_t repeat;  /* repeat start: the count */
    int64_t run;      /* pick: rows it covers */
    size_t rowLength; /* pick: bytes of row */
    unsigned char row[DOBBY_MAX_ROW];
} DobbyStep;

/* Classifies one instruction; a state instruction updates the loader's
 * state here, a pick builds its row from the state. */
typedef void (*DobbyClassify)(const unsigned char *instruction, void *state, DobbyStep *step);

/* Walks count instructions of size bytes each. rows NULL counts only.
 * *picks receives the final pick index. Returns 0 or 6. */
int dobbyRunProgram(const unsigned char *program, size_t count, size_t size, DobbyClassify classify, void *state,
                    int openLimit, unsigned char *rows, int64_t rowLimit, size_t stride, int64_t *picks);

/* What a program loader keeps between its first callback and its last:
 * the program's instructions and the picks they make, the format it was
 * read as (the band callback of another format refuses it), the rows
 * delivered so far and, for a load in several bands, the whole walked
 * picture, and an open pick list read row by row. One record per thread in the context's
 * dobby-walk slot, shared by the loaders. */
typedef struct {
    unsigned char *program;
    size_t instructions;
    int height;
    const void *format;
    int delivered;
    unsigned char *picture; /* height rows of DOBBY_MAX_ROW bytes, shaft 1 first */
    FILE *file;
} DobbyProgram;

/* The calling thread's record; NULL out of memory. */
DobbyProgram *dobbyProgram(void);
/* Frees the program and clears its fields; the file stays open. Both
 * take NULL and do nothing then. */
void dobbyFreeProgram(DobbyProgram *p);
/* Closes the file. */
void dobbyCloseFile(DobbyProgram *p);

/* A program format of fixed-size instructions, read whole by its first
 * callback and walked again by its band callback. */
#define DOBBY_MAX_STATE 9
#define DOBBY_MAX_HEAD 8

typedef struct DobbyFormat {
    const char *suffix; /* three letters */
    int64_t minFile, maxFile;
    size_t instruction;
    int width;
    int openLimit;
    DobbyClassify classify; /* its state: DOBBY_MAX_STATE bytes, zero at the start */
    const char *description; /* printf format of the instruction count */
    /* Whether the first header bytes (as loadImgCheckHeader gives them) can
     * start this format. */
    int (*magic)(const unsigned char *bytes);
    /* Reads the head of f (at its start) into head, at most DOBBY_MAX_HEAD
     * bytes, and gives the bytes of program after it; 0 when the head or
     * the length does not fit a file of size bytes. */
    int (*readHead)(const struct DobbyFormat *fmt, FILE *f, int64_t size, unsigned char *head, size_t *headLength,
                    size_t *length);
    /* Whether a read program passes its head's check; NULL for none. */
    int (*check)(const unsigned char *head, size_t headLength, const unsigned char *program, size_t length);
} DobbyFormat;

/* The first callback of a program format: reads and walks the program
 * and fills the record. */
int dobbyTryLoadProgram(const DobbyFormat *fmt, const char *path, KlHeader *h);
/* The next count rows of the picture: the whole picture in one call is
 * walked straight into the caller's rows; smaller bands are copied from
 * one walk of the whole program into the record. */
int dobbyLoadBandProgram(const DobbyFormat *fmt, unsigned char *rows, int count, int stride);
/* Frees the program. */
int dobbyEndLoadProgram(void);

#endif
