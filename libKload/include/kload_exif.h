/* libKload: EXIF block reader (TIFF-structured tag directories). */
#ifndef KLOAD_EXIF_H
#define KLOAD_EXIF_H

#include "kload_export.h"

#ifdef __cplusplus
extern "C" {
#endif

#define EXIF_MAX_DATE_COPIES 10
#define EXIF_MAX_COMMENT 16000

/* Filled by process_EXIF; the caller allocates it zero-filled. */
typedef struct ExifInfo {
    char makerText[32];
    char modelText[40];
    char dateTimeText[20];
    int orientation;
    int flashCode;
    float focalLengthMm;
    float exposureSeconds;
    float apertureF;
    float subjectDistance;
    float sensorWidthMm;
    float exposureBiasEv;
    float zoomRatio;
    int focal35mm;
    int whiteBalanceCode;
    int meteringCode;
    int programCode;
    int exposureModeCode;
    int isoSpeed;
    int lightSourceCode;
    int distanceRangeCode;
    float resolutionX;
    float resolutionY;
    int resolutionUnit; /* 2 inch, 3 centimetre */
    char commentText[EXIF_MAX_COMMENT];
    int commentWideChars;
    unsigned int thumbOffset;
    unsigned int thumbSize;
    unsigned int largestOffset;
    unsigned char thumbAtEnd;
    int thumbSizeValueOffset;
    int dateValueOffsets[EXIF_MAX_DATE_COPIES];
    int dateValueCount;
} ExifInfo;

/* Byte count of one component for each directory-entry format code 0..12. */
KLOAD_EXPORT extern const int BytesPerFormat[13];
/* Process-wide: when non-zero, ErrNonfatal prints nothing. */
KLOAD_EXPORT extern int SuppressNonFatalErrors;

/* block: bytes 0-1 not read, 2-7 "Exif\0\0", the TIFF header at byte 8;
 * length: the bytes present at block. */
KLOAD_EXPORT void process_EXIF(unsigned char *block, int length, ExifInfo *record, int suppress);
KLOAD_EXPORT void Clear_EXIF(void);
/* Reads a value of the given format code in the calling thread's byte order. */
KLOAD_EXPORT double ConvertAnyFormat(const void *value, int format);
KLOAD_EXPORT void ErrNonfatal(const char *format, int a, int b);
KLOAD_EXPORT int Get16u(const void *p);
KLOAD_EXPORT int Get32s(const void *p);
KLOAD_EXPORT unsigned Get32u(const void *p);

#ifdef __cplusplus
}
#endif

#endif
