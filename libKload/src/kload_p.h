/* Helpers the loaders of libKload share; not part of the public interface. */
#ifndef KLOAD_P_H
#define KLOAD_P_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "kload_protocol.h"
#include "kload_settings.h"
#include "kload_loaders.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Files of this size or more are refused by every loader. */
#define KL_MAX_FILE_SIZE ((int64_t)0x7FFFFFFF)

/* Most loaders accept widths and heights from 1 to this. */
#define KL_MAX_DIMENSION KLOAD_SIDE_LIMIT

/* Time limit for external programs, in milliseconds. */
#define KL_TOOL_TIMEOUT_MS 120000

/* Largest file an external program may write (unpackers included). */
#define KL_TOOL_OUTPUT_LIMIT (2LL << 30)

/* ---- file helpers --------------------------------------------------------- */

/* Size of a regular file in *size. Returns 0, or -1 when it cannot be
 * examined or is not a regular file. */
int kl_file_size(const char *path, int64_t *size);

/* Bytes left between the current position and the end of an open file,
 * or -1 when unknown. */
int64_t kl_bytes_left(FILE *f);

/* Reads count stored rows of fileRow bytes each into rows at stride
 * spacing; a stride shorter than a stored row gets its first stride bytes,
 * the rest of the row is passed over. 1 when every row was read, else 0
 * (the rows before the short one are filled). */
int kl_read_stored_rows(FILE *f, unsigned char *rows, int count, int stride, int64_t fileRow);

/* Closes *file when it is open, leaves it NULL and returns status: the end
 * of a failing step that holds one file, `return kl_close_file(&f, status)`. */
int kl_close_file(FILE **file, int status);

/* A file of stored rows that was cut short keeps the rows it has as long as
 * it holds at least this share (one in so many) of the bytes its header
 * claims; a file holding less is a header that claims what it never held. */
#define KL_CUT_SHORT_SHARE 16

/* Pictures of at most this many bytes (64 MiB) cost too little to refuse a
 * file for: a short file may well describe one, such as a draft of a few
 * lines on many threads. */
#define KL_CLAIM_ALWAYS_FITS ((int64_t)1 << 26)

/* Whether dataBytes bytes of a file can hold claimedBytes bytes of picture
 * when one byte of the file gives at most expansion bytes of it (for stored
 * rows, KL_CUT_SHORT_SHARE). Checked before anything is allocated for the
 * claim; a negative or unknown size holds nothing. */
static inline int kl_claim_fits(int64_t dataBytes, int64_t claimedBytes, int64_t expansion)
{
    if (claimedBytes <= KL_CLAIM_ALWAYS_FITS)
        return 1;
    if (dataBytes <= 0 || expansion < 1)
        return 0;
    return (claimedBytes - 1) / expansion < dataBytes;
}

/* Reads a whole file of at most maxBytes into a malloc'd buffer (one extra
 * zero byte behind the data). Returns the buffer and its length in *length,
 * or NULL (cannot open, too large, short read, out of memory). */
unsigned char *kl_read_file(const char *path, int64_t maxBytes, size_t *length);

/* Existing file in the folder of path whose name equals name ignoring ASCII
 * case; malloc'd path, or NULL. name NULL means the base name of path. */
char *kl_find_nocase(const char *path, const char *name);

/* Suffix test of the loaders: the fourth character from the end is '.' and
 * the last three, lowered with tolowerAZ, equal ext3 (given lower case). */
int kl_has_suffix3(const char *path, const char *ext3);

/* Case-insensitive (ASCII) test that path ends in suffix. */
int kl_ends_with_nocase(const char *path, const char *suffix);

/* A malloc'd copy of s (NULL for NULL or out of memory). */
char *kl_strdup(const char *s);

/* malloc'd printf result, or NULL. */
char *kl_strprintf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

/* ---- text lines ------------------------------------------------------------ */

/* Reads a line as fgetsDosMac does, except that a line longer than the
 * buffer is read to its end: its first size - 1 characters are kept and the
 * rest is passed over, so the next call starts on the next line. */
char *kl_fgets_whole_line(char *buffer, int size, FILE *file);

/* ---- descriptions --------------------------------------------------------- */

/* Writes a description of at most KLOAD_DESCRIPTION_MAX characters; an
 * empty result becomes " ". */
void kl_set_description(char *description, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

/* ---- external programs and working folders ------------------------------ */

/* A fresh private working folder (mode 0700) inside the thread's temporary
 * folder setting, or inside the private temporary folder when none is set.
 * malloc'd, with a trailing '/'; NULL on failure. Remove it with
 * kp_remove_tree and free the name. */
char *kl_make_work_dir(const char *prefix);

/* Runs the command of a setting (split into words, no shell) with the
 * extra arguments appended (args ends with NULL), standard output to
 * outputFile (NULL: inherited), in workDir (NULL: current folder), with a
 * time limit and an output limit. workDir is also the program's TMPDIR, so
 * that the scratch files it makes (and may leave) go with that folder.
 * Returns the program's exit status (0 to 255) when it ran and ended by
 * itself, or KL_RUN_FAILED when it could not start, timed out or was killed
 * (by the output limit, say). */
#define KL_RUN_FAILED (-1)
int kl_run_command(const char *command, const char *const args[], const char *workDir, const char *outputFile);

/* ---- byte readers --------------------------------------------------------- */

static inline uint32_t kl_get16le(const unsigned char *p) { return (uint32_t)p[0] | ((uint32_t)p[1] << 8); }
static inline uint32_t kl_get16be(const unsigned char *p) { return ((uint32_t)p[0] << 8) | (uint32_t)p[1]; }
static inline uint32_t kl_get32le(const unsigned char *p)
{
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}
static inline uint32_t kl_get32be(const unsigned char *p)
{
    return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | (uint32_t)p[3];
}

#ifdef __cplusplus
}
#endif

#endif
