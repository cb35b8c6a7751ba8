/* Head-order rows of the Staubli loaders turned into design rows. */
#ifndef KLOAD_STAUBLI_CONVERT_H
#define KLOAD_STAUBLI_CONVERT_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The column -> file bit table of a design: moduleCount modules of
 * moduleSize, with at least `columns` entries; malloc'd, *length set. */
uint32_t *kl_staubli_table(int moduleSize, int moduleCount, int sequential, size_t *length);

/* How the columns of a design take their file bits, worked out once for a
 * band or a file and then applied to every row. */
typedef struct KlStaubliPlan KlStaubliPlan;

/* The plan for `columns` design columns from rows of rowBytes bytes, where
 * column x takes file bit table[x] (file bit x with no table). Columns past
 * the table and bits past the row stay clear. NULL when out of memory. */
KlStaubliPlan *kl_staubli_plan_make(const uint32_t *table, size_t tableLength, size_t columns, int rowBytes);
void kl_staubli_plan_free(KlStaubliPlan *plan);
/* Converts count rows of data (validBytes of it were read) into bilevel
 * rows of stride bytes, as kl_staubli_convert does; every byte of the count
 * rows is written. 0, or 2. */
int kl_staubli_plan_convert(const KlStaubliPlan *plan, unsigned char *rows, int count, int stride,
                            const unsigned char *data, int64_t validBytes);

/* Gives length bytes of the rows from offset (0 at the first row's first
 * byte) into buffer; 1 when every byte came, else 0. Called from several
 * threads at once, for parts that do not overlap. */
typedef int (*KlStaubliRead)(void *context, unsigned char *buffer, size_t length, int64_t offset);

/* Converts count whole rows that read gives, as kl_staubli_plan_convert
 * does once they are all read: tall bands are shared with threads, each
 * reading and converting its own rows a small piece at a time. 0 when every
 * row came; -1 when some read fell short, the rows then being anything (the
 * caller reads them its own way); 2 when out of memory. */
int kl_staubli_plan_read_convert(const KlStaubliPlan *plan, unsigned char *rows, int count, int stride,
                                 KlStaubliRead read, void *context);

/* How a plan converts: 0 a word at a time, 1 with 16-byte vectors, 2 two
 * rows at once in 32-byte vectors. A plan starts with the widest its rows
 * and the machine allow; asking for more than that gives the widest. For
 * checking one way against another; returns the way now in use. */
int kl_staubli_plan_use_vectors(KlStaubliPlan *plan, int use);
int kl_staubli_plan_uses_vectors(const KlStaubliPlan *plan);

/* Bilevel rows from head-order file rows: pixel x set when file bit
 * table[x] of its row is 0. Bits at or past validBytes (from the start of
 * the data) or past the row, columns past the table and the bytes past the
 * width come out clear. 0, or 2 when out of memory. */
int kl_staubli_convert(unsigned char *rows, int count, int stride, int width, const unsigned char *data,
                       int64_t validBytes, int rowBytes, const uint32_t *table, size_t tableLength);

#ifdef __cplusplus
}
#endif

#endif
