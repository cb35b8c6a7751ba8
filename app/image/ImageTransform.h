// Raw kernels and mask counterparts of the whole-image rearrangements:
// quarter turns, exchange of halves, doublings, integer enlargement and
// reduction, the affine row sampler and the diagonal symmetry.
//
// Kernels take the image type (0 bits least significant first, 1 indexed,
// 2 RGB, 3 greyscale, 7 RGBA), do nothing when a buffer is missing, and
// expect a destination of the result size. Mask functions take a 1-bit
// mask (Format_MonoLSB) and return a new one; they never change their
// argument.
#pragma once

#include <QImage>
#include <QTransform>

#include <cstdint>

#include "image/KanvoxImage.h"
#include "image/RowBands.h"

// Quarter turn: direction 1 clockwise, 2 counter-clockwise; the destination
// is h wide and w high.
void rotateQuarterPixels(int direction, const uint8_t* src, uint8_t* dst, int type, int width, int height,
                         int srcBytesPerLine);
// The image given a quarter turn, as a new record; null without memory.
// donor (may be null) is given up for it: its pixel buffer is taken when it
// holds exactly the result's bytes (or, both of 32 MiB or more, resized to
// them) and no other handle shares its record, else it is let go before a
// new buffer is made. Either way it ends null.
KanvoxImage quarterTurned(const KanvoxImage& img, int direction, KanvoxImage* donor);
// A copy of the image as by clone(), in donor's buffer as for quarterTurned.
KanvoxImage copyInBufferOf(const KanvoxImage& img, KanvoxImage* donor);
// The record copyInBufferOf(img, donor) makes, with its rows not yet
// written (for a copy written as img is made); a null image, and donor
// let go, where that copy would be a clone() or the buffer is not had.
KanvoxImage uncopiedInBufferOf(const KanvoxImage& img, KanvoxImage* donor);
// Copies made by copyInBufferOf (and so assignCopyOf), since the program
// started.
int64_t picturesCopied();
// target = src.clone(), in target's own buffer when it holds the copy's
// bytes or is resized to them and no other handle shares it
// (copyInBufferOf). The record target held is let go before any new buffer
// is made.
void assignCopyOf(KanvoxImage& target, const KanvoxImage& src);
// Also takes Format_Alpha8 masks.
QImage flipQImage(const QImage& mask, int direction);

// Rolls the pixels by half the width and half the height, in place.
void swapHalvesPixels(uint8_t* pixels, int type, int width, int height, int bytesPerLine);
QImage swapMaskHalves(const QImage& mask);

// Doubling characters ',' to '5' double the width ('.' to 2w - 1), '6' to
// '?' the height ('9' to 2h - 1). False for any other character.
bool doubledSize(char c, int width, int height, int& resultWidth, int& resultHeight);
void doublePixelsWithSymmetry(char c, const uint8_t* src, uint8_t* dst, int type, int width, int height,
                              int srcBytesPerLine);
QImage doubleMaskWithSymmetry(const QImage& mask, char c);
// Bits of bilevel images and masks the doublings have copied one at a time
// since the program started.
int64_t doublingBitsCopiedOneByOne();

// Integer enlargement and reduction.
void enlarge2xPixels(const uint8_t* src, uint8_t* dst, int type, int width, int height, int srcBytesPerLine,
                     int dstBytesPerLine);
void enlarge3xPixels(const uint8_t* src, uint8_t* dst, int type, int width, int height, int srcBytesPerLine,
                     int dstBytesPerLine);
void reduce2xPixels(const uint8_t* src, uint8_t* dst, int type, int width, int height, int srcBytesPerLine,
                    int dstBytesPerLine);
void reduce3xPixels(const uint8_t* src, uint8_t* dst, int type, int width, int height, int srcBytesPerLine,
                    int dstBytesPerLine);
void reduce4xPixels(const uint8_t* src, uint8_t* dst, int type, int width, int height, int srcBytesPerLine,
                    int dstBytesPerLine);
// 'p' copies every row's first dstBytesPerLine bytes, 'q' the first half
// of the rows.
void keepRowsPixels(char c, const uint8_t* src, uint8_t* dst, int rows, int srcBytesPerLine,
                    int dstBytesPerLine);
