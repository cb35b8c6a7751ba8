// Renderers of the canvas: a zoomed image rectangle into a 32-bit display
// buffer, the layers of a document band by band, and single images.
#pragma once

#include <climits>

#include <QImage>
#include <QPen>

#include <cstdint>
#include <memory>
#include <vector>

class KanvoxDoc;
class KanvoxImage;
class QPainter;
class ViewWindow;
struct ZoomedRegionRequest;
namespace zoomedregion {
struct RegionPath;
}

class KanvoxIOPrivate {
public:
    virtual ~KanvoxIOPrivate() = default;
    // Recomputes the two sizes; the image keeps its size.
    virtual void updateSize() = 0;

    int bytesPerPixel = 0;
    int bufferWidth = 0;
    int bufferHeight = 0;
    QImage displayImage; // ARGB32; drawn as opaque where it is

protected:
    void createImage();
};

// Buffer of all screens together, at least 512 rows.
class KanvoxIOPrivateForFullScreenImages : public KanvoxIOPrivate {
public:
    KanvoxIOPrivateForFullScreenImages();
    void updateSize() override;
};

// Square buffer for one icon preview.
class KanvoxIOPrivateForIcons : public KanvoxIOPrivate {
public:
    KanvoxIOPrivateForIcons();
    void updateSize() override;
};

// Rows of one band for a tile of the given buffer height.
int renderBandHeight(int bufferHeight, double zoomY);

class KanvoxIOBase {
public:
    explicit KanvoxIOBase(ViewWindow *app, KanvoxIOPrivate *priv);
    virtual ~KanvoxIOBase();
    KanvoxIOBase(const KanvoxIOBase &) = delete;
    KanvoxIOBase &operator=(const KanvoxIOBase &) = delete;

    KanvoxIOPrivate *privateData() const { return d.get(); }
    ViewWindow *window() const { return app; }

    // Writes buffer pixels (bufferX.., bufferY..) of width x height from the
    // image as shown at zoomX x zoomY, starting at zoomed (zoomedX, zoomedY).
    void renderZoomedRegion(int bufferX, int bufferY, int imageWidth, int imageHeight, int imageType,
                            int imageDepth, const uint8_t *pixels, int bytesPerLine, const uint32_t *colorTable,
                            int colorCount, int zoomedX, int zoomedY, int width, int height, bool mirrorX,
                            bool mirrorY, double zoomX, double zoomY, bool useMask, const QImage *mask,
                            const uint8_t *transparentColors, const uint8_t *protectedColors, int blendMode,
                            bool isBase, bool compositeAlpha);
    // The same call as one request; returns the path that drew it (null when
    // nothing but the checkerboard under a bottom layer was drawn).
    const zoomedregion::RegionPath *renderZoomedRegion(const ZoomedRegionRequest &request);

    // The image grid over buffer rows 0..height-1 of a band at zoomed (bandX, bandY).
    // A thick line at the band's right end has its left column in the band,
    // unless that end is the image's right edge (zoomedImageWidth).
    void drawGridLines(int bandX, int bandY, int width, int height, double zoomX, double zoomY,
                       int zoomedImageHeight, bool thickLines, int zoomedImageWidth = INT_MAX);

    // Paints the zoomed contents rectangle of the document at (targetX, targetY).
    void renderArea(void *view, KanvoxDoc *doc, QPainter *painter, int targetX, int targetY, int zoomedX,
                    int zoomedY, int width, int height, double zoomX, double zoomY, bool gridShown,
                    bool thickLines);
    void renderBand(void *view, KanvoxDoc *doc, QPainter *painter, int targetX, int targetY, int zoomedX,
                    int zoomedY, int width, int height, double zoomX, double zoomY, bool gridShown,
                    bool thickLines);
    // One image whose top-left lies at zoomed (int(imageX*zoomX), int(imageY*zoomY)).
    void renderFixedImage(const KanvoxImage &image, int imageX, int imageY, QPainter *painter, int targetX,
                          int targetY, int width, int height, double zoomX, double zoomY);

    // Contents pixels rendered so far, to tell what paints cost.
    int64_t renderedPixels = 0;
    // Rows of the buffer whose pixels are all opaque go to the painter as
    // an opaque image, which it copies instead of blending; the screen is
    // the same. Benchmarks turn it off to compare.
    bool opaqueDraws = true;
    // Cover bits of the buffer: set where a lower indexed layer shows a
    // protected colour. Only the document renderer has one.
    QImage *coverMask = nullptr;
    int meshPeriodX = 8;
    int meshPeriodY = 8;
    int gridColor = 0; // grey level

    // Colours shown instead of the table of one image record; the record
    // itself is never changed.
    void setColorTableOverride(const void *imageRecord, const uint32_t *table);
    void clearColorTableOverride() { overrideImage = nullptr; }
    const uint32_t *colorTableFor(const KanvoxImage &image) const;

    QPen pens[3];
    int penMargin = 1;

protected:
    ViewWindow *app;
    std::unique_ptr<KanvoxIOPrivate> d;
    const void *overrideImage = nullptr;
    uint32_t overrideTable[256] = {};

private:
    bool antialiased() const;
    // Draws the buffer's rows 0..height-1, columns 0..width-1, at the point.
    void drawBuffer(QPainter *painter, const QPoint &at, int width, int height);
    // Clears the cover mask's first rows, those a band of that height uses.
    void clearCoverMask(int rows);

    std::vector<int> m_gridColumns; // drawGridLines's columns, kept between bands
};

class KanvoxIO : public KanvoxIOBase {
public:
    explicit KanvoxIO(ViewWindow *app);
    ~KanvoxIO() override;

private:
    QImage m_coverMask;
};
