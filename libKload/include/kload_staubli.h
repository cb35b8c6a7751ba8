/* libKload: Staubli jacquard head tables, for programs that build the same
 * hook-to-column order as the loaders. */
#ifndef KLOAD_STAUBLI_H
#define KLOAD_STAUBLI_H

#include <stdint.h>

#include "kload_export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Fills table[0 .. size-1] with the module table: entry j is the column
 * within the module that file hook j drives. 1344 and 1536 select their own
 * layout; every other size is 3072 (the table needs 3072 entries then). */
KLOAD_EXPORT void makeStaubliMapping(uint32_t *table, int moduleSize);

/* Expands the module table in table[0 .. size-1] over moduleCount modules
 * (interleaved group by group, or one after another when sequential), and
 * with invert turns it into column -> file bit. The table needs room for
 * size x moduleCount entries. Returns 0, or -1 (table untouched) when out
 * of memory, the counts are out of range, or, with invert, an entry of the
 * module table is not a column of the module (size or more). */
KLOAD_EXPORT int invertStaubliMapping(uint32_t *table, int moduleSize, int moduleCount, int invert, int sequential);

/* The calling thread's module for designs several modules fit: 0 chooses
 * from the rows, 1 or less 1344, 2 1536, 3 or more 3072. */
KLOAD_EXPORT void setDefaultMappingJC4(int choice);

#ifdef __cplusplus
}
#endif

#endif