// 'u' keeps rows 0, 2, 4 ..., 't' pixels 0, 2, 4 ... of every row.
void dropAlternatePixels(char c, const uint8_t* src, uint8_t* dst, int type, int width, int height,
                         int srcBytesPerLine, int dstBytesPerLine);
void repeatColumnsPixels(int n, const uint8_t* src, uint8_t* dst, int type, int width, int height,
                         int srcBytesPerLine, int dstBytesPerLine);
void repeatRowsPixels(int n, const uint8_t* src, uint8_t* dst, int height, int rowBytes, int dstBytesPerLine);

QImage enlargeMask2x(const QImage& mask);
QImage enlargeMask3x(const QImage& mask);
QImage reduceMask2x(const QImage& mask);
QImage reduceMask3x(const QImage& mask);
QImage reduceMask4x(const QImage& mask);
QImage keepMaskHalf(const QImage& mask, char c);
QImage dropAlternateMaskLines(const QImage& mask, char c);
QImage repeatMaskColumns(const QImage& mask, int n);
QImage repeatMaskRows(const QImage& mask, int n);

// Fills the destination pixels whose centre, mapped through the inverse
// matrix, lies inside the source, with the source pixel it falls in;
// others are not written. Depth 1, 8, 24
// or 32. With useMask the destination mask bit is set where the sampled
// source mask bit is set.
void sampleAffineRows(const QTransform& inverse, int depth, uint8_t* dst, int dstBytesPerLine, int dstWidth,
                      int dstHeight, const uint8_t* src, int srcBytesPerLine, int srcWidth, int srcHeight,
                      bool useMask, const QImage& srcMask, QImage* dstMask);

// KanvoxImage::rotate without interpolation gives a turn whose every
// pixel the sampler would take from a quarter turn of the source to the
// quarter-turn kernel instead. On by default; off, every turn is sampled
// (to compare the two). The count is of turns given to the kernel so far.
void setQuarterTurnShortcut(bool on);
int64_t quarterTurnShortcutsTaken();

// Diagonal symmetry into a square of side max(width, height): mode 0 keeps
// the lower-left triangle, 1 the upper-right, 2 the lower-right, 3 the
// upper-left, and reflects it into the other triangle.
void mirrorDiagonalPixels(int mode, const uint8_t* src, uint8_t* dst, int type, int width, int height,
                          int srcBytesPerLine);
// Any format; offset receives where the square's top-left corner lies in
// the image's coordinates. Other modes give a null image.
QImage mirrorQImageDiagonal(int mode, const QImage& image, int offset[2]);

// A perspective warp (KanvoxImage::warpPerspective, mask modes 0 and 1)
// begun on other threads while the caller goes on with work that leaves the
// source as it is; the free transform's commit writes its undo record
// meanwhile. The source is held until the result is taken.
class WarpAhead {
public:
    WarpAhead() = default;
    ~WarpAhead();
    WarpAhead(const WarpAhead&) = delete;
    WarpAhead& operator=(const WarpAhead&) = delete;

    // False, with nothing begun, when the result cannot be made here.
    // copyDonor, when given, is given up (as to warpPerspective) for a copy
    // of the result written beside it on the warp's bands; it is left as it
    // was when no result could be made.
    bool start(const KanvoxImage& src, int width, int height, const double matrix[9], int maskMode,
               KanvoxImage* copyDonor = nullptr);
    // Waits for the warp; its result when it was begun for exactly these
    // arguments on the same pixels, else a null image (the caller warps).
    // With mask mode 1, resultMask becomes the result's full mask. copy,
    // when given, becomes the copy made beside that result, or null.
    KanvoxImage take(const KanvoxImage& src, int width, int height, const double matrix[9], int maskMode,
                     QImage& resultMask, KanvoxImage* copy = nullptr);
    // Warps begun, since the program started.
    static int64_t started();

private:
    KanvoxImage m_src, m_result, m_copy;
    QImage m_mask;
    double m_matrix[9] = {};
    int m_maskMode = 0;
    bool m_started = false;
    rowbands::Ahead m_running;
};
