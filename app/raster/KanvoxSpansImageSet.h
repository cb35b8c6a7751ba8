// One spans image per tile transform, all of one size, and its file form.
#pragma once

#include "core/Geometry.h"
#include "raster/KanvoxSpansImage.h"

#include <QImage>
#include <QString>

#include <map>
#include <memory>
#include <ostream>
#include <string>

class BinaryOStreamWrapper;
class BinaryIStreamWrapper;
class DistanceField;
struct DistanceFieldRequest;
struct SpanRowTable;

class KanvoxSpansImageSet {
public:
    using ImageMap = std::map<TileTransform, std::unique_ptr<KanvoxSpansImage>>;

    // Largest width or height a spans file may give the set.
    static constexpr int32_t kMaxFileDimension = KanvoxSpansImage::kMaxFileDimension;
    // Most images a read takes: one per tile placement a stroke touched.
    static constexpr int32_t kMaxReadImages = 1 << 16;

    KanvoxSpansImageSet() = default;
    KanvoxSpansImageSet(int width, int height) : m_width(width), m_height(height) {}
    KanvoxSpansImageSet(const QImage &img, int threshold);
    KanvoxSpansImageSet(const QImage &img, const QRect &rect, int threshold);
    KanvoxSpansImageSet(const KanvoxSpansImageSet &o);
    KanvoxSpansImageSet &operator=(const KanvoxSpansImageSet &o);
    // *this = o, made in the images and rows this set already holds where
    // it can: a copy made again and again takes no fresh memory.
    void copyFrom(const KanvoxSpansImageSet &o);
    KanvoxSpansImageSet(KanvoxSpansImageSet &&o) noexcept;
    KanvoxSpansImageSet &operator=(KanvoxSpansImageSet &&o) noexcept;
    ~KanvoxSpansImageSet() = default;

    void deleteImages() { m_images.clear(); }
    void clearImages();
    void reset(int width, int height);
    bool isEmpty() const;
    bool pixel(int x, int y) const;
    // Find or create.
    KanvoxSpansImage *imageFor(const TileTransform &t);
    KanvoxSpansImage *findImage(const TileTransform &t) const;
    std::unique_ptr<KanvoxSpansImage> takeImage(const TileTransform &t);
    bool localBoundingBox(AxisParallelRect &r) const;
    bool boundingBox(AxisParallelRect &r) const;
    std::unique_ptr<KanvoxSpansImage> flatten() const;
    // Rows [first, end) of flatten() alone, as rows 0 to end - first - 1 of
    // an image of that height (fewer where the union ends sooner) and of
    // the width the union has.
    std::unique_ptr<KanvoxSpansImage> flattenRows(int first, int end) const;
    // flattenRows(first, end)->downscaled(factor), made a band of rows at a
    // time: the rows at full scale are never all held together.
    std::unique_ptr<KanvoxSpansImage> flattenRowsDownscaled(int first, int end, int factor) const;
    // Rows of images that the two above have looked at on this thread.
    static uint64_t flattenRowsLookedAtCount();
    void unite(const KanvoxSpansImageSet &other);

    // Per row of rect, the joined spans of all tile images; source rows
    // outside clip are not read (an empty clip reads them all).
    std::unique_ptr<SpanRowTable> buildRowSpanTable(const AxisParallelRect &rect, const AxisParallelRect &clip) const;
    // Exact squared distances to the nearest uncovered pixel over rect.
    std::unique_ptr<DistanceField> buildDistanceField(const AxisParallelRect &rect, DistanceFieldRequest &request) const;

    void write(BinaryOStreamWrapper &out) const;
    // A failing file leaves the set as it was.
    // heldBytes: the most bytes the stream can give (every declared row takes
    // one at least); a set declaring more rows is refused before anything
    // is built.
    bool read(BinaryIStreamWrapper &in, uint64_t heldBytes = UINT64_MAX);
    bool writeToFile(const QString &path, bool gzip) const;
    bool writeToFileName(const std::string &path, bool gzip) const;
    bool readFromFile(const QString &path, bool gzip);
    bool readFromFileName(const std::string &path, bool gzip);

    int width() const { return m_width; }
    int height() const { return m_height; }
    const ImageMap &images() const { return m_images; }
    size_t imageCount() const { return m_images.size(); }

private:
    ImageMap m_images;
    int m_width = 10;
    int m_height = 10;
};

std::ostream &operator<<(std::ostream &os, const KanvoxSpansImageSet &set);
