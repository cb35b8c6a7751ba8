// Reference-counted raster image record and its handle.
#ifndef DSN_IMAGE_KANVOXIMAGE_H
#define DSN_IMAGE_KANVOXIMAGE_H

#include <QImage>
#include <QRect>
#include <QString>
#include <QtGui/qrgb.h>

#include <cstdint>

class KanvoxApp;  // layering: the owner an image names, only kept and passed on
class QDataStream;
class QMatrix;

// Image type codes.
enum KanvoxImageType : uint8_t {
    BILEVEL = 0,
    CMAP = 1,
    TRUE_COL = 2,
    GREYSCALE = 3,
    RGBA = 7,
    EMPTY = 9
};

struct KanvoxImageData {
    int32_t refCount = 1;
    KanvoxApp* owner = nullptr;
    int32_t bytesPerLine = 0;
    uint8_t type = EMPTY;
    int32_t width = 0;
    int32_t height = 0;
    int32_t xResolution = 0;
    int32_t yResolution = 0;
    int32_t xMultiplier = 0;
    int32_t yMultiplier = 0;
    uint8_t* pixels = nullptr;
    QRgb colorTable[256] = {};
    int32_t numColors = 0;
    int32_t rowsAllocated = 0;
    int32_t reserved = 0;
    uint8_t rgbColorMap[768] = {};
    int32_t usageIndex[256] = {};
    int32_t usageCount[256] = {};
    bool nullFlag = true;
    QString name;
    int32_t* savedOffsets = nullptr;
    uint8_t* savedValues = nullptr;
    int32_t savedCount = 0;
    int64_t savedCapacity = 0;  // entries the pending-write lists hold

    // Largest pixel buffer a record may hold; larger requests fail as
    // out of memory.
    static constexpr int64_t maxPixelBytes = int64_t(1) << 34;

    explicit KanvoxImageData(KanvoxApp* owner_ = nullptr) : owner(owner_) {}
    KanvoxImageData(const KanvoxImageData&) = delete;
    KanvoxImageData& operator=(const KanvoxImageData&) = delete;

    // Frees the pixels (unless null) and deletes the record.
    void destroy();
    bool operator==(const KanvoxImageData& o) const;

    // Bytes per line of a type for a width; -1 for types that keep their
    // own value, -2 when the row would not fit 32 bits.
    static int64_t bytesPerLineFor(uint8_t type, int32_t width);
    static int depthOf(uint8_t type);

    uint8_t* scanLine(int y) { return pixels + int64_t(y) * bytesPerLine; }
    const uint8_t* scanLine(int y) const { return pixels + int64_t(y) * bytesPerLine; }
    int64_t byteCount() const { return int64_t(bytesPerLine) * height; }
};

class KanvoxImage {
public:
    explicit KanvoxImage(KanvoxApp* owner = nullptr);
    KanvoxImage(const KanvoxImage& other);
    ~KanvoxImage();
    KanvoxImage& operator=(const KanvoxImage& other);

    // The record (may be null only for handles that lost it).
    KanvoxImageData* data() const { return d; }

    KanvoxImage clone() const;
    // *this = src.clone(), with the pixels copied into this handle's own
    // buffer when it alone holds a record of src's type and size: no
    // allocation and no fresh pages for the committed copy kept beside a
    // layer's image.
    void assignClone(const KanvoxImage& src);
    // The same copy, made only into this handle's own buffer: false (and
    // nothing changed) when it is shared or of another type or size.
    bool copyIntoOwnBuffer(const KanvoxImage& src);
    bool isNull() const { return !d || d->nullFlag; }
    friend bool operator==(const KanvoxImage& a, const KanvoxImage& b);
    friend bool operator!=(const KanvoxImage& a, const KanvoxImage& b) { return !(a == b); }

    // Creation; false when the buffer could not be allocated.
    bool create(int width, int height, int depth);
    bool createLike(int width, int height, int depth, const KanvoxImage& other);
    // 0 on success, 2 when out of memory.
    int allocatePixels();

    void copyAttributesTo(KanvoxImage& dst) const;

