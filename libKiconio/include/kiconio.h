/* libKiconio: folder browsing, icon cache and path and image helpers. */
#ifndef KICONIO_H
#define KICONIO_H

#include <stddef.h>

#include "kiconio_browse.h"
#include "kiconio_export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* MD5 digest of the first length bytes as 32 lower-case hex digits, in a
 * per-thread buffer that the next call on the thread overwrites. */
KICONIO_EXPORT const char *md5string(const char *text, size_t length);

/* String order with runs of digits compared by value. */
KICONIO_EXPORT int strcmpbynum(const char *a, const char *b);

/* In-place mirrors of image rows; type 0 bilevel (least significant bit
 * leftmost), 1 one byte, 2 RGB, 7 RGBA per pixel. Rows are bytesPerLine
 * apart; a bytesPerLine below 1, or (reverseImageX) below a row of the
 * type, leaves the rows as they are. */
KICONIO_EXPORT void reverseImageX(unsigned char *pixels, int type, int width, int height, int bytesPerLine);
KICONIO_EXPORT void reverseImageY(unsigned char *pixels, int height, int bytesPerLine);

/* Readable sub-folders and regular files of a folder, dot names left out;
 * answers 0. */
KICONIO_EXPORT int countDirFiles(const char *folder, int *subFolders, int *files);

/* 1 when the folder holds no ".nomedia" file, 0 when it does. */
KICONIO_EXPORT int mediaDir(const char *folder);

/* Removes the writable regular files of a folder; answers 0. */
KICONIO_EXPORT int deleteAllFilesInDir(const char *folder);

KICONIO_EXPORT int stringHasAsteriskOrQuestionMark(const char *text);

/* Fills the table with total elements of size bytes repeating its first n. */
KICONIO_EXPORT void extendTableAvoidModulo(void *table, int n, int total, int size);

/* Cache name of a 32-digit digest: digits 1-2, '/', digit 4 twice, 5 to 32.
 * Writes 34 bytes into out (NUL included) and returns out. */
KICONIO_EXPORT char *insertHexDir(const char *digest, char *out);

#ifdef __cplusplus
}
#endif

#endif
