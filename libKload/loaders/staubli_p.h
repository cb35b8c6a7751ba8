/* State shared by the Staubli loaders (JC4 family, JC3, JC5, ZC5). */
#ifndef KLOAD_STAUBLI_P_H
#define KLOAD_STAUBLI_P_H

#include <stdint.h>
#include <stdio.h>

#include "kl_header.h"
#include "kload_p.h"
#include "kload_staubli.h"
#include "staubli_convert.h"

typedef struct StaubliState {
    FILE *file;          /* current part */
    char *path;          /* name of the current part, malloc'd */
    size_t firstLength;  /* length of the first part's name (email sets) */
    long insertedAt;     /* email sets: position of the inserted part letter, or -1 */
    int hooks;
    int rowBytes;        /* bytes of one file row */
    int moduleSize, moduleCount;
    int64_t consumed;    /* JC4: row-data bytes read from the current part */
    int64_t partBytes;   /* JC4: row-data bytes of the current part */
    int64_t dataOffset;  /* where a part's rows start */
    int multiPart;       /* JC3, JC5 */
    int64_t rowsPerPart; /* JC3 */
    int64_t rowsLeft;    /* JC3: rows read from the part; JC5: rows left in it */
    int *sections;       /* JC5 hook count per section */
    int sectionCount, sectionCapacity;
    int hookTotal, paddedTotal;
    char *workDir;       /* ZC5: private folder of the unpacked file */
    char *tmpName;       /* ZC5: the unpacked file */
} StaubliState;

/* The calling thread's state of the Staubli loaders; NULL when out of
 * memory. */
StaubliState *kl_staubli_state(void);
/* Closes the open part and removes the unpacked ZC5 file and its folder. */
void kl_staubli_reset(StaubliState *s);
/* The failure path of the Staubli try-loads: kl_staubli_reset, then status. */
int kl_staubli_fail(StaubliState *s, int status);
/* The end callback of every Staubli loader. */
int kl_staubli_end(void);
/* The outputs of a design of w hooks and h picks, first pick at the bottom;
 * KLOAD_NO_MEMORY when the thread's limits do not take it. */
int kl_staubli_report(KlHeader *rec, int w, int h);
/* Replaces the current part name by a copy of path. 0, or -1. */
int kl_staubli_set_path(StaubliState *s, const char *path);
/* The start of a Staubli try-load: the thread's state in *s, reset, holding
 * a copy of path. KLOAD_OK, KLOAD_NO_MEMORY, or KLOAD_NOT_FORMAT for no path. */
int kl_staubli_begin(const char *path, StaubliState **s);
/* Opens the current part name exactly, else ignoring case (the name then
 * takes the found spelling). NULL when neither opens. */
FILE *kl_staubli_open_part(StaubliState *s);
/* Adds one to the two part digits at the end of the name (09 -> 10);
 * 0 when the number cannot go on. */
int kl_staubli_next_digits(StaubliState *s);

/* Module for rows of a design of hooks hooks (1344, 1536 or 3072). */
int chooseStaubliModule(const unsigned char *rows, int rowCount, int bytesPerRow, int hooks);
/* 1 when chooseStaubliModule looks at the rows for such a design. */
int staubliModuleNeedsRows(int hooks);

#endif