    // Geometry and fields.
    int width() const { return d ? d->width : 0; }
    int height() const { return d ? d->height : 0; }
    int bytesPerLine() const { return d ? d->bytesPerLine : 0; }
    uint8_t type() const { return d ? d->type : uint8_t(EMPTY); }
    int depth() const { return d ? KanvoxImageData::depthOf(d->type) : 0; }
    QRect rect() const { return QRect(0, 0, width(), height()); }
    KanvoxApp* owner() const { return d ? d->owner : nullptr; }
    uint8_t* bits() const { return d ? d->pixels : nullptr; }
    uint8_t* scanLine(int y) const { return d->scanLine(y); }
    int numColors() const { return d ? d->numColors : 0; }
    const QRgb* colorTable() const { return d ? d->colorTable : nullptr; }
    QString name() const { return d ? d->name : QString(); }
    void setName(const QString& n) { if (d) d->name = n; }
    int xResolution() const { return d ? d->xResolution : 0; }
    int yResolution() const { return d ? d->yResolution : 0; }
    void setResolution(int x, int y) { if (d) { d->xResolution = x; d->yResolution = y; } }
    int xMultiplier() const { return d ? d->xMultiplier : 0; }
    int yMultiplier() const { return d ? d->yMultiplier : 0; }
    void setMultipliers(int x, int y) { if (d) { d->xMultiplier = x; d->yMultiplier = y; } }

    // Pixels; coordinates must lie inside the image.
    QRgb pixel(int x, int y) const;
    QRgb rgbPixel(int x, int y) const;
    int bitPixel(int x, int y) const;
    void setPixel(int x, int y, uint32_t value);

    // Colour table.
    QRgb color(int i) const;
    void setColor(int i, QRgb rgb);
    void setColorTable(const QRgb* table, int n);
    void setColorTableUnchecked(const QRgb* table, int n);
    int updateRgbColorMap();
    uint8_t* rgbColorMap();
    int countColors() const;

    // Colour usage of one-byte pixels.
    void usedColors(uint8_t* table, int& count, bool useMask = false,
                    const QImage& mask = QImage()) const;
    void colorHistogram(int32_t*& indexList, int32_t*& countList, bool useMask = false,
                        const QImage& mask = QImage());

    // 1-bit mask set where an RGBA pixel's alpha is not 0; all set for other types.
    QImage alphaMask() const;

    // Fills.
    void fillRect(int x, int y, int w, int h, uint32_t colour, bool useMask = false,
                  const QImage& mask = QImage());
    void fill(uint32_t colour);

    // Mirrors in place.
    void reverseX();
    void reverseY();

    // Type conversion (ImageConvert.cpp). Conversions that change the pixel
    // format give the handle a new record; other handles keep the old one.
    void convertToType(int type, const QRgb* palette = nullptr, int count = 256, int noise = 0,
                       bool dither = false, uint8_t* transparency = nullptr,
                       const uint8_t* protectedTable = nullptr);
    void toColorMapped(const QRgb* palette, int count, int noise, bool dither, uint8_t* transparency);
    void toTrueColor();
    void toRGBA(const uint8_t* transparency);
    void toGreyscale(const uint8_t* protectedTable = nullptr);
    void colorTableToGrey(const uint8_t* protectedTable = nullptr);
    void collapseAlpha();

    // Colour-table operations (ColorTable.cpp). A carried table (256 bytes
    // indexed by colour) follows its colours when the table is renumbered.
    void remapPixels(const uint8_t* map);
    void keepColors(const uint8_t* keep, int count, uint8_t* carried);
    void compactColorTable(bool countUsed, uint8_t* carried);
    void compactColors(uint8_t* carried = nullptr);
    void setNumColors(int n);
    int highestUsedColor() const;
    bool setNumColorsIfUnused(int n);
    void mergeDuplicateColors(uint8_t* carried = nullptr);
    bool mergeColorTables(const KanvoxImage& other, int* map);
    void mapToPalette(const QRgb* palette, int count);
    void thresholdColorTable(int t);
    bool colorsContainedIn(const KanvoxImage& other) const;
    void randomColors(int n);

    // Copies and canvas changes (BitBlt.cpp).
    KanvoxImage copy(int x, int y, int w, int h) const;
    void rollColumns(int a);
    void rollRows(int a);
    void resizeCanvas(int w, int h, uint32_t fill);

    // Pixel colour operations (ColorOps.cpp).
    void sortColors(int key, int reference, bool ascending);
    void colorOperation(int code, const uint8_t* protectedTable);
    // colorOperation on a and on b (once when they share their pixels); an
    // HSL code on two true colour images of one size and type changes each
    // pair of equal rows once.
    static void colorOperationOnBoth(KanvoxImage& a, KanvoxImage& b, int code, const uint8_t* protectedTable);
    void swapColors(int a, int b);
    void stretchContrast();
    void gradeColors(int start, int end);
    void makeColorsDistinct();

    // Pending writes of the neighbourhood filters.
    bool allocSavedPixels(int n);
    void setSavedPixel(int position, int32_t offset, uint32_t colour);
    void flushSavedPixels(const uint8_t* protectedTable, bool all);
    void freeSavedPixels();

