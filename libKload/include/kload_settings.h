/* libKload: per-thread settings and shared file, text and data helpers. */
#ifndef KLOAD_SETTINGS_H
#define KLOAD_SETTINGS_H

#include <stdint.h>
#include <stdio.h>

#include "kload_export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Per-thread settings. A setter stores a private copy of the text (null
 * clears it); a getter returns the calling thread's copy, null when never
 * set on this thread. */
KLOAD_EXPORT void llibSetTmpDir(const char *dir);
KLOAD_EXPORT void llibSetGzipCommand(const char *command);
KLOAD_EXPORT void llibSetUnzipCommand(const char *command);
KLOAD_EXPORT void llibSetMsExpandCommand(const char *command);
KLOAD_EXPORT void llibSetVectorPreviewCommand(const char *command);
KLOAD_EXPORT const char *llibGetTmpDir(void);
KLOAD_EXPORT const char *llibGetGzipCommand(void);
KLOAD_EXPORT const char *llibGetUnzipCommand(void);
KLOAD_EXPORT const char *llibGetMsExpandCommand(void);
KLOAD_EXPORT const char *llibGetVectorPreviewCommand(void);

/* Text lines and words. */
/* One line ended by CR, LF or CR LF; null when no character was stored. */
KLOAD_EXPORT char *fgetsDosMac(char *buffer, int size, FILE *file);
/* The text behind the first '=', or the empty string at the end. */
KLOAD_EXPORT char *removeHead(char *text);
/* Drops the last character and a CR before it. */
KLOAD_EXPORT char *removeLast(char *text);
/* ASCII-only lower case; the result is an unsigned byte. */
KLOAD_EXPORT int tolowerAZ(int c);
KLOAD_EXPORT void stringToLower(char *text);
/* Text of a one-line XML element <tag>text</tag>; "" for <tag/> or <tag />;
 * null when absent. The line is cut in place. */
KLOAD_EXPORT char *parseOneLineTagXML(char *line, const char *tag);
KLOAD_EXPORT void setVerboseXML(int flag);

/* File names (separator '/'). */
/* Folder part of a path, in a per-thread buffer valid until the next call. */
KLOAD_EXPORT const char *dirName(const char *path);
/* Pointer behind the last separator, or the path itself. */
KLOAD_EXPORT const char *baseName(const char *path);
/* "%02d%s": separators to climb from `from`, then the rest of `to`, in a
 * per-thread buffer. Empty when either is null. */
KLOAD_EXPORT const char *getRelativePath(const char *from, const char *to);

/* Data blocks. */
/* Reads a zlib block whose byte count is the decimal at the start of
 * sizeText and inflates it into destination (capacity bytes at most).
 * Returns the length unpacked (1 when 0), or 0 on failure. */
KLOAD_EXPORT int readCompressedData(const char *sizeText, unsigned char *destination, int capacity, FILE *file);
/* Moves the file forward by the count in sizeText; 0 when it has none. */
KLOAD_EXPORT int skipCompressedData(const char *sizeText, FILE *file);
/* Reflected CRC-16 (polynomial 0x8408), no final inversion. */
KLOAD_EXPORT unsigned int crcUWF(int initial, const unsigned char *bytes, int length);
/* Mirrors the bit order of each byte; complements when negate != 0. */
KLOAD_EXPORT void reverseNegateBytes(unsigned char *bytes, int length, int negate);
/* Expands packed rows by a repeat table: table[j] 0 = next packed row,
 * k > 0 = equal to row k - 1. */
KLOAD_EXPORT void copyTableEqualY(unsigned char *rows, int rowLength, int rowCount, const int *table);
KLOAD_EXPORT float binary32_to_float(uint32_t pattern);

#ifdef __cplusplus
}
#endif

#endif