    // Insertion and removal of whole rows and columns (RowsColumns.cpp).
    // Insert puts count rows (columns) in front of position, filled with
    // fillIndex (CMAP) or fillColor (0xAARRGGBB), or taken from data laid
    // out as extractRows (extractColumns) gives it; remove takes count
    // from position on, keeping at least one. The image gets a new record.
    // donor, when given, may give its pixel buffer for the new record (then
    // it ends null), as resultInBufferOf takes one; else it is left as it is.
    static void insertRemoveRows(KanvoxImage& image, int count, int position, uint8_t fillIndex,
                                 uint32_t fillColor, bool insert, bool useData, const uint8_t* data,
                                 KanvoxImage* donor = nullptr);
    static void insertRemoveColumns(KanvoxImage& image, int count, int position, uint8_t fillIndex,
                                    uint32_t fillColor, bool insert, bool useData, const uint8_t* data,
                                    KanvoxImage* donor = nullptr);

    // Geometric operations (ImageTurns.cpp, ImageScaleInt.cpp,
    // ImageRotate.cpp, ImageWarp.cpp, Resample.cpp). Members that return an
    // image leave the source alone; the others give the handle a new record
    // (swapHalves changes the shared record in place). A mask argument is a
    // 1-bit MonoLSB mask of the source's size; with useMask it is replaced
    // by the mask of the result.
    void rotateQuarter(int direction);
    void swapHalves();
    void doubleWithSymmetry(char c);
    void enlarge2x();
    void enlarge3x();
    void reduce2x();
    void reduce3x();
    void reduce4x();
    void keepHalf(char c);
    void dropAlternateLines(char c);
    void repeatColumns(int n);
    void repeatRows(int n);
    // Angle in radians, about the centre; fill is an index, 0xRRGGBB or
    // 0xAARRGGBB by result type. Interpolated results are RGB or RGBA.
    // donor, when given, may give its pixel buffer for the result (then it
    // ends null), as newUnclearedResultLike takes one; else it is left as
    // it is.
    static KanvoxImage rotate(const KanvoxImage& src, double angle, bool interpolate, bool useMask, QImage& mask,
                              uint32_t fill, KanvoxImage* donor = nullptr);
    static KanvoxImage scaled(const KanvoxImage& src, int width, int height, bool useMask, QImage& mask);
    static KanvoxImage scaled(const KanvoxImage& src, int width, int height);
    // width or height 0: from the matrix.
    static KanvoxImage transformed(const KanvoxImage& src, const QMatrix& matrix, int width, int height,
                                   bool useMask, QImage& mask);
    // matrix: m11, m12, m13, m21, m22, m23, m31, m32, m33 from result to
    // source points. maskMode 1: all set; 2: sampled from srcMask. copy,
    // when given, is a donor given up for a copy of the result as
    // copyInBufferOf would make it, written row by row as the result is;
    // it ends the copy, or null where that copy cannot be made so.
    static KanvoxImage warpPerspective(const KanvoxImage* src, int width, int height, const double matrix[9],
                                       int maskMode, const QImage& srcMask, QImage& resultMask,
                                       KanvoxImage* copy = nullptr);
    void mirrorDiagonal(int mode, bool fill, uint32_t colour);
    // filterCode 1 box, 2 and 4 B-spline, 3 bilinear, 5 Catmull-Rom,
    // 6 Lanczos 3, others nearest neighbour.
    static KanvoxImage resample(const KanvoxImage& src, int width, int height, int filterCode, bool useMask,
                                QImage& mask);

private:
    KanvoxImageData* d;
};

// Copies the attributes of src to dst; nothing when dst is null.
void copyImageAttributes(const KanvoxImage& src, KanvoxImage& dst);

// Tests: pixels of true colour images that colorOperation changed one by
// one (the HSL codes, a pixel at a time through the colours already
// changed; the inversions and channel orders go a row at a time), counted
// on the calling thread, ever.
int64_t colourOpPixelsChangedOneByOne();
// Tests: colours the HSL codes have converted to HSL and back on true
// colour images, on any thread, ever (a colour met again is looked up).
int64_t colourOpHslConversions();

// True when the first n bits of a row are clear.
bool bitRowIsEmpty(const uint8_t* bits, int64_t n, int64_t bytesAvailable, uint64_t tailMask);

QDataStream& operator<<(QDataStream& s, const KanvoxImage& image);
QDataStream& operator>>(QDataStream& s, KanvoxImage& image);

#endif
